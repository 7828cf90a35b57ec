import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { AuthenticityFinding, AuthenticityReport, SignatureInfo, Statement, Transaction } from "../../api/types";
import type { ImportQueueItem } from "../../store/caseStore";
import { AuthenticityPanel } from "./AuthenticityPanel";
import { mergeCategorised } from "./categoriseRun";
import { bandOf, hasBalanceContext, integrityChip, overviewEntries, roundTicks, sourceFormatLabel } from "./overview";
import { only } from "../../test/records";

afterEach(cleanup);

// A start of null, which the service never sends, still gets a place.
const stmt = (id: string, start: string | null, extra: Partial<Statement> = {}): Statement =>
  only<Statement>({
    id,
    file_name: `${id}.pdf`,
    file_hash: id,
    period_start: start ?? (null as never),
    period_end: null as never,
    opening_balance: "0.00",
    closing_balance: "0.00",
    transactions: [],
    ...extra,
  });
const done = (s: Statement): ImportQueueItem => ({
  path: s.id,
  name: s.file_name,
  status: "done",
  accountId: "a",
  statement: s,
});

describe("overview entries", () => {
  it("orders done statements by period start as text, a missing start first", () => {
    const queue = [
      done(stmt("mar", "2024-03-01")),
      { path: "p", name: "pending.pdf", status: "pending", accountId: "a" } as ImportQueueItem,
      done(stmt("jan", "2024-01-01")),
      done(stmt("none", null)),
    ];
    expect(overviewEntries(queue).map((e) => e.statement.id)).toEqual(["none", "jan", "mar"]);
  });

  it("tells tabs apart by bank, and by file where a bank has two statements of one period", () => {
    const queue = [
      done(stmt("ing-feb-a", "2024-02-01", { bank_name: "ING", file_name: "ing feb.pdf" })),
      done(stmt("ing-jan", "2024-01-01", { bank_name: "ING", file_name: "ing jan.pdf" })),
      done(stmt("rabo-jan", "2024-01-01", { bank_name: "Rabobank", file_name: "rabo.pdf" })),
      done(stmt("ing-feb-b", "2024-02-01", { bank_name: "ING", file_name: "ing feb (2).pdf" })),
      done(stmt("nameless", "2024-03-01", { bank_name: null, file_name: "scan.pdf" })),
      done(stmt("undated", null, { bank_name: null, file_name: "undated.pdf" })),
    ];
    expect(overviewEntries(queue).map((e) => [e.label, e.file])).toEqual([
      ["undated.pdf", "undated.pdf"],
      ["Jan 24 · ING", "ing jan.pdf"],
      ["Jan 24 · Rabobank", "rabo.pdf"],
      ["Feb 24 · ing feb.pdf", "ing feb.pdf"],
      ["Feb 24 · ing feb (2).pdf", "ing feb (2).pdf"],
      ["Mar 24", "scan.pdf"],
    ]);
  });

  it.each([
    ["pdf_scanned_ocr", "Scanned PDF (OCR)"],
    ["pdf_text", "Digital PDF"],
    ["csv", "CSV"],
    ["xls", "Excel"],
    ["qfx", "OFX/QFX"],
    ["mt940", "mt940"],
  ])("labels source format %s", (format, label) => expect(sourceFormatLabel(format)).toBe(label));

  it("takes the worst discrepancy for the integrity chip", () => {
    const v = (severities: string[], total_variance = "0.00", is_clean = severities.length === 0) => ({
      is_clean,
      discrepancy_count: severities.length,
      discrepancies: severities.map((severity) => ({ severity }) as never),
      opening_balance: "0",
      closing_balance_printed: "0",
      closing_balance_calculated: "0",
      total_variance,
    });
    expect(integrityChip(v(["warning", "critical"]))).toBe("Critical Discrepancies");
    expect(integrityChip(v(["warning"]))).toBe("Warnings Found");
    expect(integrityChip(v([]))).toBe("Verified 100%");
    // "Verified" only beside a variance of 0.00, whatever else the result says.
    expect(integrityChip(v([], "3.50", true))).toBe("Warnings Found");
    expect(integrityChip(v([], "0.00", false))).toBe("Warnings Found");
  });

  it("shows the chart only with an opening or closing balance", () => {
    expect(hasBalanceContext(stmt("z", null, { opening_balance: "0.00", closing_balance: "-0.00" }))).toBe(false);
    expect(hasBalanceContext(stmt("o", null, { closing_balance: "12.50" }))).toBe(true);
  });
});

const report = (extra: Partial<AuthenticityReport>): AuthenticityReport =>
  only<AuthenticityReport>({
    applicable: true,
    risk_band: "clean",
    risk_score: 0,
    findings: [],
    checks_run: [],
    analyzer_version: "1",
    ...extra,
  });
const finding = (
  severity: AuthenticityFinding["severity"],
  evidence: Record<string, unknown> = {},
): AuthenticityFinding => ({
  code: "X",
  title: `Finding ${severity}`,
  severity,
  detail: "d",
  evidence,
});

describe("authenticity panel", () => {
  it("shows an unknown band and an inapplicable report as not analysed", () => {
    expect(bandOf(report({ risk_band: "weird" as AuthenticityReport["risk_band"] }))).toBe("not_applicable");
    expect(bandOf(report({ applicable: false, risk_band: "high_risk" }))).toBe("not_applicable");
  });

  it("notes a declared signing date and hides findings when verified", () => {
    render(
      <AuthenticityPanel
        report={report({
          risk_band: "verified",
          findings: [finding("info")],
          signature: only<SignatureInfo>({
            present: true,
            status: "verified",
            signature_count: 1,
            signer_organization: "Example Bank N.V.",
            trust_anchor: "Test Root CA",
            signing_time: "2024-03-14T10:00:00Z",
            timestamped: false,
            issuer_chain: [],
            covers_whole_document: true,
            integrity_intact: true,
            detail: "Signed by Example Bank",
          }),
        })}
      />,
    );
    expect(screen.getByText("Cryptographically verified")).toBeTruthy();
    expect(screen.getByText("Example Bank N.V.")).toBeTruthy();
    expect(screen.getByText(/Signing date is declared by the issuer/)).toBeTruthy();
    expect(screen.queryByText("Finding info")).toBeNull();
    expect(screen.getByText(/Definitive result/)).toBeTruthy();
  });

  it("lists findings with the figures drawn in another font", () => {
    const lines = [
      { figure: "1.250,00", page: 1, font: "Arial", line: "Saldo 1.250,00" },
      { figure: "12,00", page: 2, font: "Arial", line: "12,00" },
    ];
    render(
      <AuthenticityPanel
        report={report({ risk_band: "review", findings: [finding("warning", { suspect_lines: lines })] })}
      />,
    );
    expect(screen.getByText("1 indicator found")).toBeTruthy();
    expect(screen.getByText("2 figures drawn in a mismatched font:")).toBeTruthy();
    expect(screen.getByText("— Saldo 1.250,00")).toBeTruthy();
    expect(screen.getAllByText(/ · p\.\d · Arial/)).toHaveLength(2);
    expect(screen.getByText(/indicators that warrant review/)).toBeTruthy();
  });
});

describe("a categorisation reply", () => {
  it("lands on the lines as they are now", () => {
    const t = (id: string, extra: Partial<Transaction> = {}): Transaction =>
      only<Transaction>({
        id,
        date: "2024-01-01",
        description: id,
        amount: "1.00",
        balance: "1.00",
        row_number: 1,
        ...extra,
      });
    // b was deleted while the request ran, and a's row number moved.
    const now = [t("a", { row_number: 7, balance_calculated: "9.00" }), t("c")];
    const replied = [t("a", { category: "Groceries", balance_calculated: "1.00" }), t("b", { category: "X" }), t("c")];
    const merged = mergeCategorised(now, replied);
    expect(merged.map((x) => [x.id, x.category ?? null, x.row_number, x.balance_calculated ?? null])).toEqual([
      ["a", "Groceries", 7, "9.00"],
      ["c", null, 1, null],
    ]);
  });
});

describe("continuity chart ticks", () => {
  it.each([
    [954.7, 1442.2, [800, 1000, 1200, 1400, 1600]],
    [0, 100, [0, 50, 100]],
    [-12.5, 37.25, [-20, 0, 20, 40]],
    [0.1, 0.35, [0.1, 0.2, 0.3, 0.4]],
    [250, 250, [249, 250, 251]],
  ])("covers %d..%d with round steps", (lo, hi, ticks) => {
    expect(roundTicks(lo, hi, 4)).toEqual(ticks);
  });
});
