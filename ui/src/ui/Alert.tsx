import type { ReactNode } from "react";

export type AlertVariant = "info" | "warning" | "error" | "success";

const SIGN: Record<AlertVariant, string> = { info: "ℹ", warning: "⚠", error: "✕", success: "✓" };

export function Alert({
  variant = "info",
  title,
  children,
  action,
}: {
  variant?: AlertVariant;
  title?: ReactNode;
  children?: ReactNode;
  action?: ReactNode;
}) {
  return (
    <div className={`alert alert-${variant}`} role="alert">
      <span className="alert-sign" aria-hidden="true">
        {SIGN[variant]}
      </span>
      <div className="alert-body">
        {title && <strong className="alert-title">{title}</strong>}
        {children && <div className="alert-content">{children}</div>}
      </div>
      {action && <div className="alert-action">{action}</div>}
    </div>
  );
}
