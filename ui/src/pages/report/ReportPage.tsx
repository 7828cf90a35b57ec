import { Fragment, type ReactNode, startTransition, useCallback, useDeferredValue, useEffect, useState } from "react";
import { ArrowLeft, ChevronDown, ChevronRight, FileSpreadsheet, Plus, Trash2 } from "lucide-react";
import { useNavigateTo } from "../../app/navigation";
import * as api from "../../api";
import type { Statement } from "../../api/types";
import { CurrencyNotice, useCurrencyChoice } from "../shared/CurrencyNotice";
import { AnalysisNav, SettingsButton } from "../../app/AnalysisNav";
import { PageHeader } from "../../app/PageHeader";
import { centsToText, formatMoney } from "../../lib/money";
import { useCaseStore } from "../../store/caseStore";
import { Alert, Button, Card, IconButton, Spinner } from "../../ui";
import { chooseSavePath } from "../export/savePath";
import { missingForStatements } from "../missing/forStatements";
import { heldOrDetectedMissing } from "../missing/heldOrDetected";
import { CustomReportDialog, type SubcategoryLabels } from "./CustomReportDialog";
import { keepLast } from "../../lib/keepLast";
import { MonthlyCharts } from "./MonthlyCharts";
import { PeriodInsights } from "./PeriodInsights";
import {
  categoryTotalsMatch,
  cents,
  customExport,
  customTotal,
  fileLabel,
  FULL_PERIOD,
  loadCustomReports,
  missingGroups,
  monthHeads,
  monthlyExport,
  monthlyMatrix,
  monthPeriod,
  saveCustomReports,
  spendingExport,
  spendingRows,
  twoColumns,
  type Available,
  type CustomReport,
  type Period,
  type PeriodReport,
  periodTitle,
} from "./reportModel";
import { monthName, shortMonth } from "../../lib/period";
import "./report.css";

const EXCEL = { name: "Excel", extensions: ["xlsx"] };
// The matrix of a report's months, worked out again only for another report.
const matrixOf = keepLast(monthlyMatrix);

function loadPeriod(statements: Statement[], p: Period): Promise<PeriodReport> {
  if (p.mode === "month") return api.monthlyReport(statements, p.year, p.month);
  if (p.mode === "year") return api.yearlyReport(statements, p.year);
  return api.fullReport(statements);
}

export default function ReportPage() {
  const navigate = useNavigateTo();
  const allStatements = useCaseStore((s) => s.allStatements);
  // The report covers one currency at a time: its totals are sums.
  const choice = useCurrencyChoice();
  const { statements, currency } = choice;
  const current = useCaseStore((s) => s.currentStatement);
  const verification = useCaseStore((s) => s.verificationResult);
  const missingResult = useCaseStore((s) => s.missingResult);
  const ready = useCaseStore((s) => s.workspaceReady);

  const [available, setAvailable] = useState<Available | null>(null);
  const [period, setPeriod] = useState<Period>(FULL_PERIOD);
  const [report, setReport] = useState<PeriodReport | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [custom, setCustom] = useState<CustomReport[]>(loadCustomReports);
  const [labels, setLabels] = useState<SubcategoryLabels | null>(null);
  const [adding, setAdding] = useState(false);

  useEffect(() => {
    if (ready && allStatements.length === 0) navigate("/", { replace: true });
  }, [ready, allStatements.length, navigate]);

  const show = useCallback(
    async (p: Period) => {
      setPeriod(p);
      setLoading(true);
      setError(null);
      try {
        const next = await loadPeriod(statements, p);
        // Drawn in slices, the report and the end of its loading together: over years of
        // months the page is a long one.
        startTransition(() => {
          setReport(next);
          setLoading(false);
        });
      } catch (err) {
        setReport(null);
        setError((err instanceof Error && err.message) || "Failed to load report");
        setLoading(false);
      }
    },
    [statements],
  );

  // Once per set of statements: the periods, then the full period.
  useEffect(() => {
    if (statements.length === 0) return;
    let live = true;
    api.availableReports(statements).then(
      (a) => {
        if (!live) return;
        setAvailable(a);
        void show(FULL_PERIOD);
      },
      (err) => console.error("Failed to load report periods:", err),
    );
    return () => {
      live = false;
    };
  }, [statements, show]);

  useEffect(() => {
    if (allStatements.length === 0 || useCaseStore.getState().missingResult) return;
    api.detectMissing(allStatements).then(
      (r) => useCaseStore.getState().setMissingResult(r),
      (err) => console.error("Missing-statement detection failed:", err),
    );
  }, [allStatements]);

  useEffect(() => {
    api.getTaxonomy().then(
      (t) => {
        const map: SubcategoryLabels = { categories: [], labels: {} };
        for (const c of (t.categories as {
          key: string;
          label: string;
          subcategories: { key: string; label: string }[];
        }[]) ?? []) {
          map.categories.push({ key: c.key, label: c.label, subs: c.subcategories.map((s) => `${c.key} / ${s.key}`) });
          for (const s of c.subcategories) map.labels[`${c.key} / ${s.key}`] = s.label;
        }
        setLabels(map);
      },
      () => setLabels({ categories: [], labels: {} }),
    );
  }, []);

  const changeCustom = (next: CustomReport[]) => {
    setCustom(next);
    saveCustomReports(next);
  };

  const money = (c: number) => formatMoney(centsToText(Math.abs(c)), currency);

  const exportTable = async (defaultName: string, title: string, headers: string[], rows: unknown[][]) => {
    if (!report || !current || !verification) return;
    const path = await chooseSavePath(defaultName, EXCEL);
    if (!path) return;
    try {
      const reply = await api.exportReport({
        statement: current,
        verification,
        title,
        headers,
        rows,
        outputPath: path,
        // Only the findings of the currency this report covers, as on the Export page.
        missingResult: missingForStatements(await heldOrDetectedMissing(), allStatements, statements),
      });
      if (!reply.success) throw new Error(reply.error || "Export failed");
      window.alert("Export successful!");
    } catch (err) {
      setError((err instanceof Error && err.message) || "Export failed");
    }
  };

  const label = period.label;
  const months = report?.monthly_breakdown ?? [];

  if (allStatements.length === 0) return null;

  return (
    <div className="page" data-testid="report-page">
      <PageHeader
        title={
          <span className="report-title">
            Full Period Report
            {report && (
              <span className="muted report-subtitle">
                {[report.account_holder, periodTitle(period, report)].filter(Boolean).join(" · ")}
              </span>
            )}
          </span>
        }
        left={
          <Button variant="ghost" size="sm" icon={<ArrowLeft size={16} />} onClick={() => navigate("/transactions")}>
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
      <div className="report-layout">
        <nav className="report-sidebar" aria-label="Period">
          <div className="report-sidebar-list">
            <h2 className="report-sidebar-title">Period</h2>
            <button
              type="button"
              className={period.mode === "full" ? "period-item period-active" : "period-item"}
              onClick={() => void show(FULL_PERIOD)}
            >
              Full period
            </button>
            {available?.years.map((y) => (
              <Fragment key={y}>
                <button
                  type="button"
                  className={period.mode === "year" && period.year === y ? "period-item period-active" : "period-item"}
                  onClick={() => void show({ mode: "year", year: y, label: String(y) })}
                >
                  {y}
                </button>
                {(available.months_by_year[String(y)] ?? []).map((m) => (
                  <button
                    key={m.month}
                    type="button"
                    className={
                      period.mode === "month" && period.year === y && period.month === m.month
                        ? "period-item period-month period-active"
                        : "period-item period-month"
                    }
                    onClick={() => void show(monthPeriod(y, m.month))}
                  >
                    {monthName(m.month)}
                  </button>
                ))}
              </Fragment>
            ))}
          </div>
        </nav>
        <main className="page-body report-body">
          <CurrencyNotice choice={choice} />
          {loading ? (
            <div className="page-center">
              <Spinner size="lg" />
              <p className="muted">Building report…</p>
            </div>
          ) : error ? (
            <Alert variant="error">{error}</Alert>
          ) : !report ? (
            <p className="muted">Select a period from the sidebar to view the report.</p>
          ) : (
            <ReportBody
              report={report}
              money={money}
              missing={
                period.mode === "full" && missingResult
                  ? missingForStatements(missingResult, allStatements, statements).missing_months
                  : []
              }
              custom={custom}
              labels={labels}
              onAddCustom={() => setAdding(true)}
              onDeleteCustom={(name) => changeCustom(custom.filter((r) => r.name !== name))}
              insights={
                <PeriodInsights
                  statements={statements}
                  periodStart={report.period_start}
                  periodEnd={report.period_end}
                  currency={currency}
                />
              }
              charts={<MonthlyCharts months={months} currency={currency} />}
              onExportSpending={() =>
                void exportTable(
                  `Spending_by_Category_${fileLabel(label)}.xlsx`,
                  `Spending by Category - ${label}`,
                  ["Category", "Subcategory", "Amount", "Share"],
                  spendingExport(report),
                )
              }
              onExportMonthly={() => {
                const t = monthlyExport(months);
                void exportTable(
                  `Monthly_Spending_${fileLabel(label)}.xlsx`,
                  `Monthly Spending - ${label}`,
                  t.headers,
                  t.rows,
                );
              }}
              onExportCustom={() =>
                void exportTable(
                  `Custom_Category_Reports_${fileLabel(label)}.xlsx`,
                  `Custom Category Reports - ${label}`,
                  ["Custom Report Name", "Categories Included", "Total Amount"],
                  customExport(custom, report.subcategory_totals),
                )
              }
            />
          )}
        </main>
      </div>
      <CustomReportDialog
        open={adding}
        labels={labels}
        subTotals={report?.subcategory_totals ?? {}}
        money={money}
        onClose={() => setAdding(false)}
        onCreate={(r) => {
          changeCustom([...custom, r]);
          setAdding(false);
        }}
      />
    </div>
  );
}

function ExportButton({ onClick }: { onClick: () => void }) {
  return (
    <Button
      variant="secondary"
      size="sm"
      icon={<FileSpreadsheet size={14} />}
      title="Export this table to Excel"
      onClick={onClick}
    >
      Export Excel
    </Button>
  );
}

function ReportBody({
  report,
  money,
  missing,
  custom,
  labels,
  onAddCustom,
  onDeleteCustom,
  insights,
  charts,
  onExportSpending,
  onExportMonthly,
  onExportCustom,
}: {
  report: PeriodReport;
  money: (cents: number) => string;
  missing: { bank_name?: string | null; account_number?: string | null; year: number; month: number }[];
  custom: CustomReport[];
  labels: SubcategoryLabels | null;
  onAddCustom: () => void;
  onDeleteCustom: (name: string) => void;
  insights: ReactNode;
  charts: ReactNode;
  onExportSpending: () => void;
  onExportMonthly: () => void;
  onExportCustom: () => void;
}) {
  const [open, setOpen] = useState<Record<string, boolean>>({});
  // The sections under the figures and charts follow in a second drawing: over years of
  // months, one drawing of the whole page keeps the window busy for half a second.
  const rest = useDeferredValue(true, false);
  const toggle = (k: string) => setOpen((o) => ({ ...o, [k]: !o[k] }));
  const net = cents(report.net_flow);
  const months = report.monthly_breakdown ?? [];
  const spending = spendingRows(report);
  const matrix = rest ? matrixOf(months) : null;
  const heads = monthHeads(months);
  const groups = missingGroups(missing);
  const [left, right] = twoColumns(custom);
  const pct = (share: number) => `${Math.round(share * 100)}%`;

  const customCard = (r: CustomReport, i: number) => {
    const lines = r.subcats
      .map((k) => [k, Math.abs(cents(report.subcategory_totals?.[k]))] as const)
      .filter(([, a]) => a !== 0);
    return (
      <Card key={`${r.name}-${i}`} className="custom-card" data-custom-report={r.name}>
        <div className="row gap-sm custom-card-head">
          <strong className="grow">{r.name}</strong>
          <IconButton label="Delete custom report" variant="danger" onClick={() => onDeleteCustom(r.name)}>
            <Trash2 size={14} />
          </IconButton>
        </div>
        {lines.map(([k, a]) => (
          <div key={k} className="custom-line">
            <span>{labels?.labels[k] ?? k.split(" / ").slice(1).join(" / ")}</span>
            <span className="report-num">{money(a)}</span>
          </div>
        ))}
        <div className="custom-line custom-total">
          <span>Total</span>
          <span className="report-num">{money(customTotal(r, report.subcategory_totals))}</span>
        </div>
      </Card>
    );
  };

  return (
    <div className="report-sections">
      {groups.length > 0 && (
        <Alert variant="warning" title="Missing Statements Detected">
          <p>The overall reporting period contains gaps. The following months are missing statements:</p>
          {groups.map((g) => (
            <p key={g.name}>
              <strong>{g.name}</strong>: {g.months.map((m) => `${shortMonth(m.month)} ${m.year}`).join(", ")}
            </p>
          ))}
        </Alert>
      )}

      <div className="figures" data-testid="report-figures">
        <Card className="figure" padded={false}>
          <span className="figure-label">Total income</span>
          <span className="figure-value" data-figure="income">
            {money(cents(report.total_credit))}
          </span>
        </Card>
        <Card className="figure" padded={false}>
          <span className="figure-label">Total expenses</span>
          <span className="figure-value" data-figure="expenses">
            {money(cents(report.total_debit))}
          </span>
        </Card>
        <Card className="figure" padded={false}>
          <span className="figure-label">Net flow</span>
          <span className={net >= 0 ? "figure-value success-text" : "figure-value danger-text"} data-figure="net">
            {net >= 0 ? "+" : "-"}
            {money(net)}
          </span>
        </Card>
        <Card className="figure" padded={false}>
          <span className="figure-label">Flagged</span>
          <span className="figure-value" data-figure="flagged">
            {report.flagged_count}
          </span>
        </Card>
      </div>

      <Card className="report-facts">
        <div className="fact">
          <span className="figure-label">Opening balance</span>
          <strong data-figure="opening">{money(cents(report.opening_balance))}</strong>
        </div>
        <div className="fact">
          <span className="figure-label">Closing balance</span>
          <strong data-figure="closing">{money(cents(report.closing_balance))}</strong>
        </div>
        <div className="fact">
          <span className="figure-label">Period</span>
          <strong>
            {report.period_start} – {report.period_end}
          </strong>
        </div>
        <div className="fact">
          <span className="figure-label">Transactions</span>
          <strong data-figure="transactions">{report.transaction_count}</strong>
        </div>
        <div className="fact">
          <span className="figure-label">Source files</span>
          <strong>{report.source_files.length}</strong>
        </div>
        {categoryTotalsMatch(report) && (
          <div className="fact">
            <span className="figure-label">Category totals</span>
            <strong className="success-text">✓ match total expenses</strong>
          </div>
        )}
      </Card>

      {months.length > 1 && charts}

      {rest && (
        <>
          {insights}

          {spending.rows.length + (spending.uncategorised ? 1 : 0) > 0 && (
            <Card title="Spending by category" actions={<ExportButton onClick={onExportSpending} />}>
              <div className="spend-list">
                {spending.rows.map((r) => (
                  <Fragment key={r.category}>
                    <div className="spend-row" data-category={r.category}>
                      <button
                        type="button"
                        className="link-btn spend-name"
                        disabled={r.subcategories.length === 0}
                        aria-expanded={r.subcategories.length ? !!open[r.category] : undefined}
                        onClick={() => toggle(r.category)}
                      >
                        {r.subcategories.length > 0 &&
                          (open[r.category] ? <ChevronDown size={14} /> : <ChevronRight size={14} />)}
                        {r.category}
                      </button>
                      <span className="spend-bar" aria-hidden="true">
                        <span style={{ width: `${Math.min(100, r.share * 100)}%` }} />
                      </span>
                      <span className="report-num spend-share">{pct(r.share)}</span>
                      <span className="report-num spend-amount">{money(r.amount)}</span>
                    </div>
                    {open[r.category] &&
                      r.subcategories.map(([sub, a]) => (
                        <div key={sub} className="spend-row spend-sub">
                          <span className="spend-name">{sub}</span>
                          <span />
                          <span />
                          <span className="report-num spend-amount">{money(a)}</span>
                        </div>
                      ))}
                  </Fragment>
                ))}
                {spending.uncategorised && (
                  <div className="spend-row" data-category="Uncategorised">
                    <span className="spend-name muted">Uncategorised</span>
                    <span className="spend-bar" aria-hidden="true">
                      <span style={{ width: `${Math.min(100, spending.uncategorised.share * 100)}%` }} />
                    </span>
                    <span className="report-num spend-share">{pct(spending.uncategorised.share)}</span>
                    <span className="report-num spend-amount">{money(spending.uncategorised.amount)}</span>
                  </div>
                )}
                <div className="spend-row spend-total">
                  <span className="spend-name">Total expenses</span>
                  <span />
                  <span className="report-num spend-share">100%</span>
                  <span className="report-num spend-amount">{money(spending.total)}</span>
                </div>
              </div>
            </Card>
          )}

          {months.length > 1 && matrix && (
            <Card title="Monthly spending by category" actions={<ExportButton onClick={onExportMonthly} />}>
              <p className="muted small">Breakdown per category across each month.</p>
              <div className="table-wrap">
                <table className="table matrix" data-testid="monthly-matrix">
                  <thead>
                    <tr>
                      <th>Category</th>
                      {heads.map((h, i) => (
                        <th key={i} className="report-num">
                          {h}
                        </th>
                      ))}
                      <th className="report-num">Total</th>
                    </tr>
                  </thead>
                  <tbody>
                    {matrix.rows.map((r) => (
                      <Fragment key={r.category}>
                        <tr>
                          <td>
                            <button
                              type="button"
                              className="link-btn"
                              disabled={r.subcategories.length === 0}
                              onClick={() => toggle(`m:${r.category}`)}
                            >
                              {r.subcategories.length > 0 &&
                                (open[`m:${r.category}`] ? <ChevronDown size={14} /> : <ChevronRight size={14} />)}
                              {r.category}
                            </button>
                          </td>
                          {r.months.map((v, i) => (
                            <td key={i} className="report-num">
                              {v === 0 ? "—" : money(v)}
                            </td>
                          ))}
                          <td className="report-num">
                            <strong>{money(r.total)}</strong>
                          </td>
                        </tr>
                        {open[`m:${r.category}`] &&
                          r.subcategories.map((s) => (
                            <tr key={s.name} className="matrix-sub">
                              <td>{s.name}</td>
                              {s.months.map((v, i) => (
                                <td key={i} className="report-num">
                                  {v === 0 ? "—" : money(v)}
                                </td>
                              ))}
                              <td className="report-num">{money(s.total)}</td>
                            </tr>
                          ))}
                      </Fragment>
                    ))}
                    <tr className="matrix-total">
                      <td>Total</td>
                      {matrix.totals.map((v, i) => (
                        <td key={i} className="report-num">
                          {v === 0 ? "—" : money(v)}
                        </td>
                      ))}
                      <td className="report-num">{money(matrix.grand)}</td>
                    </tr>
                  </tbody>
                </table>
              </div>
            </Card>
          )}

          <Card
            title="Custom reports"
            actions={
              <div className="row gap-sm">
                {custom.length > 0 && <ExportButton onClick={onExportCustom} />}
                <Button size="sm" icon={<Plus size={14} />} onClick={onAddCustom}>
                  Add your category report
                </Button>
              </div>
            }
          >
            {custom.length === 0 ? (
              <p className="muted">No custom reports created yet.</p>
            ) : (
              <div className="custom-columns">
                <div className="stack gap-md">{left.map(customCard)}</div>
                <div className="stack gap-md">{right.map(customCard)}</div>
              </div>
            )}
          </Card>

          <Card title="Source files">
            <ul className="source-files">
              {report.source_files.map((f, i) => (
                <li key={`${f}-${i}`} className="mono small">
                  {f}
                </li>
              ))}
            </ul>
          </Card>
        </>
      )}
    </div>
  );
}
