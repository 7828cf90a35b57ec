import { ChoiceButtons } from "../../ui";
import "./views.css";
import { monthYear, type PeriodChoice, type PeriodMode, type PeriodOptions } from "../../lib/period";

const MODES: readonly PeriodMode[] = ["full", "year", "month"];
const MODE_LABEL: Record<PeriodMode, string> = { full: "Full", year: "Year", month: "Month" };

// "Full" / "Year" / "Month" with the year and month lists as needed. Choosing
// "Full" clears year and month; choosing a year clears the month.
export function PeriodSelector({
  options,
  value,
  onChange,
}: {
  options: PeriodOptions;
  value: PeriodChoice;
  onChange: (next: PeriodChoice) => void;
}) {
  const months = value.year !== null ? (options.months.get(value.year) ?? []) : [];
  return (
    <div className="period-selector">
      <ChoiceButtons
        options={MODES}
        label="Period"
        format={(m) => MODE_LABEL[m]}
        value={value.mode}
        onChange={(mode: PeriodMode) =>
          onChange(mode === "full" ? { mode, year: null, month: null } : { ...value, mode })
        }
      />
      {value.mode !== "full" && (
        <select
          className="input period-select"
          aria-label="Select year"
          value={value.year ?? ""}
          onChange={(e) => onChange({ ...value, year: e.target.value ? Number(e.target.value) : null, month: null })}
        >
          <option value="">Select year</option>
          {options.years.map((y) => (
            <option key={y} value={y}>
              {y}
            </option>
          ))}
        </select>
      )}
      {value.mode === "month" && value.year !== null && (
        <select
          className="input period-select"
          aria-label="Select month"
          value={value.month ?? ""}
          onChange={(e) => onChange({ ...value, month: e.target.value ? Number(e.target.value) : null })}
        >
          <option value="">Select month</option>
          {months.map((m) => (
            <option key={m} value={m}>
              {monthYear(value.year!, m)}
            </option>
          ))}
        </select>
      )}
    </div>
  );
}
