// What each export of the page saves and how it asks the service for it.
import * as api from "../../api";
import type {
  AccountType,
  HeldRejectedDocument,
  MissingStatementResult,
  Statement,
  VerificationResult,
} from "../../api/types";
import { heldOrDetectedMissing } from "../missing/heldOrDetected";
import { missingForStatements } from "../missing/forStatements";
import { CSV_FILTER, EXCEL_FILTER, PDF_FILTER } from "./savePath";
import type { ExportKey, Plan } from "./useExports";

// The open case as the exports read it.
export interface ExportCase {
  // Every statement of the case, and those of the currency these exports cover.
  allStatements: Statement[];
  statements: Statement[];
  // The verification of each statement where it was verified, and one for every statement.
  found: (VerificationResult | null)[];
  verifications: VerificationResult[];
  accountTypes: Record<string, AccountType>;
  // The statements with the account corrections of the case.
  corrected: Statement[];
  holder: string | null;
  language: string;
  rejected: HeldRejectedDocument[];
}

export function exportPlans(c: ExportCase): Record<ExportKey, Plan> {
  const { statements, verifications, found, accountTypes, corrected, holder, language } = c;
  // The case's findings, narrowed to the statements these exports cover.
  const missing = async () => missingForStatements(await heldOrDetectedMissing(), c.allStatements, statements);
  const forensic = (outputPath: string, missingResult: MissingStatementResult): api.ForensicReportExport => ({
    statements,
    verifications,
    outputPath,
    scope: "generic",
    missingResult,
    accountTypes,
    // The case's name is no preparer: the report takes the preparer from the branding.
    preparedBy: null,
    language,
    rejectedDocuments: c.rejected,
  });
  const advisor = (outputPath: string, missingResult: MissingStatementResult): api.AdvisorReportExport => ({
    statements,
    verifications,
    outputPath,
    missingResult,
    accountTypes,
    holderName: holder,
    language,
  });
  const expenses = (outputPath: string): api.ExpensesReportExport => ({
    statements: corrected,
    verifications,
    outputPath,
    accountTypes,
    holderName: holder,
    language,
  });

  return {
    forensicPdf: {
      suffix: "_forensic.pdf",
      filter: PDF_FILTER,
      send: async (p) => api.exportForensicReportPdf(forensic(p, await missing())),
    },
    forensicXlsx: {
      suffix: "_forensic.xlsx",
      filter: EXCEL_FILTER,
      send: async (p) => api.exportForensicReport(forensic(p, await missing())),
    },
    advisorPdf: {
      suffix: "_advisor.pdf",
      filter: PDF_FILTER,
      send: async (p) => api.exportAdvisorReportPdf(advisor(p, await missing())),
    },
    advisorXlsx: {
      suffix: "_advisor.xlsx",
      filter: EXCEL_FILTER,
      send: async (p) => api.exportAdvisorReport(advisor(p, await missing())),
    },
    expensesPdf: {
      suffix: "_expenses.pdf",
      filter: PDF_FILTER,
      send: (p) => api.exportExpensesReportPdf(expenses(p)),
    },
    expensesXlsx: {
      suffix: "_expenses.xlsx",
      filter: EXCEL_FILTER,
      send: (p) => api.exportExpensesReport(expenses(p)),
    },
    certificate: {
      suffix: "_integrity_certificate.pdf",
      filter: PDF_FILTER,
      send: (p) =>
        api.exportIntegrityCertificate({ statements: corrected, verifications: found, outputPath: p, language }),
    },
    excel: {
      suffix: "_kestrova.xlsx",
      filter: EXCEL_FILTER,
      send: async (p) =>
        api.exportExcel({
          statements,
          verifications: found,
          outputPath: p,
          missingResult: await missing(),
        }),
    },
    csv: {
      suffix: "_transactions.csv",
      filter: CSV_FILTER,
      send: async (p) => api.exportCsv({ statements, outputPath: p, missingResult: await missing() }),
    },
  };
}
