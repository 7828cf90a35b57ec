import { Button, Dialog } from "../../ui";
import type { AccountAnswer, AccountQuestion } from "./accountMatch";

// "NL02ABNA0246813579 at ABN AMRO", or whichever half is known.
function named(number: string, bank: string): string {
  if (number && bank) return `${number} at ${bank}`;
  return number || bank;
}

export function accountQuestionText(q: AccountQuestion): string {
  const card = [q.cardBank, "account", q.cardNumber].filter(Boolean).join(" ");
  if (q.statementHolder && q.cardHolder)
    return `This statement is in the name of ${q.statementHolder}, not ${q.cardHolder} of the ${card} — save it there anyway, or add a new account?`;
  return `This statement is for ${named(q.statementNumber, q.statementBank)}, not the ${card} — save it there anyway, or add a new account?`;
}

// Asked before a statement is saved on a card that is not its own account.
export function AccountPrompt({
  question,
  onAnswer,
}: {
  question: AccountQuestion | null;
  onAnswer: (answer: AccountAnswer) => void;
}) {
  if (!question) return null;
  return (
    <Dialog
      open
      title="Another account's statement?"
      onClose={() => onAnswer("cancel")}
      footer={
        <>
          <Button variant="secondary" onClick={() => onAnswer("save")}>
            Save it there anyway
          </Button>
          <Button onClick={() => onAnswer("new")}>Add a new account</Button>
        </>
      }
    >
      <div className="stack gap-sm">
        <p className="file-name" title={question.fileName}>
          {question.fileName}
        </p>
        <p data-testid="account-question">{accountQuestionText(question)}</p>
      </div>
    </Dialog>
  );
}
