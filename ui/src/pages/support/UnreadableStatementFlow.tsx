import { Dialog } from "../../ui";
import { stepView } from "./UnreadableSteps";
import { useUnreadableFlow, type UnreadableFile } from "./useUnreadableFlow";
import "./support.css";

export type { UnreadableFile } from "./useUnreadableFlow";

// Has the service make an anonymised copy of a statement that did not
// import, shows it to the user and, on approval, sends only that copy.
export function UnreadableStatementFlow({ file, onClose }: { file: UnreadableFile; onClose: () => void }) {
  const flow = useUnreadableFlow(file);
  const { body, footer } = stepView(flow, file, onClose);
  return (
    <Dialog open title="Help us support this statement" onClose={onClose} footer={footer} width={540}>
      <div className="stack gap-sm" data-step={flow.step}>
        {body}
      </div>
    </Dialog>
  );
}
