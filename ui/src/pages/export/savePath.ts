// Where a report goes: the shell's save dialog in the window. A plain browser
// has no dialog that tells a page a real path, so it asks for the full path
// the service should write; null means the user cancelled.
import { isInsideShell, saveDialog, type DialogFilter } from "../../lib/shellBridge";

export async function chooseSavePath(defaultName: string, filter: DialogFilter): Promise<string | null> {
  if (isInsideShell()) return saveDialog({ defaultPath: defaultName, filters: [filter] });
  const answer = window.prompt(`Full path of the file to write (${filter.name})`, defaultName);
  const path = answer?.trim();
  return path ? path : null;
}

export const PDF_FILTER: DialogFilter = { name: "PDF Files", extensions: ["pdf"] };
export const EXCEL_FILTER: DialogFilter = { name: "Excel Files", extensions: ["xlsx"] };
export const CSV_FILTER: DialogFilter = { name: "CSV Files", extensions: ["csv"] };
