import { Card } from "../../ui";
import { categoryTotalsMatch, cents, type PeriodReport } from "./reportModel";

type Money = (cents: number) => string;

// The most characters a headline figure shows at full size in a card a quarter of the page wide at
// 1280 px ("€ 755,126.01"): when one is longer the four are drawn smaller, alike, so no currency
// stands alone on a line above its amount.
const FULL_SIZE_FIGURE_CHARS = 12;

function Figure({
  label,
  figure,
  tone = "",
  value,
  small,
}: {
  label: string;
  figure: string;
  tone?: string;
  value: string;
  small: boolean;
}) {
  const classes = ["figure-value", tone, small ? "figure-value-long" : ""];
  return (
    <Card className="figure" padded={false}>
      <span className="figure-label">{label}</span>
      <span className={classes.filter(Boolean).join(" ")} data-figure={figure}>
        {value}
      </span>
    </Card>
  );
}

// The period's four headline figures.
export function ReportFigures({ report, money }: { report: PeriodReport; money: Money }) {
  const net = cents(report.net_flow);
  const values = {
    income: money(cents(report.total_credit)),
    expenses: money(cents(report.total_debit)),
    net: `${net >= 0 ? "+" : "-"}${money(net)}`,
    flagged: String(report.flagged_count),
  };
  const small = Object.values(values).some((v) => v.length > FULL_SIZE_FIGURE_CHARS);
  return (
    <div className="figures" data-testid="report-figures">
      <Figure label="Total income" figure="income" value={values.income} small={small} />
      <Figure label="Total expenses" figure="expenses" value={values.expenses} small={small} />
      <Figure
        label="Net flow"
        figure="net"
        tone={net >= 0 ? "success-text" : "danger-text"}
        value={values.net}
        small={small}
      />
      <Figure label="Flagged" figure="flagged" value={values.flagged} small={small} />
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
