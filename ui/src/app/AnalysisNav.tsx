import { Settings } from "lucide-react";
import { useLocation } from "react-router";
import { useNavigateTo } from "./navigation";
import { useCaseStore } from "../store/caseStore";
import type { MissingStatementResult } from "../api/types";
import { IconButton } from "../ui";

export const ANALYSIS_SCREENS = [
  { label: "Analysis", path: "/transactions" },
  { label: "Missing", path: "/missing" },
  { label: "Reports", path: "/report" },
  { label: "Money Flow", path: "/money-flow" },
  { label: "Cash Flow", path: "/cash-flow" },
  { label: "Export", path: "/export" },
] as const;

// Findings the Missing page holds: missing accounts, missing months and
// family transfers still to review.
export function missingFindings(result: MissingStatementResult | null): number {
  if (!result) return 0;
  const pending = (result.family_transfers ?? []).filter((f) => !f.user_validated && !f.user_dismissed).length;
  return (result.missing_accounts?.length ?? 0) + (result.missing_months?.length ?? 0) + pending;
}

// The segmented bar between the analysis screens.
export function AnalysisNav() {
  const { pathname } = useLocation();
  const navigate = useNavigateTo();
  const findings = missingFindings(useCaseStore((s) => s.missingResult));
  return (
    <nav className="segmented" aria-label="Analysis screens">
      {ANALYSIS_SCREENS.map((s) => {
        const current = s.path === pathname;
        return (
          <button
            key={s.path}
            type="button"
            className={current ? "segment segment-active" : "segment"}
            aria-current={current ? "page" : undefined}
            onClick={() => !current && navigate(s.path)}
          >
            {s.label}
            {s.path === "/missing" && findings > 0 && (
              <span className="segment-count" aria-label={`${findings} to review`}>
                {findings}
              </span>
            )}
          </button>
        );
      })}
    </nav>
  );
}

export function SettingsButton() {
  const navigate = useNavigateTo();
  return (
    <IconButton label="Settings" round onClick={() => navigate("/settings")}>
      <Settings size={18} />
    </IconButton>
  );
}
