import type { Statement } from "../../api/types";
import type { DateWindow } from "../../lib/period";
import { caseCurrency } from "../../lib/currency";
import { layoutCashFlow } from "./layout";
import { buildCashFlowModel } from "./model";
import { renderCashFlowSvg } from "./svg";

export const REPORT_IMAGE = { width: 2000, height: 1200 };

// An image that neither loads nor fails (a stalled engine) must not hold the
// export back for ever.
const LOAD_TIMEOUT_MS = 15_000;

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    const timer = setTimeout(() => reject(new Error("SVG failed to load")), LOAD_TIMEOUT_MS);
    img.onload = () => {
      clearTimeout(timer);
      resolve(img);
    };
    img.onerror = () => {
      clearTimeout(timer);
      reject(new Error("SVG failed to load"));
    };
    img.src = src;
  });
}

// The SVG of the collapsed diagram, for the report and for checks.
export function cashFlowReportSvg(statements: Statement[], window?: DateWindow | null): string {
  const model = buildCashFlowModel(statements, window?.start ?? null, window?.end ?? null);
  return renderCashFlowSvg(model, caseCurrency(statements), layoutCashFlow(model));
}

// The cash-flow diagram of the given statements as PNG Base64 text (no "data:"
// prefix) at twice the drawing's size, or null when it cannot be drawn: the
// report then goes out without it, and the reason is logged.
export async function cashFlowReportImage(statements: Statement[], window?: DateWindow | null): Promise<string | null> {
  if (typeof document === "undefined" || statements.length === 0) return null;
  try {
    const svg = cashFlowReportSvg(statements, window);
    const canvas = document.createElement("canvas");
    canvas.width = REPORT_IMAGE.width;
    canvas.height = REPORT_IMAGE.height;
    const ctx = canvas.getContext("2d");
    if (!ctx) throw new Error("no 2d context");
    // Data URL, not blob: the window's content policy allows only data: images.
    const img = await loadImage("data:image/svg+xml;charset=utf-8," + encodeURIComponent(svg));
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(0, 0, REPORT_IMAGE.width, REPORT_IMAGE.height);
    ctx.drawImage(img, 0, 0, REPORT_IMAGE.width, REPORT_IMAGE.height);
    const url = canvas.toDataURL("image/png");
    const comma = url.indexOf(",");
    return comma >= 0 ? url.slice(comma + 1) : null;
  } catch (err) {
    console.warn("cash-flow image not drawn:", err instanceof Error ? err.message : err);
    return null;
  }
}
