import type { ReactNode } from "react";
import { Logo } from "../ui";

// The header row every page starts with: the mark, a title and page controls.
export function PageHeader({ title, left, right }: { title?: ReactNode; left?: ReactNode; right?: ReactNode }) {
  return (
    <header className="page-header">
      <div className="page-header-left">
        {left}
        <span className="brand">
          <Logo size={28} />
          <span className="brand-name">{title ?? "Kestrova"}</span>
        </span>
      </div>
      {right && <div className="page-header-right">{right}</div>}
    </header>
  );
}
