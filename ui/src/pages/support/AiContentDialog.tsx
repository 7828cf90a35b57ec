import { Dialog } from "../../ui";
import { SupportForm } from "./SupportForm";

export function AiContentDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  return (
    <Dialog
      open={open}
      title="Report AI-generated content"
      subtitle="Flag inappropriate or incorrect AI output for review"
      onClose={onClose}
      width={560}
    >
      <div className="stack gap-lg">
        <p className="small">
          Kestrova uses a local AI engine (Qwen 2.5) to categorise transactions and reconstruct forensic narratives. If
          you see AI-generated content that is incorrect, misleading, or inappropriate, tell us below — every report is
          reviewed by our support team.
        </p>
        <SupportForm source="desktop-ai-report" category="ai_content" />
      </div>
    </Dialog>
  );
}
