import { useState } from "react";
import type { WorkspaceAccount } from "../../api/types";
import { isAccountType } from "../../lib/accountType";
import { useCaseStore } from "../../store/caseStore";
import { Button, ChoiceButtons } from "../../ui";
import { ACCOUNT_TYPES, type AccountKind } from "./accountForm";

export function AccountEditor({ account, onDone }: { account: WorkspaceAccount; onDone: () => void }) {
  const [bankName, setBankName] = useState(account.bankName);
  const [number, setNumber] = useState(account.accountNumber);
  const [holder, setHolder] = useState(account.accountHolder);
  const [type, setType] = useState<AccountKind>(isAccountType(account.accountType) ? account.accountType : "personal");
  return (
    <form
      className="stack gap-sm account-editor"
      onSubmit={(e) => {
        e.preventDefault();
        useCaseStore.getState().updateBankAccount(account.id, {
          bankName,
          accountNumber: number.trim(),
          accountType: type,
          accountHolder: holder.trim(),
        });
        onDone();
      }}
    >
      <input className="input" aria-label="Bank name" value={bankName} onChange={(e) => setBankName(e.target.value)} />
      <input
        className="input"
        aria-label="Account Number / IBAN"
        placeholder="Account Number / IBAN"
        value={number}
        onChange={(e) => setNumber(e.target.value)}
      />
      <input
        className="input"
        aria-label="Account holder name"
        placeholder="Account holder name"
        value={holder}
        onChange={(e) => setHolder(e.target.value)}
      />
      <ChoiceButtons
        options={ACCOUNT_TYPES}
        value={type}
        onChange={setType}
        label="Account type"
        format={(t) => t.toUpperCase()}
      />
      <div className="row gap-sm end">
        <Button size="sm" variant="secondary" onClick={onDone}>
          Cancel
        </Button>
        <Button size="sm" type="submit">
          Save
        </Button>
      </div>
    </form>
  );
}
