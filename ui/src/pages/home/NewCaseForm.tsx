import { useState } from "react";
import { useCaseStore } from "../../store/caseStore";
import { Button, Card, ChoiceButtons, Field } from "../../ui";
import { ACCOUNT_TYPES, capitalise, newAccountId, type AccountKind } from "./accountForm";

// Without an active case the Home page asks for one, with its first account.
export function NewCaseForm() {
  const [caseName, setCaseName] = useState("");
  const [bankName, setBankName] = useState("");
  const [holder, setHolder] = useState("");
  const [number, setNumber] = useState("");
  const [type, setType] = useState<AccountKind>("personal");
  const ready = caseName.trim() !== "" && bankName.trim() !== "";

  const submit = () => {
    if (!ready) return;
    const name = caseName.trim();
    const store = useCaseStore.getState();
    store.setActiveEntity({ holderName: name, accounts: [] });
    store.addBankAccount({
      id: newAccountId(),
      bankName: bankName.trim(),
      accountNumber: number.trim(),
      accountType: type,
      accountHolder: holder.trim(),
    });
  };

  return (
    <Card className="new-case" aria-labelledby="new-case-title">
      <h1 id="new-case-title" className="title-lg">
        New Case
      </h1>
      <p className="muted">Name the case and add the first bank account</p>
      <form
        className="stack gap-md"
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Field
          label="Case name"
          required
          placeholder="e.g. Ottmar Falk"
          help="Use this to label the matter you're investigating. For a single person, their name works. For multi-party matters (divorce, estate, fraud across parties), label the case instead — each bank account inside it can have its own holder."
          value={caseName}
          onChange={(e) => setCaseName(e.target.value)}
        />
        <Field
          label="Bank Name"
          required
          placeholder="e.g. ABN AMRO"
          value={bankName}
          onChange={(e) => setBankName(e.target.value)}
        />
        <Field
          label="Account holder"
          placeholder="As the statements print it"
          help="The actual name on this bank account. Leave blank if you don't know it: the name the statements print is used."
          value={holder}
          onChange={(e) => setHolder(e.target.value)}
        />
        <Field
          label="Account Number / IBAN"
          placeholder="Optional, but recommended"
          value={number}
          onChange={(e) => setNumber(e.target.value)}
        />
        <div className="field">
          <span className="field-label">Account Type</span>
          <ChoiceButtons
            options={ACCOUNT_TYPES}
            value={type}
            onChange={setType}
            label="Account Type"
            format={capitalise}
          />
        </div>
        <Button type="submit" size="lg" disabled={!ready}>
          Create Profile{" "}
        </Button>
      </form>
    </Card>
  );
}
