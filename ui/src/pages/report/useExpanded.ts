import { useState } from "react";

// Which rows of a table are opened to show their subcategories.
export function useExpanded(): [(key: string) => boolean, (key: string) => void] {
  const [open, setOpen] = useState<Record<string, boolean>>({});
  return [(key) => !!open[key], (key) => setOpen((o) => ({ ...o, [key]: !o[key] }))];
}
