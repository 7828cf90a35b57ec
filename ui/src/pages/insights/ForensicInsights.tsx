import { memo, useMemo } from "react";
import { Activity } from "lucide-react";
import {
  Bar,
  CartesianGrid,
  ComposedChart,
  Legend,
  Line,
  LineChart,
  ResponsiveContainer,
  Tooltip,
  XAxis,
  YAxis,
} from "recharts";
import type { Statement } from "../../api/types";
import { noGridLines, spacedLabels } from "../../lib/chartAxes";
import { formatMoney, type CurrencyDisplay } from "../../lib/money";
import { DrawnInTurn, Spinner } from "../../ui";
import type { BenfordVerdict, Insights } from "./stats";
import { useInsights } from "./useInsights";
import "./insights.css";
import { asText } from "../../lib/words";

const LINE_COLOURS = ["#1E3A5F", "#2C7A7B", "#C05621", "#6B46C1"];
const RECURRING_SHOWN = 8;

const VERDICTS: Record<BenfordVerdict, { text: string; tone: string }> = {
  close: { text: "Conforms to Benford", tone: "green" },
  acceptable: { text: "Acceptable conformity", tone: "lime" },
  marginal: { text: "Marginal — worth a look", tone: "amber" },
  nonconform: { text: "Deviates — review", tone: "red" },
  insufficient: { text: "Too few transactions for a verdict", tone: "grey" },
};

function money(value: number, currency: CurrencyDisplay): string {
  return formatMoney(value, currency);
}

// Axis ticks are whole amounts; cents would only crowd them.
function axisMoney(value: number, currency: CurrencyDisplay): string {
  return formatMoney(Math.round(value), currency, { places: 0 });
}

// The balance timeline labels (and rules) every so many days: a label with its gap takes about
// 110 px and the chart is about 900 px wide in the smallest window. Given the dates, the chart
// does not measure the label of each of a case's thousand days to choose them itself.
const DATE_LABELS = 8;

export function labelledDates(data: Record<string, string | number>[]): string[] {
  return spacedLabels(data, DATE_LABELS).map((d) => String(d.date ?? ""));
}

function yearMonth(date: string): string {
  return date.slice(0, 7);
}

export interface ForensicInsightsProps {
  statements: Statement[];
  periodStart: string | null;
  periodEnd: string | null;
  currencyConfig: CurrencyDisplay;
}

// The statistical evidence of a period, computed from the statements on screen.
export function ForensicInsights({ statements, periodStart, periodEnd, currencyConfig }: ForensicInsightsProps) {
  const insights = useInsights(statements, periodStart, periodEnd);
  if (!insights) {
    return (
      <section className="fi-panel" aria-label="Forensic insights" aria-busy="true">
        <header className="fi-header">
          <Activity size={18} aria-hidden="true" />
          <h2 className="fi-title">Forensic insights</h2>
          <Spinner size="sm" />
        </header>
      </section>
    );
  }
  return <InsightsPanel insights={insights} currencyConfig={currencyConfig} />;
}

// Drawn again only for other insights or another currency: its charts measure their labels.
const InsightsPanel = memo(function InsightsPanel({
  insights,
  currencyConfig,
}: {
  insights: Insights;
  currencyConfig: CurrencyDisplay;
}) {
  const { count, digits, streams, parties, timeline } = insights;
  const dateTicks = useMemo(() => labelledDates(timeline.data), [timeline]);
  if (count === 0) return null;
  const verdict = VERDICTS[digits.verdict];
  return (
    <section className="fi-panel" aria-label="Forensic insights">
      <header className="fi-header">
        <Activity size={18} aria-hidden="true" />
        <h2 className="fi-title">Forensic insights</h2>
        <span className="fi-note">computed locally from {count} transactions</span>
      </header>

      {timeline.accounts.length > 0 && (
        <div className="card card-padded fi-card">
          <div className="fi-card-head">
            <h3 className="fi-card-title">Balance timeline</h3>
            {timeline.low && (
              <span className="small">
                Lowest:{" "}
                <strong className={timeline.low.value < 0 ? "danger-text" : undefined}>
                  {money(timeline.low.value, currencyConfig)}
                </strong>{" "}
                ({timeline.low.account}, {timeline.low.date})
              </span>
            )}
            <span className="small">
              Days at/below zero:{" "}
              <strong className={timeline.zeroDays > 0 ? "danger-text" : undefined}>{timeline.zeroDays}</strong>
            </span>
          </div>
          <DrawnInTurn height={190}>
            <ResponsiveContainer width="100%" height={190}>
              <LineChart
                data={timeline.data}
                margin={{ top: 8, right: 12, bottom: 0, left: 8 }}
                aria-label="Balance timeline chart"
              >
                <CartesianGrid strokeDasharray="3 3" stroke="#e2e8f0" verticalValues={dateTicks} />
                <XAxis dataKey="date" ticks={dateTicks} interval={0} tick={{ fontSize: 11 }} />
                <YAxis
                  tick={{ fontSize: 11 }}
                  width={84}
                  interval={0}
                  tickFormatter={(v: number) => axisMoney(v, currencyConfig)}
                />
                <Tooltip formatter={(v) => money(Number(v), currencyConfig)} />
                {timeline.accounts.length > 1 && <Legend />}
                {timeline.accounts.map((a, i) => (
                  <Line
                    key={a}
                    type="monotone"
                    dataKey={a}
                    stroke={LINE_COLOURS[i % LINE_COLOURS.length]}
                    dot={false}
                    connectNulls
                    isAnimationActive={false}
                  />
                ))}
              </LineChart>
            </ResponsiveContainer>
          </DrawnInTurn>
        </div>
      )}

      <div className="fi-grid">
        <div className="card card-padded fi-card">
          <div className="fi-card-head">
            <h3 className="fi-card-title">Benford&apos;s Law — first digits</h3>
            <span className={`fi-verdict fi-verdict-${verdict.tone}`}>{verdict.text}</span>
          </div>
          <p className="small muted fi-text">
            Genuine transaction amounts follow Benford&apos;s distribution; fabricated figures usually don&apos;t. Bars
            = this statement set ({digits.n} amounts), line = expected.
          </p>
          <DrawnInTurn height={170}>
            <ResponsiveContainer width="100%" height={170}>
              <ComposedChart
                data={digits.rows}
                margin={{ top: 8, right: 8, bottom: 0, left: -16 }}
                aria-label="First digits against Benford's law chart"
              >
                <CartesianGrid
                  strokeDasharray="3 3"
                  stroke="#e2e8f0"
                  vertical={false}
                  verticalCoordinatesGenerator={noGridLines}
                />
                <XAxis dataKey="digit" tick={{ fontSize: 11 }} />
                <YAxis tick={{ fontSize: 11 }} unit="%" interval={0} />
                <Tooltip formatter={(v) => `${asText(v)}%`} />
                <Bar dataKey="actual" name="Actual" fill="#2C7A7B" radius={[3, 3, 0, 0]} isAnimationActive={false} />
                <Line
                  dataKey="expected"
                  name="Expected (Benford)"
                  type="monotone"
                  stroke="#1E3A5F"
                  strokeWidth={2}
                  dot={{ r: 2 }}
                  isAnimationActive={false}
                />
              </ComposedChart>
            </ResponsiveContainer>
          </DrawnInTurn>
          <div className="fi-foot small">
            <span title="Mean absolute deviation from the Benford proportions (Nigrini bands)">
              MAD {digits.mad.toFixed(4)}
            </span>
            <span title="Share of amounts ≥ 50 that are exact multiples of 50 — a high rate can indicate structuring or fabricated figures. Transfers are often legitimately round.">
              Round amounts: {(digits.roundRate * 100).toFixed(1)}% of {digits.roundBase}
            </span>
          </div>
        </div>

        <div className="card card-padded fi-card">
          <h3 className="fi-card-title">Recurring payments</h3>
          <p className="small muted fi-text">
            Same merchant, similar amount, regular rhythm — subscriptions, standing orders and maintenance streams
            (these will continue beyond the statement period).
          </p>
          {streams.length === 0 ? (
            <p className="muted">No regular payment patterns detected in this period.</p>
          ) : (
            <table className="table fi-table">
              <thead>
                <tr>
                  <th>Merchant</th>
                  <th>Cadence</th>
                  <th className="fi-num">Typical</th>
                  <th className="fi-num">Seen</th>
                </tr>
              </thead>
              <tbody>
                {streams.slice(0, RECURRING_SHOWN).map((r) => (
                  <tr key={`${r.avgAmount < 0 ? "-" : "+"}${r.merchant}`}>
                    <td>{r.merchant}</td>
                    <td>{r.cadence}</td>
                    <td className={r.avgAmount < 0 ? "fi-num danger-text" : "fi-num success-text"}>
                      {money(r.avgAmount, currencyConfig)}
                    </td>
                    <td className="fi-num">{r.count}×</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </div>
      </div>

      <div className="card card-padded fi-card">
        <h3 className="fi-card-title">Top counterparties</h3>
        <p className="small muted fi-text">
          Where the money actually went and came from in this period, grouped by merchant.
        </p>
        {parties.length === 0 ? (
          <p className="muted">No transactions in this period.</p>
        ) : (
          <table className="table fi-table">
            <thead>
              <tr>
                <th>Counterparty</th>
                <th className="fi-num">Txns</th>
                <th className="fi-num">Money out</th>
                <th className="fi-num">Money in</th>
                <th>Active</th>
              </tr>
            </thead>
            <tbody>
              {parties.map((p) => (
                <tr key={p.merchant}>
                  <td>{p.merchant}</td>
                  <td className="fi-num">{p.count}</td>
                  <td className="fi-num">{p.totalOut === 0 ? "—" : money(p.totalOut, currencyConfig)}</td>
                  <td className="fi-num">{p.totalIn === 0 ? "—" : money(p.totalIn, currencyConfig)}</td>
                  <td title={`First: ${p.firstDate} · Last: ${p.lastDate}`}>
                    {yearMonth(p.firstDate)} → {yearMonth(p.lastDate)}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </div>
    </section>
  );
});
