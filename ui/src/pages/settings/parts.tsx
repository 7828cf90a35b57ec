import type { ReactNode } from "react";
import { clockTime } from "../../lib/period";

export function savedAt(): string {
  return `Saved at ${clockTime(new Date())}`;
}

export function Section({
  title,
  intro,
  children,
  id,
}: {
  title: string;
  intro?: ReactNode;
  children: ReactNode;
  id?: string;
}) {
  return (
    <section className="card card-padded settings-section" id={id} aria-label={title}>
      <h2 className="card-title">{title}</h2>
      {intro && <p className="settings-intro">{intro}</p>}
      {children}
    </section>
  );
}

export function SaveLine({ saved, error }: { saved: string | null; error: string | null }) {
  if (error) return <p className="error-line">{error}</p>;
  if (saved) return <p className="success-text small">{saved}</p>;
  return null;
}
