import type { Statement } from "../../api/types";
import { ForensicInsights } from "../insights/ForensicInsights";
import type { CurrencyDisplay } from "../../lib/money";

// The forensic insights over every statement's lines dated within the
// report's period.
export function PeriodInsights({
  statements,
  periodStart,
  periodEnd,
  currency,
}: {
  statements: Statement[];
  periodStart: string;
  periodEnd: string;
  currency: CurrencyDisplay;
}) {
  return (
    <ForensicInsights
      statements={statements}
      periodStart={periodStart || null}
      periodEnd={periodEnd || null}
      currencyConfig={currency}
    />
  );
}
