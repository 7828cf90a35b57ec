import type { ReactNode } from "react";
import { Upload } from "lucide-react";
import { useNavigateTo } from "../../app/navigation";
import { Button, EmptyState } from "../../ui";

export const NO_STATEMENTS_LOADED = "No statements loaded.";

// An analysis page of a case without statements: its header, and the way to the upload.
export function NoStatementsPage({ header }: { header: ReactNode }) {
  const navigate = useNavigateTo();
  return (
    <div className="page">
      {header}
      <main className="page-body">
        <EmptyState
          title={NO_STATEMENTS_LOADED}
          actions={
            <Button icon={<Upload size={16} />} onClick={() => navigate("/")}>
              Upload statements
            </Button>
          }
        />
      </main>
    </div>
  );
}
