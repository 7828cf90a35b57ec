// The collapsed cash-flow diagram as a standalone SVG document: the picture
// that goes into the reports.
import { truncate } from "../../lib/words";
import type { CurrencyDisplay } from "../../lib/money";
import { formatCaseMoney, formatCompactMoney } from "../../lib/money";
import { CANVAS, COLUMN, layoutCashFlow, ribbonPath, type CashLayout, type CashNode } from "./layout";
import type { CashFlowModel } from "./model";

export const COLOURS = {
  in: "#639922",
  inDark: "#3B6D11",
  out: "#E24B4A",
  outDark: "#A32D2D",
  account: "#6366f1",
  flag: "#7f1d1d",
  grey: "#64748b",
};

export const FONT = "-apple-system, Helvetica, Arial, sans-serif";

// Labels come from statements: "&", "<" and ">" would break the document.
export function escapeXml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

export const HATCH_PATTERN =
  `<pattern id="flaghatch" width="6" height="6" patternUnits="userSpaceOnUse" patternTransform="rotate(45)">` +
  `<line x1="0" y1="0" x2="0" y2="6" stroke="${COLOURS.flag}" stroke-width="1.4" stroke-opacity="0.55"/></pattern>`;

// What a bar's side label says: the category and its short money value.
export function barLabel(node: CashNode, max: number): string {
  return truncate(node.label, max);
}

function sideColour(side: string, dark = false): string {
  if (side === "in") return dark ? COLOURS.inDark : COLOURS.in;
  if (side === "out") return dark ? COLOURS.outDark : COLOURS.out;
  return COLOURS.account;
}

function fmt(n: number): string {
  return String(Math.round(n * 100) / 100);
}

function rect(node: CashNode): string {
  const h = Math.max(1, node.y1 - node.y0);
  const stroke = node.flagged ? COLOURS.flag : "#ffffff";
  return (
    `<rect x="${fmt(node.x)}" y="${fmt(node.y0)}" width="${fmt(node.w)}" height="${fmt(h)}" rx="2" ` +
    `fill="${sideColour(node.side)}" stroke="${stroke}" stroke-width="1"/>`
  );
}

function text(x: number, y: number, body: string, attrs: string): string {
  return `<text x="${fmt(x)}" y="${fmt(y)}" ${attrs}>${body}</text>`;
}

export function renderCashFlowSvg(model: CashFlowModel, currency: CurrencyDisplay, layout?: CashLayout): string {
  const l = layout ?? layoutCashFlow(model);
  const parts: string[] = [];
  parts.push(
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${CANVAS.width} ${CANVAS.height}" ` +
      `width="${CANVAS.width}" height="${CANVAS.height}" font-family="${FONT}">`,
  );
  parts.push(`<defs>${HATCH_PATTERN}</defs>`);
  parts.push(`<rect x="0" y="0" width="${CANVAS.width}" height="${CANVAS.height}" fill="#ffffff"/>`);
  for (const [x, title, total, colour] of [
    [COLUMN.inCat, "MONEY IN", model.totalIn, COLOURS.inDark],
    [COLUMN.outCat, "MONEY OUT", model.totalOut, COLOURS.outDark],
  ] as const) {
    parts.push(text(x, 26, title, `text-anchor="middle" font-size="13" font-weight="bold" fill="${colour}"`));
    parts.push(
      text(x, 41, escapeXml(formatCaseMoney(total, currency)), `text-anchor="middle" font-size="12" fill="${colour}"`),
    );
  }
  for (const r of l.ribbons) {
    if (r.kind !== "acct-cat") continue;
    const d = ribbonPath(r);
    parts.push(`<path d="${d}" fill="${sideColour(r.side)}" fill-opacity="0.34"/>`);
    if (r.flagged) parts.push(`<path d="${d}" fill="url(#flaghatch)"/>`);
  }
  for (const node of l.nodes) {
    if (node.kind === "sub") continue;
    parts.push(rect(node));
    if (node.kind === "account") {
      parts.push(
        text(
          node.cx,
          node.y0 - 24,
          escapeXml(truncate(node.label, 28)),
          `text-anchor="middle" font-size="13" font-weight="bold" fill="#0f172a"`,
        ),
      );
      parts.push(text(node.cx, node.y0 - 9, "account", `text-anchor="middle" font-size="11" fill="${COLOURS.grey}"`));
      continue;
    }
    if (node.y1 - node.y0 < 10) continue;
    const left = node.side === "in";
    const x = left ? node.x - 8 : node.x + node.w + 8;
    const y = (node.y0 + node.y1) / 2 + 4;
    parts.push(
      text(
        x,
        y,
        `${escapeXml(barLabel(node, 20))}<tspan dx="6" fill="${COLOURS.grey}">${escapeXml(
          formatCompactMoney(node.value, currency),
        )}</tspan>`,
        `text-anchor="${left ? "end" : "start"}" font-size="12" fill="#0f172a"`,
      ),
    );
  }
  const legendY = CANVAS.height - 16;
  for (const [x, label, colour] of [
    [308, "Money in", COLOURS.in],
    [478, "Account", COLOURS.account],
    [646, "Money out", COLOURS.out],
  ] as const) {
    parts.push(`<rect x="${x}" y="${legendY - 9}" width="11" height="9" fill="${colour}"/>`);
    parts.push(text(x + 15, legendY, label, `font-size="11" fill="#334155"`));
  }
  parts.push(`</svg>`);
  return parts.join("");
}
