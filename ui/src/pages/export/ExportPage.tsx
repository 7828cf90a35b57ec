import { useEffect, useState, type ReactNode } from "react";
import { ArrowLeft, FileSpreadsheet, FileText, ShieldCheck, Table2 } from "lucide-react";
import { useNavigateTo } from "../../app/navigation";
import * as api from "../../api";
import { CurrencyNotice, useCurrencyChoice } from "../shared/CurrencyNotice";
import { heldOrDetectedMissing } from "../missing/heldOrDetected";
import { missingForStatements } from "../missing/forStatements";
import { AnalysisNav, SettingsButton } from "../../app/AnalysisNav";
import { PageHeader } from "../../app/PageHeader";
import { useCaseStore } from "../../store/caseStore";
import { Alert, Button, Card } from "../../ui";
import {
  accountCorrected,
  accountTypesOf,
  filePrefix,
  filledVerifications,
  storeLanguage,
  storedLanguage,
  summaryLine,
  verificationsOf,
} from "./exportPlan";
import type { DialogFilter } from "../../lib/shellBridge";
import type { MissingStatementResult } from "../../api/types";
import { chooseSavePath, CSV_FILTER, EXCEL_FILTER, PDF_FILTER } from "./savePath";
import "./export.css";

export type ExportKey =
  | "forensicPdf"
  | "forensicXlsx"
  | "advisorPdf"
  | "advisorXlsx"
  | "expensesPdf"
  | "expensesXlsx"
  | "certificate"
  | "excel"
  | "csv";

type ExportState =
  | { status: "idle" }
  | { status: "exporting" }
  | { status: "done"; path: string }
  | { status: "error"; message: string };

const IDLE: ExportState = { status: "idle" };

interface Plan {
  suffix: string;
  filter: DialogFilter;
  send: (outputPath: string) => Promise<api.ExportReply>;
}

// Every export of the page, each with its own state, so several can run at
// once and one failure never hides another card's result.
function useExports() {
  const [states, setStates] = useState<Partial<Record<ExportKey, ExportState>>>({});
  const set = (key: ExportKey, state: ExportState) => setStates((s) => ({ ...s, [key]: state }));
  const run = async (key: ExportKey, defaultName: string, plan: Plan) => {
    let path: string | null;
    try {
      path = await chooseSavePath(defaultName, plan.filter);
    } catch (err) {
      set(key, { status: "error", message: err instanceof Error ? err.message : "Export failed" });
      return;
    }
    if (!path) return;
    set(key, { status: "exporting" });
    try {
      const reply = await plan.send(path);
      if (reply.success) set(key, { status: "done", path });
      else set(key, { status: "error", message: reply.error || "Export failed" });
    } catch (err) {
      set(key, { status: "error", message: (err instanceof Error && err.message) || "Export failed" });
    }
  };
  return { state: (k: ExportKey) => states[k] ?? IDLE, run };
}

function Outcome({ label, state }: { label: string; state: ExportState }) {
  if (state.status === "done")
    return (
      <p className="export-ok">
        ✓ {label ? `${label} saved to ` : "Saved to "}
        <span className="mono">{state.path}</span>
      </p>
    );
  if (state.status === "error")
    return <p className="export-error">{label ? `${label}: ${state.message}` : state.message}</p>;
  return null;
}

function ReportCard({
  icon,
  title,
  description,
  formats,
  pdf,
  excel,
  onPdf,
  onExcel,
  pdfOnlyMessage,
}: {
  icon: ReactNode;
  title: string;
  description: ReactNode;
  formats?: ReactNode;
  pdf: ExportState;
  excel?: ExportState;
  onPdf: () => void;
  onExcel?: () => void;
  pdfOnlyMessage?: boolean;
}) {
  return (
    <Card className="export-card" data-export={title}>
      <div className="export-card-head">
        <span className="export-icon" aria-hidden="true">
          {icon}
        </span>
        <h3 className="export-title">{title}</h3>
      </div>
      <p className="export-text">{description}</p>
      {formats && <p className="export-formats">{formats}</p>}
      {excel && <Outcome label="Excel" state={excel} />}
      <Outcome label={pdfOnlyMessage ? "" : "PDF"} state={pdf} />
      <div className="export-actions">
        <Button loading={pdf.status === "exporting"} onClick={onPdf}>
          {pdf.status === "exporting" ? "Generating…" : pdf.status === "done" ? "Save PDF again" : "Save as PDF"}
        </Button>
        {excel && onExcel && (
          <Button variant="secondary" loading={excel.status === "exporting"} onClick={onExcel}>
            {excel.status === "exporting"
              ? "Generating…"
              : excel.status === "done"
                ? "Save Excel again"
                : "Save as Excel"}
          </Button>
        )}
      </div>
    </Card>
  );
}

function RawCard({
  icon,
  title,
  description,
  label,
  state,
  onSave,
}: {
  icon: ReactNode;
  title: string;
  description: string;
  label: string;
  state: ExportState;
  onSave: () => void;
}) {
  return (
    <Card className="export-card" data-export={title}>
      <div className="export-card-head">
        <span className="export-icon" aria-hidden="true">
          {icon}
        </span>
        <h3 className="export-title">{title}</h3>
      </div>
      <p className="export-text">{description}</p>
      <Outcome label="" state={state} />
      <div className="export-actions">
        <Button variant="secondary" loading={state.status === "exporting"} onClick={onSave}>
          {state.status === "done" ? "Save again" : label}
        </Button>
      </div>
    </Card>
  );
}

export default function ExportPage() {
  const navigate = useNavigateTo();
  const allStatements = useCaseStore((s) => s.allStatements);
  // Every report sums what it is given, so each export covers one currency.
  const choice = useCurrencyChoice();
  const statements = choice.statements;
  const queue = useCaseStore((s) => s.fileQueue);
  const entity = useCaseStore((s) => s.activeEntity);
  const rejected = useCaseStore((s) => s.rejectedDocuments);
  const current = useCaseStore((s) => s.currentStatement);
  const ready = useCaseStore((s) => s.workspaceReady);
  const [language, setLanguage] = useState(storedLanguage);
  const { state, run } = useExports();

  useEffect(() => {
    if (ready && allStatements.length === 0) navigate("/", { replace: true });
  }, [ready, allStatements.length, navigate]);

  if (allStatements.length === 0) return null;

  const found = verificationsOf(statements, queue);
  const verifications = filledVerifications(statements, found);
  const accountTypes = accountTypesOf(entity, statements);
  const corrected = accountCorrected(entity, statements);
  const holder = entity?.holderName ?? null;
  const prefix =
    filePrefix(statements) + (choice.groups.length > 1 ? `_${(choice.group?.code ?? "").replace(/\W+/g, "_")}` : "");

  // The case's findings, narrowed to the statements these exports cover.
  const missing = async () => missingForStatements(await heldOrDetectedMissing(), allStatements, statements);
  const forensic = (outputPath: string, missingResult: MissingStatementResult): api.ForensicReportExport => ({
    statements,
    verifications,
    outputPath,
    scope: "generic",
    missingResult,
    accountTypes,
    // The case's name is no preparer: the report takes the preparer from the branding.
    preparedBy: null,
    language,
    rejectedDocuments: rejected,
  });
  const advisor = (outputPath: string, missingResult: MissingStatementResult): api.AdvisorReportExport => ({
    statements,
    verifications,
    outputPath,
    missingResult,
    accountTypes,
    holderName: holder,
    language,
  });
  const expenses = (outputPath: string): api.ExpensesReportExport => ({
    statements: corrected,
    verifications,
    outputPath,
    accountTypes,
    holderName: holder,
    language,
  });

  const plans: Record<ExportKey, Plan> = {
    forensicPdf: {
      suffix: "_forensic.pdf",
      filter: PDF_FILTER,
      send: async (p) => api.exportForensicReportPdf(forensic(p, await missing())),
    },
    forensicXlsx: {
      suffix: "_forensic.xlsx",
      filter: EXCEL_FILTER,
      send: async (p) => api.exportForensicReport(forensic(p, await missing())),
    },
    advisorPdf: {
      suffix: "_advisor.pdf",
      filter: PDF_FILTER,
      send: async (p) => api.exportAdvisorReportPdf(advisor(p, await missing())),
    },
    advisorXlsx: {
      suffix: "_advisor.xlsx",
      filter: EXCEL_FILTER,
      send: async (p) => api.exportAdvisorReport(advisor(p, await missing())),
    },
    expensesPdf: {
      suffix: "_expenses.pdf",
      filter: PDF_FILTER,
      send: (p) => api.exportExpensesReportPdf(expenses(p)),
    },
    expensesXlsx: {
      suffix: "_expenses.xlsx",
      filter: EXCEL_FILTER,
      send: (p) => api.exportExpensesReport(expenses(p)),
    },
    certificate: {
      suffix: "_integrity_certificate.pdf",
      filter: PDF_FILTER,
      send: (p) =>
        api.exportIntegrityCertificate({ statements: corrected, verifications: found, outputPath: p, language }),
    },
    excel: {
      suffix: "_kestrova.xlsx",
      filter: EXCEL_FILTER,
      send: async (p) =>
        api.exportExcel({
          statements,
          verifications: found,
          outputPath: p,
          missingResult: await missing(),
        }),
    },
    csv: {
      suffix: "_transactions.csv",
      filter: CSV_FILTER,
      send: async (p) => api.exportCsv({ statements, outputPath: p, missingResult: await missing() }),
    },
  };
  const start = (key: ExportKey) => () => void run(key, prefix + plans[key].suffix, plans[key]);

  const chooseLanguage = (value: string) => {
    setLanguage(value);
    storeLanguage(value);
  };

  return (
    <div className="page" data-testid="export-page">
      <PageHeader
        title="Export & Reports"
        left={
          <Button variant="ghost" size="sm" icon={<ArrowLeft size={16} />} onClick={() => navigate(-1)}>
            Back
          </Button>
        }
        right={
          <>
            <AnalysisNav />
            <SettingsButton />
          </>
        }
      />
      <main className="page-body export-page">
        <CurrencyNotice choice={choice} purpose="exports" />
        <p className="muted">
          {choice.groups.length > 1
            ? `All exports include every uploaded statement in ${choice.group?.code} (${summaryLine(statements)}).`
            : `All exports include every uploaded statement (${summaryLine(statements)}).`}{" "}
          Your data never leaves your computer.
        </p>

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
            onChange={(e) => chooseLanguage(e.target.value)}
          >
            {api.REPORT_LANGUAGES.map((l) => (
              <option key={l.value} value={l.value}>
                {l.label}
              </option>
            ))}
          </select>
        </Card>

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
                A clean breakdown of all spending and trends, <strong>grouped per bank account</strong>: totals,
                spending by category, monthly trend (expenses vs income) and a category-by-month matrix — both
                full-period and month-by-month views.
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

        {current && (
          <Alert variant="info">
            SHA-256 hashes of all source PDFs are embedded in exports to establish forensic chain of custody (e.g.{" "}
            <span className="mono">{current.file_hash.slice(0, 16)}…</span>).
          </Alert>
        )}
      </main>
    </div>
  );
}
