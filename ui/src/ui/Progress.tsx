// A bar for a share of 0 to 100; without a value it runs as a shimmer.
export function Progress({ value, label }: { value?: number | null; label?: string }) {
  const pct = value == null ? null : Math.max(0, Math.min(100, value));
  return (
    <div
      className={pct === null ? "progress progress-indeterminate" : "progress"}
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={pct ?? undefined}
    >
      <div className="progress-fill" style={pct === null ? undefined : { width: `${pct}%` }} />
    </div>
  );
}
