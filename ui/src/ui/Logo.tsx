// The product mark: a bank building drawn on a 96 by 96 grid in the current
// text colour.
export function Logo({ size = 32, className }: { size?: number; className?: string }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 96 96"
      fill="currentColor"
      className={className}
      aria-hidden="true"
      focusable="false"
    >
      <g opacity={0.95}>
        <polygon points="48,8 72,20 72,28 24,28 24,20" />
        {[28, 38, 52, 62].map((x) => (
          <rect key={x} x={x} y={32} width={6} height={32} rx={1} />
        ))}
        <rect x={20} y={64} width={56} height={8} />
      </g>
      <line x1={32} y1={76} x2={64} y2={76} stroke="currentColor" strokeWidth={3} strokeLinecap="round" opacity={0.9} />
    </svg>
  );
}
