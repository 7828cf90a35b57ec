// The export page's sections: the report language, the professional reports
// and the raw data exports.
import { FileSpreadsheet, FileText, ShieldCheck, Table2 } from "lucide-react";
import { REPORT_LANGUAGES } from "../../api";
import { Card } from "../../ui";
import { RawCard, ReportCard } from "./ExportCards";
import type { ExportKey, ExportState } from "./useExports";

interface Exports {
  state: (key: ExportKey) => ExportState;
  start: (key: ExportKey) => () => void;
}

export function ReportLanguage({ language, onChoose }: { language: string; onChoose: (value: string) => void }) {
  return (
    <Card className="export-language">
      <div>
        <label className="field-label" htmlFor="report-language">
          Report language
        </label>
        <p className="field-help">
          Applies to all professional reports (Excel &amp; PDF) and the Integrity Certificate. Your selection is
          remembered for next time.
        </p>
      </div>
      <select
        id="report-language"
        className="input export-select"
        value={language}
        onChange={(e) => onChoose(e.target.value)}
      >
        {REPORT_LANGUAGES.map((l) => (
          <option key={l.value} value={l.value}>
            {l.label}
          </option>
        ))}
      </select>
    </Card>
  );
}

export function ProfessionalReports({ state, start }: Exports) {
  return (
    <>
      <h2 className="title-sm export-section">Professional reports</h2>
      <div className="export-grid">
        <ReportCard
          icon={<ShieldCheck size={20} />}
          title="Forensic Analysis Report"
          description="Court-ready report suitable for divorce proceedings, fraud investigations, creditor-evasion cases, and any other legal or regulatory context. Includes: cover · executive summary with hidden-assets breakdown · methodology & chain of custody · verification anomalies · missing gaps (Patterns A/B/C) · asset concealment indicators · high-risk transactions · top counterparties grouped by IBAN · monthly cash flow · category breakdown · conclusions & recommendations · full transaction register. Every figure is traceable to a row in the data — no model-generated text."
          formats={
            <>
              <strong>Excel (.xlsx)</strong> — 16-sheet workbook with raw data and charts. <strong>PDF</strong> —
              condensed ~7-page presentation edition.
            </>
          }
          pdf={state("forensicPdf")}
          excel={state("forensicXlsx")}
          onPdf={start("forensicPdf")}
          onExcel={start("forensicXlsx")}
        />
        <ReportCard
          icon={<FileText size={20} />}
          title="Personal Financial Advisor Report"
          description="Friendly report covering: your money at a glance · income analysis · expense breakdown · recurring commitments (subscription audit) · spending hotspots · monthly cash flow · savings opportunities · 12-month forecast scenarios · prioritised action plan · glossary. Every recommendation is calculated from your actual numbers."
          formats={
            <>
              <strong>Excel (.xlsx)</strong> — 11-sheet workbook with raw data and charts. <strong>PDF</strong> —
              condensed ~5-page presentation edition.
            </>
          }
          pdf={state("advisorPdf")}
          excel={state("advisorXlsx")}
          onPdf={start("advisorPdf")}
          onExcel={start("advisorXlsx")}
        />
        <ReportCard
          icon={<Table2 size={20} />}
          title="Expenses Report"
          description={
            <>
              A clean breakdown of all spending and trends, <strong>grouped per bank account</strong>: totals, spending
              by category, monthly trend (expenses vs income) and a category-by-month matrix — both full-period and
              month-by-month views.
            </>
          }
          formats={
            <>
              <strong>Excel (.xlsx)</strong> — overview + one sheet per account with charts. <strong>PDF</strong> —
              presentation edition.
            </>
          }
          pdf={state("expensesPdf")}
          excel={state("expensesXlsx")}
          onPdf={start("expensesPdf")}
          onExcel={start("expensesXlsx")}
        />
        <ReportCard
          icon={<ShieldCheck size={20} />}
          title="Statement Integrity Certificate"
          description={
            <>
              One attachable page per statement summarising every integrity check:
              <strong>
                {" "}
                ledger reconciliation, capture verification, digital signature (PAdES), tampering indicators, Benford
                first-digit test
              </strong>{" "}
              and the round-amount rate — with the file&apos;s SHA-256 fingerprint and an overall verdict. Designed to
              be attached to a case file.
            </>
          }
          pdf={state("certificate")}
          onPdf={start("certificate")}
          pdfOnlyMessage
        />
      </div>
    </>
  );
}

export function RawExports({ state, start }: Exports) {
  return (
    <>
      <h2 className="title-sm export-section">Raw data exports</h2>
      <div className="export-grid">
        <RawCard
          icon={<FileSpreadsheet size={20} />}
          title="Excel Workbook (.xlsx)"
          description="7 sheets: Summary, All Transactions, Flagged Only, Category Summary, Anomaly Report, Audit Trail, Missing Months. Colour-coded, auto-filtered."
          label="Save Excel"
          state={state("excel")}
          onSave={start("excel")}
        />
        <RawCard
          icon={<Table2 size={20} />}
          title="CSV Spreadsheet (.csv)"
          description="Plain UTF-8 CSV with summary header, all transactions, audit trail, and missing months."
          label="Save CSV"
          state={state("csv")}
          onSave={start("csv")}
        />
      </div>
    </>
  );
}
