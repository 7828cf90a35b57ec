import { startTransition, useCallback, useEffect, useState } from "react";
import * as api from "../../api";
import type { Statement } from "../../api/types";
import { FULL_PERIOD, type Available, type Period, type PeriodReport } from "./reportModel";

function loadPeriod(statements: Statement[], p: Period): Promise<PeriodReport> {
  if (p.mode === "month") return api.monthlyReport(statements, p.year, p.month);
  if (p.mode === "year") return api.yearlyReport(statements, p.year);
  return api.fullReport(statements);
}

export interface ReportPeriod {
  available: Available | null;
  period: Period;
  report: PeriodReport | null;
  loading: boolean;
  error: string | null;
  setError: (error: string | null) => void;
  show: (p: Period, asked?: Promise<PeriodReport>) => Promise<void>;
}

// The periods the statements cover and the report of the one chosen: the full period first,
// again for each other set of statements.
export function useReportPeriod(statements: Statement[]): ReportPeriod {
  const [available, setAvailable] = useState<Available | null>(null);
  const [period, setPeriod] = useState<Period>(FULL_PERIOD);
  const [report, setReport] = useState<PeriodReport | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);

  // `asked`: the report's request when it already left.
  const show = useCallback(
    async (p: Period, asked?: Promise<PeriodReport>) => {
      setPeriod(p);
      setLoading(true);
      setError(null);
      try {
        const next = await (asked ?? loadPeriod(statements, p));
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

  // Once per set of statements: the periods, then the full period. Both are asked at once (the
  // service works out each over every line); the full period shows once the periods are known,
  // and not at all when they fail.
  useEffect(() => {
    if (statements.length === 0) return;
    let live = true;
    const full = loadPeriod(statements, FULL_PERIOD);
    full.catch(() => undefined); // its failure is shown by `show`, if the periods come
    api.availableReports(statements).then(
      (a) => {
        if (!live) return;
        setAvailable(a);
        void show(FULL_PERIOD, full);
      },
      (err) => console.error("Failed to load report periods:", err),
    );
    return () => {
      live = false;
    };
  }, [statements, show]);

  return { available, period, report, loading, error, setError, show };
}
