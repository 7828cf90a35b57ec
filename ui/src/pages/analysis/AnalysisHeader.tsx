import { ArrowLeft, Flag, ListChecks, RefreshCw } from "lucide-react";
import type { Statement } from "../../api/types";
import { AnalysisNav, SettingsButton } from "../../app/AnalysisNav";
import { useNavigateTo } from "../../app/navigation";
import { PageHeader } from "../../app/PageHeader";
import { plural } from "../../lib/words";
import { Button, IconButton, Spinner } from "../../ui";

// The Analysis page's header: the case's statements and banks under the title,
// the way back, the analysis pages and the page's own actions.
export function AnalysisHeader({
  statements,
  busy,
  onReportAi,
  onRecategoriseAll,
}: {
  statements: Statement[];
  busy: boolean;
  onReportAi: () => void;
  onRecategoriseAll: () => void;
}) {
  const navigate = useNavigateTo();
  const banks = [...new Set(statements.map((s) => s.bank_name).filter((b): b is string => !!b))];
  const subtitle = plural(statements.length, "statement") + (banks.length > 0 ? ` · ${banks.join(", ")}` : "");
  return (
    <PageHeader
      title={
        <span className="stack">
          <span>Analysis</span>
          <span className="small muted analysis-subtitle" title={subtitle}>
            {subtitle}
          </span>
        </span>
      }
      left={
        <Button variant="ghost" size="sm" icon={<ArrowLeft size={16} />} onClick={() => navigate("/")}>
          Back
        </Button>
      }
      right={
        <>
          <AnalysisNav />
          <Button
            variant="ghost"
            size="sm"
            icon={<Flag size={16} />}
            title="Report AI-generated content"
            onClick={onReportAi}
          >
            Report AI
          </Button>
          <IconButton label="Manage category keyword rules" onClick={() => navigate("/settings?section=keyword-rules")}>
            <ListChecks size={18} />
          </IconButton>
          <IconButton label="Re-categorise all statements" onClick={onRecategoriseAll} disabled={busy}>
            {busy ? <Spinner size="sm" /> : <RefreshCw size={18} />}
          </IconButton>
          <SettingsButton />
        </>
      }
    />
  );
}
