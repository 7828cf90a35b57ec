import { memo } from "react";
import { Activity } from "lucide-react";
import type { Statement } from "../../api/types";
import type { CurrencyDisplay } from "../../lib/money";
import { Spinner } from "../../ui";
import { BalanceTimelineCard } from "./BalanceTimelineCard";
import { BenfordCard } from "./BenfordCard";
import { CounterpartiesCard, RecurringCard } from "./InsightTables";
import type { Insights } from "./stats";
import { useInsights } from "./useInsights";
import "./insights.css";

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
  if (count === 0) return null;
  return (
    <section className="fi-panel" aria-label="Forensic insights">
      <header className="fi-header">
        <Activity size={18} aria-hidden="true" />
        <h2 className="fi-title">Forensic insights</h2>
        <span className="fi-note">computed locally from {count} transactions</span>
      </header>

      {timeline.accounts.length > 0 && <BalanceTimelineCard timeline={timeline} currencyConfig={currencyConfig} />}

      <div className="fi-grid">
        <BenfordCard digits={digits} />
        <RecurringCard streams={streams} currencyConfig={currencyConfig} />
      </div>

      <CounterpartiesCard parties={parties} currencyConfig={currencyConfig} />
    </section>
  );
});
