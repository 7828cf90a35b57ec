// The one way the interface reaches the desktop shell. The shell injects
// `window.__KESTROVA__` into its own page; an ordinary browser has none, and
// that absence is what "outside the shell" means everywhere in the interface.

export type Unlisten = () => void;

export interface ShellBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unlisten | Promise<Unlisten>;
}

declare global {
  interface Window {
    __KESTROVA__?: ShellBridge;
  }
}

export function getBridge(): ShellBridge | null {
  if (typeof window === "undefined") return null;
  const bridge = window.__KESTROVA__;
  return bridge && typeof bridge.invoke === "function" && typeof bridge.listen === "function" ? bridge : null;
}

export function isInsideShell(): boolean {
  return getBridge() !== null;
}

function requireBridge(): ShellBridge {
  const bridge = getBridge();
  if (!bridge) throw new Error("Not running inside the desktop shell");
  return bridge;
}

export async function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  return (await requireBridge().invoke(command, args)) as T;
}

// Resolves to the function that removes the handler, whether the shell hands
// it back at once or later.
export function listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
  // A throw inside the executor, as when there is no shell, rejects the promise.
  return new Promise((resolve) => resolve(requireBridge().listen(event, handler)));
}

// Shell commands and the events the shell sends to the page.
export const Commands = {
  getSidecarPort: "get_sidecar_port",
  getSidecarSecret: "get_sidecar_secret",
  restartSidecar: "restart_sidecar",
  dialogOpen: "plugin:dialog|open",
  dialogSave: "plugin:dialog|save",
  openUrl: "plugin:opener|open_url",
  appVersion: "plugin:app|version",
  updaterCheck: "plugin:updater|check",
  updaterDownloadAndInstall: "plugin:updater|download_and_install",
  resourcesClose: "plugin:resources|close",
  processRestart: "plugin:process|restart",
} as const;

export const Events = {
  sidecarReady: "sidecar-ready",
  sidecarError: "sidecar-error",
  fileDrop: "file-drop",
  updateProgress: "update-progress",
} as const;

// Files dropped on the window: their absolute paths and the drop point in
// page coordinates, so the page can tell which drop zone they fell on.
export interface FileDrop {
  paths: string[];
  x: number;
  y: number;
}

export function onFileDrop(handler: (drop: FileDrop) => void): Promise<Unlisten> {
  return listen(Events.fileDrop, (payload) => handler(payload as FileDrop));
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export const STATEMENT_FILTER: DialogFilter = { name: "Bank Statements", extensions: ["pdf"] };
export const MODEL_FILTER: DialogFilter = { name: "GGUF model", extensions: ["gguf"] };
export const LOGO_FILTER: DialogFilter = { name: "Logo (PNG / JPG)", extensions: ["png", "jpg", "jpeg"] };

// Returns the chosen path (a list with `multiple`), or null when cancelled.
export function openDialog(options: { multiple: boolean; filters: DialogFilter[] }): Promise<string | string[] | null> {
  return invoke<string | string[] | null>(Commands.dialogOpen, { ...options });
}

export function saveDialog(options: { defaultPath: string; filters: DialogFilter[] }): Promise<string | null> {
  return invoke<string | null>(Commands.dialogSave, { ...options });
}

// Opens the URL in the system's browser; without the shell, or when the shell
// refuses, the page opens it itself without handing over opener or referrer.
export async function openInBrowser(url: string): Promise<void> {
  if (isInsideShell()) {
    try {
      await invoke(Commands.openUrl, { url });
      return;
    } catch (err) {
      console.warn("Opening the URL through the shell failed:", err);
    }
  }
  window.open(url, "_blank", "noopener,noreferrer");
}

// The installed application's version from the embedded configuration.
export function getAppVersion(): Promise<string> {
  return invoke<string>(Commands.appVersion);
}

export interface UpdateInfo {
  rid: number;
  version: string;
  [key: string]: unknown;
}

export type UpdateProgress =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export async function checkForUpdate(): Promise<UpdateInfo | null> {
  return (await invoke<UpdateInfo | null>(Commands.updaterCheck)) ?? null;
}

// Downloads and installs in one step; the shell verifies the signature before
// installing and reports progress through `update-progress` meanwhile.
export async function downloadAndInstall(update: UpdateInfo, onProgress: (p: UpdateProgress) => void): Promise<void> {
  const unlisten = await listen(Events.updateProgress, (payload) => onProgress(payload as UpdateProgress));
  try {
    await invoke(Commands.updaterDownloadAndInstall, { rid: update.rid });
  } finally {
    unlisten();
  }
}

export function closeResource(rid: number): Promise<void> {
  return invoke<void>(Commands.resourcesClose, { rid });
}

export function restartApp(): Promise<void> {
  return invoke<void>(Commands.processRestart);
}
