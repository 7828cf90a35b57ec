import { asText } from "../../lib/words";
import { SvgBarChart } from "../../ui/SvgBarChart";
import type { BenfordResult, BenfordVerdict } from "./stats";

// The digits' chart sits narrow in its card: a short axis of percentages close to the edge.
const LAYOUT = { left: -16, right: 8, yAxisWidth: 60 };

const VERDICTS: Record<BenfordVerdict, { text: string; tone: string }> = {
  close: { text: "Conforms to Benford", tone: "green" },
  acceptable: { text: "Acceptable conformity", tone: "lime" },
  marginal: { text: "Marginal — worth a look", tone: "amber" },
  nonconform: { text: "Deviates — review", tone: "red" },
  insufficient: { text: "Too few transactions for a verdict", tone: "grey" },
};

// The amounts' first digits against Benford's law, with its verdict and the round amounts.
export function BenfordCard({ digits }: { digits: BenfordResult }) {
  const verdict = VERDICTS[digits.verdict];
  return (
    <div className="card card-padded fi-card">
      <div className="fi-card-head">
        <h3 className="fi-card-title">Benford&apos;s Law — first digits</h3>
        <span className={`fi-verdict fi-verdict-${verdict.tone}`}>{verdict.text}</span>
      </div>
      <p className="small muted fi-text">
        Genuine transaction amounts follow Benford&apos;s distribution; fabricated figures usually don&apos;t. Bars =
        this statement set ({digits.n} amounts), line = expected.
      </p>
      <SvgBarChart
        points={digits.rows.map((r) => String(r.digit))}
        bars={[{ key: "actual", name: "Actual", colour: "#2C7A7B", values: digits.rows.map((r) => r.actual) }]}
        line={{
          key: "expected",
          name: "Expected (Benford)",
          colour: "#1E3A5F",
          values: digits.rows.map((r) => r.expected),
        }}
        labelled={digits.rows.map((r) => String(r.digit))}
        height={170}
        label="First digits against Benford's law chart"
        axisText={(v) => `${v}%`}
        tipText={(v) => `${asText(v)}%`}
        layout={LAYOUT}
      />
      <div className="fi-foot small">
        <span title="Mean absolute deviation from the Benford proportions (Nigrini bands)">
          MAD {digits.mad.toFixed(4)}
        </span>
        <span title="Share of amounts ≥ 50 that are exact multiples of 50 — a high rate can indicate structuring or fabricated figures. Transfers are often legitimately round.">
          Round amounts: {(digits.roundRate * 100).toFixed(1)}% of {digits.roundBase}
        </span>
      </div>
    </div>
  );
}
