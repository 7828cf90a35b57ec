import { useMemo } from "react";
import { useCaseStore } from "../../store/caseStore";
import { Alert, ChoiceButtons } from "../../ui";
import { chooseCurrency, currencyGroups, currencyList, leftOut, type CurrencyChoice } from "../../lib/currency";

// The case's statements of the chosen currency, with the choice itself.
export function useCurrencyChoice(): CurrencyChoice & { choose: (code: string) => void } {
  const statements = useCaseStore((s) => s.allStatements);
  const code = useCaseStore((s) => s.chosenCurrency);
  const choose = useCaseStore((s) => s.setChosenCurrency);
  const groups = useMemo(() => currencyGroups(statements), [statements]);
  const choice = useMemo(() => chooseCurrency(statements, groups, code), [statements, groups, code]);
  return { ...choice, choose };
}

// Said on every view over a case with several currencies: which currency its
// figures are in, which are left out, and the choice between them.
export function CurrencyNotice({
  choice,
  purpose = "figures",
}: {
  choice: CurrencyChoice & { choose: (code: string) => void };
  purpose?: "figures" | "exports";
}) {
  if (choice.groups.length < 2 || !choice.group) return null;
  const code = choice.group.code;
  const count = choice.group.statements.length;
  const these = `${count} ${count === 1 ? "statement" : "statements"}`;
  return (
    <div className="currency-notice" data-testid="currency-notice">
      <Alert
        variant="warning"
        title={`This case holds statements in ${choice.groups.length} currencies`}
        action={
          <ChoiceButtons
            options={choice.groups.map((g) => g.code)}
            label="Currency"
            format={(c) => c}
            value={code}
            onChange={choice.choose}
          />
        }
      >
        {currencyList(choice.groups)}. Amounts in different currencies are never added together:{" "}
        {purpose === "exports"
          ? `each export covers the statements of one currency. These exports cover ${code} only (${these}); ${leftOut(choice)} ${choice.groups.length > 2 ? "are" : "is"} left out — pick a currency to export its own reports.`
          : `every total here is in ${code} (${these}); ${leftOut(choice)} ${choice.groups.length > 2 ? "are" : "is"} left out. Pick a currency to see its figures.`}
      </Alert>
    </div>
  );
}
