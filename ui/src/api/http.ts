// The one request path to the analysis service. Every wrapper in api/ goes
// through `send`, which knows the port, the launch secret and the error texts.
import { Commands, getBridge, isInsideShell, type ShellBridge } from "../lib/shellBridge";
import { reportServiceLost } from "./serviceLost";

// The service's default port, used outside the shell until another is known.
export const DEFAULT_PORT = 8000;

let sidecarPort: number | null = null;

export function setSidecarPortForClient(port: number | null): void {
  sidecarPort = port;
}

export function getSidecarPortForClient(): number | null {
  return sidecarPort;
}

// Worked out for every request: the port may arrive after the page loaded.
export function sidecarBaseUrl(): string {
  if (sidecarPort !== null) return `http://127.0.0.1:${sidecarPort}`;
  if (isInsideShell()) throw new Error("Sidecar not ready — port not set");
  return `http://127.0.0.1:${DEFAULT_PORT}`;
}

// The shell starts the service with a secret of this launch and hands it to its
// own page; the service refuses requests that do not carry it. A plain browser
// has no bridge and no secret, and the service it talks to asks for none.
export const SECRET_HEADER = "X-Kestrova-Secret";
let secretAsked: { bridge: ShellBridge; reply: Promise<string | null>; known?: string | null } | null = null;

function launchSecret(): Promise<string | null> {
  const bridge = getBridge();
  if (!bridge) return Promise.resolve(null);
  if (secretAsked?.bridge !== bridge) {
    const asked: NonNullable<typeof secretAsked> = {
      bridge,
      reply: bridge.invoke(Commands.getSidecarSecret).then(
        (v) => {
          const secret = typeof v === "string" && v !== "" ? v : null;
          asked.known = secret;
          return secret;
        },
        () => {
          // Ask again next time rather than keep a failure.
          if (secretAsked === asked) secretAsked = null;
          return null;
        },
      ),
    };
    secretAsked = asked;
  }
  return secretAsked.reply;
}

// The secret once the bridge has answered, without waiting a turn: a request then
// leaves in the task that made it, ahead of the page's drawing.
function knownSecret(): string | null | undefined {
  const bridge = getBridge();
  if (!bridge) return null;
  return secretAsked?.bridge === bridge ? secretAsked.known : undefined;
}

export type Method = "GET" | "POST" | "PATCH" | "DELETE";

export interface SendOptions {
  // Serialised as JSON; keys whose value is undefined are left out.
  json?: unknown;
  // Sent as multipart; the browser sets the header with its boundary.
  form?: FormData;
}

// The text of each record inside a list at the top of a body (the statements of a case, above
// all), kept while the record lives: the pages send the same statements again and again, and a
// case's statements are megabytes of text. A record of the store is never changed in place (a
// change makes a new object), so the text kept for an object is its text.
const written = new WeakMap<object, Blob>();

function writtenItem(item: unknown): BlobPart {
  if (typeof item !== "object" || item === null) return JSON.stringify(item) ?? "null";
  let text = written.get(item);
  if (!text) {
    text = new Blob([JSON.stringify(item) ?? "null"]);
    written.set(item, text);
  }
  return text;
}

// A JSON body as the parts of a Blob: the same JSON as JSON.stringify writes, with each record
// of a top-level list written once; handing a Blob to fetch copies no text.
export function jsonBody(value: unknown): Blob {
  if (typeof value !== "object" || value === null || Array.isArray(value) || "toJSON" in value)
    return new Blob([JSON.stringify(value) ?? "null"]);
  const parts: BlobPart[] = ["{"];
  for (const [key, v] of Object.entries(value)) {
    const text = Array.isArray(v) ? listBody(v) : JSON.stringify(v);
    if (text === undefined) continue; // left out, as JSON.stringify leaves it out
    if (parts.length > 1) parts.push(",");
    parts.push(JSON.stringify(key), ":", text);
  }
  parts.push("}");
  return new Blob(parts);
}

// The last body of each list, kept with the items it was made of: sent again with the same
// items (the store's statements, page after page), it is not put together again.
const listed = new WeakMap<unknown[], { items: unknown[]; body: Blob }>();

function listBody(items: unknown[]): Blob {
  const last = listed.get(items);
  if (last && last.items.length === items.length && last.items.every((item, i) => item === items[i])) return last.body;
  const body = joinedList(items);
  listed.set(items, { items: [...items], body });
  return body;
}

function joinedList(items: unknown[]): Blob {
  const parts: BlobPart[] = ["["];
  items.forEach((item, i) => {
    if (i > 0) parts.push(",");
    parts.push(writtenItem(item));
  });
  parts.push("]");
  return new Blob(parts);
}

// Short enough that a click waits for no slice noticeably.
const WRITE_AHEAD_SLICE_MS = 12;

// Writes the records' texts ahead, a few at a time between the page's own work, so that the
// request that sends them does not stall the page; resolves once all are written.
export function writeAhead(items: readonly unknown[], sliceMs = WRITE_AHEAD_SLICE_MS): Promise<void> {
  const todo = items.filter((item): item is object => typeof item === "object" && item !== null && !written.has(item));
  let next = 0;
  return new Promise((resolve) => {
    const step = () => {
      const until = performance.now() + sliceMs;
      while (next < todo.length && performance.now() < until) writtenItem(todo[next++]);
      if (next < todo.length) setTimeout(step, 0);
      else resolve();
    };
    if (todo.length === 0) resolve();
    else step();
  });
}

// The records of a body's top-level lists.
function listedRecords(value: unknown): unknown[] {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return [];
  return Object.values(value).flatMap((v: unknown) => (Array.isArray(v) ? (v as unknown[]) : []));
}

export async function send(method: Method, path: string, options: SendOptions = {}): Promise<Response> {
  const url = sidecarBaseUrl() + path;
  const headers: Record<string, string> = {};
  let body: BodyInit | undefined;
  if (options.json !== undefined) {
    headers["Content-Type"] = "application/json";
    await writeAhead(listedRecords(options.json));
    body = jsonBody(options.json);
  } else if (options.form !== undefined) {
    body = options.form;
  }
  const known = knownSecret();
  const secret = known !== undefined ? known : await launchSecret();
  if (secret !== null) headers[SECRET_HEADER] = secret;
  let res: Response;
  try {
    res = await fetch(url, { method, headers, body });
  } catch (err) {
    if (secret !== null) reportServiceLost();
    throw err;
  }
  // Only the shell's own service knows this window's secret: a refusal means it was replaced.
  if (secret !== null && res.status === 401) reportServiceLost();
  return res;
}

export async function replyText(res: Response, unreadable: string): Promise<string> {
  try {
    return await res.text();
  } catch {
    return unreadable;
  }
}

// The reply parsed as JSON, or the generic failure with the reply's text.
export async function requestJson<T>(method: Method, path: string, options: SendOptions = {}): Promise<T> {
  const res = await send(method, path, options);
  if (!res.ok) {
    const text = await replyText(res, "Unknown error");
    throw new Error(`Sidecar request failed (${res.status}): ${text}`);
  }
  return (await res.json()) as T;
}

export function get<T>(path: string): Promise<T> {
  return requestJson<T>("GET", path);
}

export function post<T>(path: string, body: unknown): Promise<T> {
  return requestJson<T>("POST", path, { json: body });
}

// Every id that enters a path is one segment, whatever it holds.
export const seg = encodeURIComponent;
