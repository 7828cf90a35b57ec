import { getAppVersion, isInsideShell } from "../../lib/shellBridge";

// The platform word a ticket carries, from the browser's user-agent text.
export function platformOf(userAgent: string): "windows" | "macos" | "unknown" {
  if (/win/i.test(userAgent)) return "windows";
  if (/mac/i.test(userAgent)) return "macos";
  return "unknown";
}

export async function appVersion(): Promise<string> {
  if (!isInsideShell()) return "unknown";
  try {
    const v = await getAppVersion();
    return typeof v === "string" && v ? v : "unknown";
  } catch {
    return "unknown";
  }
}
