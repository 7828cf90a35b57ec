import { useEffect, useState } from "react";
import { ArrowLeft } from "lucide-react";
import { useNavigateTo } from "../../app/navigation";
import { CurrencyNotice, useCurrencyChoice } from "../shared/CurrencyNotice";
import { AnalysisNav, SettingsButton } from "../../app/AnalysisNav";
import { PageHeader } from "../../app/PageHeader";
import { useCaseStore } from "../../store/caseStore";
import { Alert, Button } from "../../ui";
import {
  accountCorrected,
  accountTypesOf,
  filePrefix,
  filledVerifications,
  storeLanguage,
  storedLanguage,
  summaryLine,
  verificationsOf,
} from "./exportPlan";
import { exportPlans } from "./exportRequests";
import { ProfessionalReports, RawExports, ReportLanguage } from "./ExportSections";
import { useExports, type ExportKey } from "./useExports";
import "./export.css";

// The report language, remembered for next time.
function useReportLanguage() {
  const [language, setLanguage] = useState(storedLanguage);
  const chooseLanguage = (value: string) => {
    setLanguage(value);
    storeLanguage(value);
  };
  return { language, chooseLanguage };
}

export default function ExportPage() {
  const navigate = useNavigateTo();
  const allStatements = useCaseStore((s) => s.allStatements);
  // Every report sums what it is given, so each export covers one currency.
  const choice = useCurrencyChoice();
  const statements = choice.statements;
  const queue = useCaseStore((s) => s.fileQueue);
  const entity = useCaseStore((s) => s.activeEntity);
  const rejected = useCaseStore((s) => s.rejectedDocuments);
  const current = useCaseStore((s) => s.currentStatement);
  const ready = useCaseStore((s) => s.workspaceReady);
  const { language, chooseLanguage } = useReportLanguage();
  const { state, run } = useExports();

  useEffect(() => {
    if (ready && allStatements.length === 0) navigate("/", { replace: true });
  }, [ready, allStatements.length, navigate]);

  if (allStatements.length === 0) return null;

  const found = verificationsOf(statements, queue);
  const plans = exportPlans({
    allStatements,
    statements,
    found,
    verifications: filledVerifications(statements, found),
    accountTypes: accountTypesOf(entity, statements),
    corrected: accountCorrected(entity, statements),
    holder: entity?.holderName ?? null,
    language,
    rejected,
  });
  const prefix =
    filePrefix(statements) + (choice.groups.length > 1 ? `_${(choice.group?.code ?? "").replace(/\W+/g, "_")}` : "");
  const start = (key: ExportKey) => () => void run(key, prefix + plans[key].suffix, plans[key]);

  return (
    <div className="page" data-testid="export-page">
      <PageHeader
        title="Export & Reports"
        left={
          <Button variant="ghost" size="sm" icon={<ArrowLeft size={16} />} onClick={() => navigate(-1)}>
            Back
          </Button>
        }
        right={
          <>
            <AnalysisNav />
            <SettingsButton />
          </>
        }
      />
      <main className="page-body export-page">
        <CurrencyNotice choice={choice} purpose="exports" />
        <p className="muted">
          {choice.groups.length > 1
            ? `All exports include every uploaded statement in ${choice.group?.code} (${summaryLine(statements)}).`
            : `All exports include every uploaded statement (${summaryLine(statements)}).`}{" "}
          Your data never leaves your computer.
        </p>

        <ReportLanguage language={language} onChoose={chooseLanguage} />
        <ProfessionalReports state={state} start={start} />
        <RawExports state={state} start={start} />

        {current && (
          <Alert variant="info">
            SHA-256 hashes of all source PDFs are embedded in exports to establish forensic chain of custody (e.g.{" "}
            <span className="mono">{current.file_hash.slice(0, 16)}…</span>).
          </Alert>
        )}
      </main>
    </div>
  );
}
