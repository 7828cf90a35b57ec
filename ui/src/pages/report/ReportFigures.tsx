import type { ReactNode } from "react";
import { Card } from "../../ui";
import { categoryTotalsMatch, cents, type PeriodReport } from "./reportModel";

type Money = (cents: number) => string;

function Figure({
  label,
  figure,
  tone = "",
  children,
}: {
  label: string;
  figure: string;
  tone?: string;
  children: ReactNode;
}) {
  return (
    <Card className="figure" padded={false}>
      <span className="figure-label">{label}</span>
      <span className={tone ? `figure-value ${tone}` : "figure-value"} data-figure={figure}>
        {children}
      </span>
    </Card>
  );
}

// The period's four headline figures.
export function ReportFigures({ report, money }: { report: PeriodReport; money: Money }) {
  const net = cents(report.net_flow);
  return (
    <div className="figures" data-testid="report-figures">
      <Figure label="Total income" figure="income">
        {money(cents(report.total_credit))}
      </Figure>
      <Figure label="Total expenses" figure="expenses">
        {money(cents(report.total_debit))}
      </Figure>
      <Figure label="Net flow" figure="net" tone={net >= 0 ? "success-text" : "danger-text"}>
        {net >= 0 ? "+" : "-"}
        {money(net)}
      </Figure>
      <Figure label="Flagged" figure="flagged">
        {report.flagged_count}
      </Figure>
    </div>
  );
}

// The balances, dates and counts the figures rest on.
export function ReportFacts({ report, money }: { report: PeriodReport; money: Money }) {
  return (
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
  );
}
