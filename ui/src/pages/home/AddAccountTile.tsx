import { useState } from "react";
import { Plus } from "lucide-react";
import { useCaseStore } from "../../store/caseStore";
import { Button, ChoiceButtons } from "../../ui";
import { ACCOUNT_TYPES, capitalise, newAccountId, type AccountKind } from "./accountForm";

// The last tile of the account grid: a new account for the active case.
export function AddAccountTile() {
  const [open, setOpen] = useState(false);
  const [bankName, setBankName] = useState("");
  const [holder, setHolder] = useState("");
  const [number, setNumber] = useState("");
  const [type, setType] = useState<AccountKind>("personal");

  const reset = () => {
    setOpen(false);
    setBankName("");
    setHolder("");
    setNumber("");
    setType("personal");
  };

  if (!open) {
    return (
      <button type="button" className="add-tile" onClick={() => setOpen(true)}>
        <Plus size={22} aria-hidden="true" />
        <span>Add another bank</span>
      </button>
    );
  }
  return (
    <form
      className="card card-padded stack gap-sm add-form"
      aria-label="Link another account"
      onSubmit={(e) => {
        e.preventDefault();
        if (!bankName.trim()) return;
        useCaseStore.getState().addBankAccount({
          id: newAccountId(),
          bankName: bankName.trim(),
          accountNumber: number.trim(),
          accountType: type,
          accountHolder: holder.trim(),
        });
        reset();
      }}
    >
      <h3 className="title-sm">Link another account</h3>
      <input
        className="input"
        aria-label="Bank Name"
        placeholder="Bank Name"
        required
        value={bankName}
        onChange={(e) => setBankName(e.target.value)}
      />
      <input
        className="input"
        aria-label="Account holder"
        placeholder="Account holder (as the statements print it)"
        value={holder}
        onChange={(e) => setHolder(e.target.value)}
      />
      <input
        className="input"
        aria-label="Account Number/IBAN"
        placeholder="Account Number/IBAN"
        value={number}
        onChange={(e) => setNumber(e.target.value)}
      />
      <ChoiceButtons options={ACCOUNT_TYPES} value={type} onChange={setType} label="Account type" format={capitalise} />
      <div className="row gap-sm end">
        <Button variant="secondary" onClick={reset}>
          Cancel
        </Button>
        <Button type="submit" disabled={!bankName.trim()}>
          Add
        </Button>
      </div>
    </form>
  );
}
