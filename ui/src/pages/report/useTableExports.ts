import * as api from "../../api";
import type { Statement } from "../../api/types";
import { useCaseStore } from "../../store/caseStore";
import { chooseSavePath } from "../export/savePath";
import { missingForStatements } from "../missing/forStatements";
import { heldOrDetectedMissing } from "../missing/heldOrDetected";
import {
  customExport,
  fileLabel,
  monthlyExport,
  spendingExport,
  type CustomReport,
  type Period,
  type PeriodReport,
} from "./reportModel";

const EXCEL = { name: "Excel", extensions: ["xlsx"] };

export interface TableExports {
  spending: () => void;
  monthly: () => void;
  custom: () => void;
}

// The report's three tables, each saved as a workbook where the user chooses; a failure is
// said through `onError`.
export function useTableExports({
  report,
  period,
  custom,
  statements,
  onError,
}: {
  report: PeriodReport | null;
  period: Period;
  custom: CustomReport[];
  statements: Statement[];
  onError: (message: string) => void;
}): TableExports {
  const allStatements = useCaseStore((s) => s.allStatements);
  const current = useCaseStore((s) => s.currentStatement);
  const verification = useCaseStore((s) => s.verificationResult);

  const exportTable = async (defaultName: string, title: string, headers: string[], rows: unknown[][]) => {
    if (!report || !current || !verification) return;
    const path = await chooseSavePath(defaultName, EXCEL);
    if (!path) return;
    try {
      const reply = await api.exportReport({
        statement: current,
        verification,
        title,
        headers,
        rows,
        outputPath: path,
        // Only the findings of the currency this report covers, as on the Export page.
        missingResult: missingForStatements(await heldOrDetectedMissing(), allStatements, statements),
      });
      if (!reply.success) throw new Error(reply.error || "Export failed");
      window.alert("Export successful!");
    } catch (err) {
      onError((err instanceof Error && err.message) || "Export failed");
    }
  };

  const label = period.label;
  const months = report?.monthly_breakdown ?? [];
  return {
    spending: () => {
      if (!report) return;
      void exportTable(
        `Spending_by_Category_${fileLabel(label)}.xlsx`,
        `Spending by Category - ${label}`,
        ["Category", "Subcategory", "Amount", "Share"],
        spendingExport(report),
      );
    },
    monthly: () => {
      const t = monthlyExport(months);
      void exportTable(`Monthly_Spending_${fileLabel(label)}.xlsx`, `Monthly Spending - ${label}`, t.headers, t.rows);
    },
    custom: () => {
      if (!report) return;
      void exportTable(
        `Custom_Category_Reports_${fileLabel(label)}.xlsx`,
        `Custom Category Reports - ${label}`,
        ["Custom Report Name", "Categories Included", "Total Amount"],
        customExport(custom, report.subcategory_totals),
      );
    },
  };
}
