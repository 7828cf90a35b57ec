import { Settings } from "lucide-react";
import { useLocation, useNavigate } from "react-router";
import { IconButton } from "../ui";

export const ANALYSIS_SCREENS = [
  { label: "Analysis", path: "/transactions" },
  { label: "Reports", path: "/report" },
  { label: "Money Flow", path: "/money-flow" },
  { label: "Cash Flow", path: "/cash-flow" },
  { label: "Export", path: "/export" },
] as const;

// The segmented bar between the analysis screens.
export function AnalysisNav() {
  const { pathname } = useLocation();
  const navigate = useNavigate();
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
          </button>
        );
      })}
    </nav>
  );
}

export function SettingsButton() {
  const navigate = useNavigate();
  return (
    <IconButton label="Settings" round onClick={() => navigate("/settings")}>
      <Settings size={18} />
    </IconButton>
  );
}
