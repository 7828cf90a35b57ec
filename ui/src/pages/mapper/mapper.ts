// The manual mapping of a statement: the fields the user draws, the boxes in
// page fractions, the words a box holds and the request that parses with it.
// Three spaces are kept apart: screen pixels (points × zoom), page points and
// page fractions (points / page size); the vertical offset moves the service's
// word boxes onto the image and never enters a stored box.
import type { BoundingBox, InteractiveMappingRequest, PdfPageLayout, PdfWord } from "../../api/types";

export type FieldKey =
  "opening_balance" | "closing_balance" | "date_column" | "description_column" | "debit_column" | "credit_column";

export interface FieldSpec {
  key: FieldKey;
  title: string;
  hint: string;
  required: boolean;
  colour: string;
}

// A box's label on the page: short, since it stays within the box's width.
export function boxLabel(f: FieldSpec): string {
  return f.title.replace(/^First Transaction /, "");
}

export const FIELDS: FieldSpec[] = [
  {
    key: "opening_balance",
    title: "Opening Balance",
    hint: "The statement starting balance",
    required: true,
    colour: "#d97706",
  },
  {
    key: "closing_balance",
    title: "Closing Balance",
    hint: "The statement ending balance",
    required: true,
    colour: "#ea580c",
  },
  {
    key: "date_column",
    title: "First Transaction Date",
    hint: "Select the date of the first transaction row",
    required: true,
    colour: "#7c3aed",
  },
  {
    key: "description_column",
    title: "First Transaction Description",
    hint: "Select the description of the first transaction row",
    required: true,
    colour: "#2563eb",
  },
  {
    key: "debit_column",
    title: "First Transaction Debit",
    hint: "Select the debit amount of the first transaction row",
    required: true,
    colour: "#dc2626",
  },
  {
    key: "credit_column",
    title: "First Transaction Credit",
    hint: "Select the credit amount of the first transaction row (opt)",
    required: false,
    colour: "#16a34a",
  },
];

// What the first transaction row is: the amount it prints is the one asked
// for, the other column's amount may be drawn on any row of that kind.
export type FirstRow = "debit" | "credit";

const OTHER_AMOUNT_HINT: Record<FirstRow, string> = {
  debit: "Select the credit amount of the first transaction row (opt)",
  credit: "Select a debit amount of any debit row (opt)",
};
const FIRST_AMOUNT_HINT: Record<FirstRow, string> = {
  debit: "Select the debit amount of the first transaction row",
  credit: "Select the credit amount of the first transaction row",
};

export function fieldsFor(first: FirstRow): FieldSpec[] {
  return FIELDS.map((f) => {
    if (f.key !== "debit_column" && f.key !== "credit_column") return f;
    const kind: FirstRow = f.key === "debit_column" ? "debit" : "credit";
    const required = kind === first;
    return { ...f, required, hint: required ? FIRST_AMOUNT_HINT[kind] : OTHER_AMOUNT_HINT[first] };
  });
}

export interface MappedField {
  box: BoundingBox;
  text: string;
}

export type Mapping = Partial<Record<FieldKey, MappedField>>;

export const OFFSET_MAX = 0.8;
export const OFFSET_STEP = 0.0005;
// The slider's thumb width in pixels (mapper.css): the thumb travels the track less its width.
export const SLIDER_THUMB_PX = 16;

// The half range of a slider whose thumb travels `travelPx` while the page is drawn
// `pagePx` high, so that the thumb and the word boxes move by the same pixels: a whole
// number of steps, never less than one step nor than the offset already set, never more
// than OFFSET_MAX. Unmeasured (no layout yet), the whole range.
export function offsetSpan(travelPx: number, pagePx: number, offset: number): number {
  if (!(travelPx > 0) || !(pagePx > 0)) return OFFSET_MAX;
  const steps = (v: number) => Math.round(v / OFFSET_STEP);
  const need = Math.max(Math.floor(travelPx / 2 / pagePx / OFFSET_STEP), steps(Math.abs(offset)), 1);
  return Math.min(OFFSET_MAX, need * OFFSET_STEP);
}
export const ZOOM_MIN = 0.3;
export const ZOOM_MAX = 3;
export const ZOOM_STEP = 0.1;
export const ZOOM_START = 1.2;
// A drag smaller than this in either direction, in page points, is a click.
export const MIN_BOX_POINTS = 5;

// Pages the service pictures in one reply; the mapper asks for the rest in ranges of this size.
export const LAYOUT_PAGES = 20;

// The range after the pages shown, or null when every page is shown.
export function nextPages(shown: PdfPageLayout[], pageCount: number | null | undefined) {
  const last = shown.reduce((n, p) => Math.max(n, p.page_number), 0);
  if (!pageCount || last >= pageCount) return null;
  return { first_page: last + 1, last_page: Math.min(pageCount, last + LAYOUT_PAGES) };
}

export const EMPTY_BOX: BoundingBox = { page: 1, x0: 0, y0: 0, x1: 0, y1: 0 };

export function clampZoom(z: number): number {
  return Math.round(Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z)) * 100) / 100;
}

const HIGHLIGHT = /date|account|statement|period|iban/i;

// The word the user lines the boxes up against: the first of page 1 that names
// a header item.
export function highlightWord(pages: PdfPageLayout[]): PdfWord | null {
  const first = pages.find((p) => p.page_number === 1) ?? pages[0];
  return first?.words.find((w) => HIGHLIGHT.test(w.text)) ?? null;
}

export interface Point {
  x: number;
  y: number;
}

// A finished drag in page points as a box in page fractions, or null when it
// is too small to be meant.
export function boxFromDrag(page: PdfPageLayout, a: Point, b: Point): BoundingBox | null {
  const left = Math.min(a.x, b.x);
  const right = Math.max(a.x, b.x);
  const top = Math.min(a.y, b.y);
  const bottom = Math.max(a.y, b.y);
  if (right - left < MIN_BOX_POINTS || bottom - top < MIN_BOX_POINTS) return null;
  return {
    page: page.page_number,
    x0: left / page.width,
    y0: top / page.height,
    x1: right / page.width,
    y1: bottom / page.height,
  };
}

// Tops closer than this (a page fraction) are one line.
const LINE_TOLERANCE = 0.01;

// The words whose centre, shifted by the offset, lies in the box: by line from
// the top, each line from the left, joined by single blanks.
export function previewText(words: PdfWord[], box: BoundingBox, offset: number): string {
  const inside = words.filter((w) => {
    const cx = (w.x0 + w.x1) / 2;
    const cy = (w.top + offset + (w.bottom + offset)) / 2;
    return cx >= box.x0 && cx <= box.x1 && cy >= box.y0 && cy <= box.y1;
  });
  const byTop = [...inside].sort((a, b) => a.top - b.top);
  const lines: [PdfWord, ...PdfWord[]][] = [];
  for (const w of byTop) {
    const line = lines[lines.length - 1];
    if (line && Math.abs(w.top - line[0].top) < LINE_TOLERANCE) line.push(w);
    else lines.push([w]);
  }
  return lines
    .map((l) => l.sort((a, b) => a.x0 - b.x0))
    .flat()
    .map((w) => w.text)
    .join(" ");
}

export function canParse(mapping: Mapping, first: FirstRow = "debit"): boolean {
  return fieldsFor(first).every((f) => !f.required || mapping[f.key] !== undefined);
}

// The request: the three identity boxes null, each field's box or null, the
// balances' texts only when they have one.
export function mappingRequest(filePath: string, offset: number, mapping: Mapping): InteractiveMappingRequest {
  const box = (k: FieldKey) => mapping[k]?.box ?? null;
  const text = (k: FieldKey) => {
    const t = mapping[k]?.text.trim();
    return t ? t : undefined;
  };
  return {
    file_path: filePath,
    v_offset: offset,
    bank_name_bbox: null,
    account_holder_bbox: null,
    iban_bbox: null,
    opening_balance_bbox: box("opening_balance"),
    closing_balance_bbox: box("closing_balance"),
    date_column_bbox: box("date_column"),
    description_column_bbox: box("description_column"),
    debit_column_bbox: box("debit_column"),
    credit_column_bbox: box("credit_column"),
    opening_balance: text("opening_balance"),
    closing_balance: text("closing_balance"),
  };
}
