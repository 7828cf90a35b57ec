import { AlertTriangle, X } from "lucide-react";
import { useNavigateTo } from "../../app/navigation";
import type { MissingStatementResult } from "../../api/types";
import { IconButton } from "../../ui";
import { useMemo } from "react";
import { currencyGroups } from "../../lib/currency";
import { useCaseStore } from "../../store/caseStore";
import { euroWhole } from "../missing/euro";
import { findingsMoney } from "../missing/findingsMoney";

const count = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function bannerFacts(result: MissingStatementResult) {
  const high = result.missing_accounts.filter((a) => a.severity === "HIGH").length;
  const medium = result.missing_accounts.filter((a) => a.severity === "MEDIUM").length;
  const pending = result.family_transfers.filter((f) => !f.user_validated && !f.user_dismissed).length;
  const undismissed = result.family_transfers.some((f) => !f.user_dismissed);
  return { high, medium, pending, show: result.missing_accounts.length > 0 || undismissed };
}

// Accounts and family transfers that the uploaded statements point at but do
// not include.
export function UndisclosedBanner({ result, onDismiss }: { result: MissingStatementResult; onDismiss: () => void }) {
  const navigate = useNavigateTo();
  const { high, medium, pending, show } = bannerFacts(result);
  const statements = useCaseStore((s) => s.allStatements);
  const flow = useMemo(() => {
    const total = result.total_missing_flow || 0;
    const groups = currencyGroups(statements);
    if (groups.length <= 1 && (groups[0]?.code ?? "EUR") === "EUR") return euroWhole(total);
    const ids = result.missing_accounts.flatMap((a) => a.transaction_ids);
    return findingsMoney(statements)(total, ids, "both");
  }, [result, statements]);
  if (!show) return null;
  return (
    <div className="undisclosed" role="alert" data-testid="undisclosed-banner">
      <AlertTriangle size={18} aria-hidden="true" />
      <div className="grow stack gap-xs">
        <strong>Possible undisclosed financial activity detected</strong>
        <ul className="small">
          {high > 0 && (
            <li>
              {count(high, "probable own account", "probable own accounts")} not in uploaded statements — {flow} total
              flow
            </li>
          )}
          {medium > 0 && <li>{count(medium, "possible own account", "possible own accounts")} (medium confidence)</li>}
          {pending > 0 && (
            <li>{count(pending, "possible family transfer", "possible family transfers")} — requires your review</li>
          )}
        </ul>
        <div className="row gap-md small">
          <button type="button" className="link-btn" onClick={() => navigate("/missing")}>
            Review findings
          </button>
          {pending > 0 && (
            <button type="button" className="link-btn" onClick={() => navigate("/missing?tab=family")}>
              Validate family transfers
            </button>
          )}
        </div>
      </div>
      <IconButton label="Dismiss" onClick={onDismiss}>
        <X size={16} />
      </IconButton>
    </div>
  );
}
