import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, assert, beforeEach, describe, expect, it, vi } from "vitest";
import type { PdfLayoutResponse, PdfWord } from "../../api/types";
import {
  detectedMetadata,
  layoutReply,
  pageLayout,
  parseReply,
  statementRecord,
  transactionRecord,
  verificationRecord,
} from "../../test/records";
import { boxFromDrag, canParse, EMPTY_BOX, mappingRequest, offsetSpan, OFFSET_MAX, previewText } from "./mapper";

vi.mock("../../api/parse", () => ({ getLayout: vi.fn(), parseInteractive: vi.fn() }));
const { getLayout, parseInteractive } = vi.mocked(await import("../../api/parse"));
const { useCaseStore } = await import("../../store/caseStore");
const { default: MapperPage } = await import("./MapperPage");
const initial = useCaseStore.getState();

const word = (text: string, x0: number, top: number, x1 = x0 + 0.1, bottom = top + 0.02): PdfWord => ({
  text,
  x0,
  top,
  x1,
  bottom,
  block_no: 0,
  line_no: 0,
  word_no: 0,
});
const page = pageLayout({ page_number: 1, width: 600, height: 800 });

describe("boxes and their words", () => {
  it("ignores a drag under five points and keeps a box in page fractions", () => {
    expect(boxFromDrag(page, { x: 100, y: 100 }, { x: 104, y: 300 })).toBeNull();
    expect(boxFromDrag(page, { x: 300, y: 400 }, { x: 60, y: 200 })).toEqual({
      page: 1,
      x0: 0.1,
      y0: 0.25,
      x1: 0.5,
      y1: 0.5,
    });
  });

  it("reads the words by line, then from the left, with the offset on the words", () => {
    const words = [word("B", 0.3, 0.205), word("A", 0.1, 0.2), word("C", 0.1, 0.25), word("above", 0.1, 0.17)];
    const box = { page: 1, x0: 0, y0: 0.2, x1: 1, y1: 0.3 };
    expect(previewText(words, box, 0)).toBe("A B C");
    // Moved down by 0.02, the word just above the box falls into it.
    expect(previewText(words, box, 0.02)).toBe("above A B C");
  });

  it("asks for the required fields and sends only filled balance texts", () => {
    const drawn = { box: { page: 1, x0: 0.1, y0: 0.1, x1: 0.2, y1: 0.2 }, text: "01-01" };
    const mapping = {
      opening_balance: { box: EMPTY_BOX, text: "1.000,00" },
      closing_balance: { box: EMPTY_BOX, text: "" },
      date_column: drawn,
      description_column: { box: EMPTY_BOX, text: "typed by hand" },
      debit_column: drawn,
    };
    expect(canParse(mapping)).toBe(true);
    expect(canParse({ ...mapping, debit_column: undefined })).toBe(false);
    // A first row that is a credit asks for its credit, and the debit column is optional.
    const credited = { ...mapping, debit_column: undefined, credit_column: drawn };
    expect(canParse(credited)).toBe(false);
    expect(canParse(credited, "credit")).toBe(true);
    expect(canParse(mapping, "credit")).toBe(false);
    const body = mappingRequest("/tmp/x.pdf", 0.0125, mapping);
    expect(body).toMatchObject({
      file_path: "/tmp/x.pdf",
      v_offset: 0.0125,
      bank_name_bbox: null,
      account_holder_bbox: null,
      iban_bbox: null,
      opening_balance_bbox: EMPTY_BOX,
      description_column_bbox: EMPTY_BOX,
      credit_column_bbox: null,
      opening_balance: "1.000,00",
    });
    expect(JSON.parse(JSON.stringify(body))).not.toHaveProperty("closing_balance");
    expect(JSON.parse(JSON.stringify(body))).not.toHaveProperty("description_column");
  });
});

describe("the alignment slider's range", () => {
  // The thumb travels `travel` px while the page is `page` px high: a move of the thumb
  // moves the boxes as far, so the half range is travel / 2 / page, in whole steps.
  it.each([
    { travel: 284, page: 1010.4, offset: 0, half: 0.1405 },
    { travel: 284, page: 2526, offset: 0, half: 0.056 },
    // Never narrower than the offset already set (after zooming in), nor than one step.
    { travel: 284, page: 2526, offset: -0.1, half: 0.1 },
    { travel: 1, page: 5000, offset: 0, half: 0.0005 },
    // Never wider than the whole range; unmeasured, the whole range.
    { travel: 284, page: 100, offset: 0, half: OFFSET_MAX },
    { travel: 0, page: 1010.4, offset: 0, half: OFFSET_MAX },
  ])("travel $travel px over a page $page px high, offset $offset", ({ travel, page, offset, half }) => {
    expect(offsetSpan(travel, page, offset)).toBeCloseTo(half, 10);
  });
});

describe("the mapper page", () => {
  const layout: PdfLayoutResponse = layoutReply({
    pages: [
      { ...page, words: [word("Statement", 0.1, 0.05), word("01-02", 0.1, 0.3), word("Rent", 0.3, 0.3)] },
      pageLayout({ page_number: 2, width: 600, height: 800, words: [word("x", 0.1, 0.1)] }),
    ],
    detected_metadata: detectedMetadata({ opening_balance: "100,00", closing_balance: "50,00" }),
  });

  beforeEach(() => {
    useCaseStore.setState(initial, true);
    useCaseStore.setState({
      selectedFilePath: "/tmp/s.pdf",
      fileQueue: [{ path: "/tmp/s.pdf", name: "s.pdf", status: "error", accountId: "a1", manualMappingRequired: true }],
    });
    getLayout.mockResolvedValue(layout);
  });
  afterEach(cleanup);

  const drag = (el: Element, from: [number, number], to: [number, number]) => {
    fireEvent.mouseDown(el, { button: 0, clientX: from[0], clientY: from[1] });
    fireEvent.mouseMove(el, { clientX: to[0], clientY: to[1] });
    fireEvent.mouseUp(el, { clientX: to[0], clientY: to[1] });
  };

  it("maps the four row fields with the captured balances and parses into the queue", async () => {
    render(
      <MemoryRouter>
        <MapperPage />
      </MemoryRouter>,
    );
    await screen.findByText("Step 1: Align Document");
    expect(screen.getByText("CENTER THIS BOX")).toBeTruthy();
    expect(screen.getAllByText("No preview available")).toHaveLength(2);
    expect(screen.getAllByText("Captured automatically")).toHaveLength(2);
    fireEvent.click(screen.getByText("Confirm Alignment & Start Mapping →"));

    // jsdom lays nothing out: the sheet starts at 0,0, so client pixels / 1.2 are points.
    const sheet = screen.getByTestId("mapper-page-1");
    const parseButton = screen.getByRole<HTMLButtonElement>("button", { name: "Parse Statement" });
    fireEvent.click(screen.getByTestId("field-date_column"));
    drag(sheet, [60, 280], [62, 320]); // under five points wide: ignored
    expect(screen.getByTestId("field-date_column").textContent).toContain("Select the date");
    drag(sheet, [60, 280], [150, 320]);
    expect(screen.getByTestId("field-date_column").textContent).toContain("01-02");
    fireEvent.click(screen.getByTestId("field-description_column"));
    drag(sheet, [200, 280], [300, 320]);
    fireEvent.click(screen.getByTestId("field-debit_column"));
    expect(parseButton.disabled).toBe(true);
    drag(sheet, [400, 280], [500, 320]);
    expect(screen.getByTestId("field-debit_column").textContent).toContain("no text found in region");
    expect(parseButton.disabled).toBe(false);

    const statement = statementRecord({
      id: "st",
      file_name: "s.pdf",
      file_hash: "h",
      period_start: "2024-02-01",
      period_end: "2024-02-29",
      opening_balance: "100.00",
      closing_balance: "50.00",
      transactions: [
        transactionRecord({
          id: "t",
          date: "2024-02-01",
          description: "Rent",
          amount: "-50.00",
          balance: "50.00",
          row_number: 1,
        }),
      ],
    });
    const verification = verificationRecord({
      is_clean: true,
      discrepancy_count: 0,
      discrepancies: [],
      opening_balance: "100.00",
      closing_balance_printed: "50.00",
      closing_balance_calculated: "50.00",
      total_variance: "0.00",
    });
    parseInteractive.mockResolvedValue(parseReply({ statement, verification }));
    fireEvent.click(parseButton);
    await waitFor(() => expect(useCaseStore.getState().fileQueue[0]?.status).toBe("done"));
    const call = parseInteractive.mock.calls[0];
    assert.isDefined(call);
    const [body] = call;
    // 60..150 px and 280..320 px at zoom 1.2 on a 600 × 800 pt page.
    const b = body.date_column_bbox!;
    expect(b.page).toBe(1);
    expect([b.x0, b.y0, b.x1, b.y1]).toEqual(
      [50 / 600, 233.333 / 800, 125 / 600, 266.667 / 800].map((v) => expect.closeTo(v, 5)),
    );
    expect([body.opening_balance, body.closing_balance]).toEqual(["100,00", "50,00"]);
    expect(useCaseStore.getState().fileQueue[0]).toMatchObject({ txnCount: 1, period: "Feb 24", reviewed: true });
    expect(useCaseStore.getState().currentStatement?.id).toBe("st");
  });

  it("shows the first pages and asks for the next ones by range", async () => {
    getLayout.mockResolvedValueOnce({ ...layout, page_count: 23 });
    const third = pageLayout({ page_number: 3, width: 600, height: 800, words: [word("y", 0.1, 0.1)] });
    getLayout.mockResolvedValueOnce(layoutReply({ pages: [third], page_count: 23 }));
    getLayout.mockResolvedValueOnce(layoutReply({ pages: [], error: "The PDF has 23 pages: there is no page 4." }));
    render(
      <MemoryRouter>
        <MapperPage />
      </MemoryRouter>,
    );
    await screen.findByText("Step 1: Align Document");
    expect(getLayout).toHaveBeenLastCalledWith("/tmp/s.pdf");
    expect(screen.getByText("Pages 1–2 of 23 shown")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Show pages 3–22" }));
    await screen.findByTestId("mapper-page-3");
    expect(getLayout).toHaveBeenLastCalledWith("/tmp/s.pdf", { first_page: 3, last_page: 22 });
    expect(screen.getByTestId("mapper-page-1")).toBeTruthy();
    // A range the service refuses says why and keeps the pages shown.
    fireEvent.click(screen.getByRole("button", { name: "Show pages 4–23" }));
    await screen.findByText("The PDF has 23 pages: there is no page 4.");
    expect(screen.getByTestId("mapper-page-3")).toBeTruthy();
  });

  it("offers no more pages when every page is shown", async () => {
    getLayout.mockResolvedValueOnce({ ...layout, page_count: 2 });
    render(
      <MemoryRouter>
        <MapperPage />
      </MemoryRouter>,
    );
    await screen.findByText("Step 1: Align Document");
    expect(screen.queryByText(/Show pages/)).toBeNull();
  });

  it("ends a drag where the pointer is released, off the page and without a move in between", async () => {
    render(
      <MemoryRouter>
        <MapperPage />
      </MemoryRouter>,
    );
    fireEvent.click(await screen.findByText("Confirm Alignment & Start Mapping →"));
    const sheet = screen.getByTestId("mapper-page-1");
    fireEvent.click(screen.getByTestId("field-date_column"));
    // Pressed at 60,280 px; released beyond the page's right and lower edges (720 × 960 px at 1.2).
    fireEvent.mouseDown(sheet, { button: 0, clientX: 60, clientY: 280 });
    fireEvent.mouseUp(window, { clientX: 900, clientY: 1200 });
    expect(screen.getByTestId("field-date_column").textContent).toContain("01-02");
    const drawn = sheet.querySelector<HTMLElement>('[data-field="date_column"]')!;
    const px = [drawn.style.left, drawn.style.top, drawn.style.width, drawn.style.height].map(parseFloat);
    expect(px).toEqual([60, 280, 660, 680].map((v) => expect.closeTo(v, 6)));
    // A move outside the page, then a release there, tracks the drag as well.
    fireEvent.click(screen.getByTestId("field-description_column"));
    fireEvent.mouseDown(sheet, { button: 0, clientX: 200, clientY: 280 });
    fireEvent.mouseMove(window, { clientX: 360, clientY: 2000 });
    expect(sheet.querySelector(".draw-box")).not.toBeNull();
    fireEvent.mouseUp(window, { clientX: 360, clientY: 2000 });
    expect(sheet.querySelector(".draw-box")).toBeNull();
    expect(screen.getByTestId("field-description_column").textContent).toContain("Rent");
  });

  it("asks for the credit of a first row that is a credit, and for a debit only as an option", async () => {
    render(
      <MemoryRouter>
        <MapperPage />
      </MemoryRouter>,
    );
    fireEvent.click(await screen.findByText("Confirm Alignment & Start Mapping →"));
    const sheet = screen.getByTestId("mapper-page-1");
    const parseButton = screen.getByRole<HTMLButtonElement>("button", { name: "Parse Statement" });
    for (const f of ["date_column", "description_column", "credit_column"]) {
      fireEvent.click(screen.getByTestId(`field-${f}`));
      drag(sheet, [60, 280], [150, 320]);
    }
    expect(parseButton.disabled).toBe(true);
    expect(screen.getByTestId("field-debit_column").textContent).toContain(
      "Select the debit amount of the first transaction row",
    );
    fireEvent.click(screen.getByRole("radio", { name: "Credit" }));
    expect(parseButton.disabled).toBe(false);
    const debit = screen.getByTestId("field-debit_column").textContent;
    expect(debit).toContain("(opt)");
    expect(debit).toContain("Select a debit amount of any debit row (opt)");
    expect(screen.getByTestId("field-credit_column").textContent).not.toContain("(opt)");
    fireEvent.click(screen.getByRole("radio", { name: "Debit" }));
    expect(parseButton.disabled).toBe(true);
  });

  it("shows why it could not parse and stays", async () => {
    render(
      <MemoryRouter>
        <MapperPage />
      </MemoryRouter>,
    );
    fireEvent.click(await screen.findByText("Confirm Alignment & Start Mapping →"));
    const sheet = screen.getByTestId("mapper-page-1");
    for (const f of ["date_column", "description_column", "debit_column"]) {
      fireEvent.click(screen.getByTestId(`field-${f}`));
      drag(sheet, [60, 280], [150, 320]);
    }
    parseInteractive.mockResolvedValue(parseReply({ error: "x" }));
    fireEvent.click(screen.getByRole("button", { name: "Parse Statement" }));
    await screen.findByText("Couldn't parse with this mapping: Parsing returned no valid statement data.");
    expect(useCaseStore.getState().fileQueue[0]?.status).toBe("error");
  });
});
