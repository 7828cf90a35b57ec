// The geometry of the cash-flow diagram in a 1000 × 600 drawing: money in on
// the left, the account in the middle, money out on the right, each bar and
// band as tall as its amount.
import type { CashCategory, CashFlowModel, CashSide } from "./model";

export const CANVAS = { width: 1000, height: 600 };
export const TOP = 76;
export const BAND = 480; // 600 less the top margin (76) and the bottom one (44)
export const GAP = 16;
export const COLUMN = { inSub: 158, inCat: 348, account: 500, outCat: 652, outSub: 842 };
export const WIDTH = { account: 18, cat: 14, sub: 12 };

// Beyond this many categories the gaps alone would fill half the band; they
// shrink so the bars keep a height.
const MAX_GAP_SHARE = BAND / 2;

export type LabelPos = "acctTop" | "above" | "left" | "right";

export interface CashNode {
  id: string;
  kind: "account" | "cat" | "sub";
  side: CashSide | "mid";
  x: number;
  cx: number;
  y0: number;
  y1: number;
  w: number;
  label: string;
  value: number;
  count: number;
  flagged: boolean;
  expandable: boolean;
  expanded: boolean;
  labelPos: LabelPos;
  catId?: string;
}

export interface CashRibbon {
  id: string;
  side: CashSide;
  kind: "acct-cat" | "cat-sub";
  value: number;
  flagged: boolean;
  sx: number;
  sy0: number;
  sy1: number;
  tx: number;
  ty0: number;
  ty1: number;
  catId?: string;
}

export interface CashLayout {
  nodes: CashNode[];
  ribbons: CashRibbon[];
  scale: number;
}

export function gapFor(count: number): number {
  if (count < 2) return GAP;
  return Math.min(GAP, MAX_GAP_SHARE / (count - 1));
}

function sideScale(cats: CashCategory[], total: number): number | null {
  if (!(total > 0)) return null;
  const room = Math.max(0, BAND - gapFor(cats.length) * (cats.length - 1));
  return room / total;
}

export function cashFlowScale(model: CashFlowModel): number {
  const limits = [sideScale(model.inCats, model.totalIn), sideScale(model.outCats, model.totalOut)].filter(
    (s): s is number => s !== null,
  );
  if (limits.length > 0) return Math.min(...limits);
  return BAND / Math.max(model.totalIn, model.totalOut, 1);
}

const EDGE = {
  account: { left: COLUMN.account - WIDTH.account / 2, right: COLUMN.account + WIDTH.account / 2 },
};

// The account's bar in the middle, as tall as the larger side.
function accountNode(model: CashFlowModel, acctTop: number, acctHeight: number): CashNode {
  return {
    id: "account",
    kind: "account",
    side: "mid",
    x: COLUMN.account - WIDTH.account / 2,
    cx: COLUMN.account,
    y0: acctTop,
    y1: acctTop + acctHeight,
    w: WIDTH.account,
    label: model.accountLabel,
    value: Math.max(model.totalIn, model.totalOut),
    count: [...model.inCats, ...model.outCats].reduce((n, c) => n + c.count, 0),
    flagged: false,
    expandable: false,
    expanded: false,
    labelPos: "acctTop",
  };
}

// An unfolded category's subcategories in the outer column, stacked from the
// category's top, each with its band to the category.
function placeSubs(out: CashLayout, side: CashSide, cat: CashCategory, top: number): void {
  const subX = side === "in" ? COLUMN.inSub : COLUMN.outSub;
  const catX = side === "in" ? COLUMN.inCat : COLUMN.outCat;
  const catEdge = { left: catX - WIDTH.cat / 2, right: catX + WIDTH.cat / 2 };
  const subEdge = { left: subX - WIDTH.sub / 2, right: subX + WIDTH.sub / 2 };
  let sy = top;
  for (const sub of cat.subs) {
    const sh = sub.value * out.scale;
    out.nodes.push({
      id: sub.id,
      kind: "sub",
      side,
      x: subX - WIDTH.sub / 2,
      cx: subX,
      y0: sy,
      y1: sy + sh,
      w: WIDTH.sub,
      label: sub.label,
      value: sub.value,
      count: sub.count,
      flagged: sub.flagged,
      expandable: false,
      expanded: false,
      labelPos: side === "in" ? "left" : "right",
      catId: cat.id,
    });
    const r = {
      id: `r:${sub.id}`,
      side,
      kind: "cat-sub" as const,
      value: sub.value,
      flagged: sub.flagged,
      catId: cat.id,
    };
    if (side === "in") {
      out.ribbons.push({ ...r, sx: subEdge.right, sy0: sy, sy1: sy + sh, tx: catEdge.left, ty0: sy, ty1: sy + sh });
    } else {
      out.ribbons.push({ ...r, sx: catEdge.right, sy0: sy, sy1: sy + sh, tx: subEdge.left, ty0: sy, ty1: sy + sh });
    }
    sy += sh;
  }
}

// One side's categories, centred in the band with gaps between them, each with
// its band to the account's bar (stacked there without gaps).
function placeSide(
  out: CashLayout,
  side: CashSide,
  cats: CashCategory[],
  total: number,
  acctTop: number,
  expanded: ReadonlySet<string>,
): void {
  const gap = gapFor(cats.length);
  const blockHeight = total * out.scale + gap * Math.max(0, cats.length - 1);
  const anyExpanded = cats.some((c) => c.expandable && expanded.has(c.id));
  const catX = side === "in" ? COLUMN.inCat : COLUMN.outCat;
  let y = TOP + (BAND - blockHeight) / 2;
  let acctY = acctTop;
  for (const cat of cats) {
    const h = cat.value * out.scale;
    const isOpen = cat.expandable && expanded.has(cat.id);
    out.nodes.push({
      id: cat.id,
      kind: "cat",
      side,
      x: catX - WIDTH.cat / 2,
      cx: catX,
      y0: y,
      y1: y + h,
      w: WIDTH.cat,
      label: cat.label,
      value: cat.value,
      count: cat.count,
      flagged: cat.flagged,
      expandable: cat.expandable,
      expanded: isOpen,
      labelPos: anyExpanded ? "above" : side === "in" ? "left" : "right",
    });
    const catEdge = { left: catX - WIDTH.cat / 2, right: catX + WIDTH.cat / 2 };
    const base = { id: `r:${cat.id}`, side, kind: "acct-cat" as const, value: cat.value, flagged: cat.flagged };
    if (side === "in") {
      out.ribbons.push({
        ...base,
        sx: catEdge.right,
        sy0: y,
        sy1: y + h,
        tx: EDGE.account.left,
        ty0: acctY,
        ty1: acctY + h,
      });
    } else {
      out.ribbons.push({
        ...base,
        sx: EDGE.account.right,
        sy0: acctY,
        sy1: acctY + h,
        tx: catEdge.left,
        ty0: y,
        ty1: y + h,
      });
    }
    if (isOpen) placeSubs(out, side, cat, y);
    acctY += h;
    y += h + gap;
  }
}

export function layoutCashFlow(model: CashFlowModel, expanded: ReadonlySet<string> = new Set()): CashLayout {
  const scale = cashFlowScale(model);
  const acctHeight = Math.max(model.totalIn, model.totalOut) * scale;
  const acctTop = TOP + (BAND - acctHeight) / 2;
  const out: CashLayout = { nodes: [accountNode(model, acctTop, acctHeight)], ribbons: [], scale };
  placeSide(out, "in", model.inCats, model.totalIn, acctTop, expanded);
  placeSide(out, "out", model.outCats, model.totalOut, acctTop, expanded);
  return out;
}

// A band between two cubic curves whose control points both sit at mid-x.
export function ribbonPath(r: CashRibbon): string {
  const mx = (r.sx + r.tx) / 2;
  return (
    `M${r.sx},${r.sy0} C${mx},${r.sy0} ${mx},${r.ty0} ${r.tx},${r.ty0} ` +
    `L${r.tx},${r.ty1} C${mx},${r.ty1} ${mx},${r.sy1} ${r.sx},${r.sy1} Z`
  );
}
