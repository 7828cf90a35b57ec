import { Logo } from "../components/Logo";
import { useCaseStore } from "../store/caseStore";

// The first view after start-up.
export function Landing() {
  const sidecarPort = useCaseStore((s) => s.sidecarPort);
  const ready = sidecarPort !== null;
  return (
    <div className="landing" data-testid="landing">
      <header className="landing-header">
        <div className="landing-brand">
          <Logo size={32} />
          <span className="landing-name">Kestrova</span>
        </div>
        <span className={ready ? "engine-chip engine-chip-ready" : "engine-chip"}>
          <span className="engine-dot" aria-hidden="true" />
          {ready ? "Engine Ready" : "Starting"}
        </span>
      </header>
    </div>
  );
}
