import { Logo } from "../ui/Logo";

// Full-window start-up screen shown while the local service starts. When the
// shell reports that it could not start, the reason replaces the progress bar.
export function Splash({ engineError }: { engineError?: string | null }) {
  return (
    <div className="splash" data-testid="splash">
      <div className="splash-body">
        <Logo size={80} className="splash-logo" />
        <h1 className="splash-title">Kestrova</h1>
        {engineError == null ? (
          <>
            <p className="splash-line">Starting secure local engine...</p>
            <div className="splash-bar" aria-hidden="true">
              <div className="splash-shimmer" />
            </div>
          </>
        ) : (
          <div className="splash-error" role="alert">
            <p className="splash-error-title">The local engine could not be started.</p>
            {engineError !== "" && <p className="splash-error-detail">{engineError}</p>}
          </div>
        )}
      </div>
      <div className="splash-footer">
        <span className="splash-dot" aria-hidden="true" />
        100% Local Processing · No Cloud
      </div>
    </div>
  );
}
