import { Bar, CartesianGrid, ComposedChart, Line, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { noGridLines } from "../../lib/chartAxes";
import { asText } from "../../lib/words";
import { DrawnInTurn } from "../../ui";
import type { BenfordResult, BenfordVerdict } from "./stats";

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
  );
}
