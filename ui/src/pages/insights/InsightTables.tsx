import { formatMoney, type CurrencyDisplay } from "../../lib/money";
import type { Counterparty, RecurringItem } from "./stats";

const RECURRING_SHOWN = 8;

function yearMonth(date: string): string {
  return date.slice(0, 7);
}

// Regular payments to the same merchant: they go on after the period.
export function RecurringCard({
  streams,
  currencyConfig,
}: {
  streams: RecurringItem[];
  currencyConfig: CurrencyDisplay;
}) {
  return (
    <div className="card card-padded fi-card">
      <h3 className="fi-card-title">Recurring payments</h3>
      <p className="small muted fi-text">
        Same merchant, similar amount, regular rhythm — subscriptions, standing orders and maintenance streams (these
        will continue beyond the statement period).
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
                  {formatMoney(r.avgAmount, currencyConfig)}
                </td>
                <td className="fi-num">{r.count}×</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

// The period's largest counterparties, money out and in.
export function CounterpartiesCard({
  parties,
  currencyConfig,
}: {
  parties: Counterparty[];
  currencyConfig: CurrencyDisplay;
}) {
  return (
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
                <td className="fi-num">{p.totalOut === 0 ? "—" : formatMoney(p.totalOut, currencyConfig)}</td>
                <td className="fi-num">{p.totalIn === 0 ? "—" : formatMoney(p.totalIn, currencyConfig)}</td>
                <td title={`First: ${p.firstDate} · Last: ${p.lastDate}`}>
                  {yearMonth(p.firstDate)} → {yearMonth(p.lastDate)}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}
