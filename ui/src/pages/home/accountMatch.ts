// Whether a statement dropped on a card is the card's own: the rules that
// compare its number, bank and holder with the card's, the question asked when
// it is another's, and the card's data it takes when it is the card's.
import type { Statement } from "../../api/types";
import { accountIdentity, maskedAccountNumber } from "../../lib/accountNumber";
import { recognisedBank, shownBank } from "../../lib/bankName";
import { sameHolder } from "../../lib/holderName";
import { useCaseStore } from "../../store/caseStore";
import { newAccountId } from "./accountForm";

// A statement dropped on a card whose number, bank or holder is another's.
export interface AccountQuestion {
  fileName: string;
  statementNumber: string;
  statementBank: string;
  cardBank: string;
  cardNumber: string;
  // Set when the statement prints a holder other than the card's.
  statementHolder?: string;
  cardHolder?: string;
}
export type AccountAnswer = "save" | "new" | "cancel";
const text = (v: unknown) => (typeof v === "string" ? v.trim() : "");

// Two account numbers name one account when the identity of one ends with
// the other's: a card often holds the bank's short number of the IBAN the
// statement prints.
function sameNumber(a: string, b: string): boolean {
  const x = accountIdentity(a);
  const y = accountIdentity(b);
  return x !== "" && y !== "" && (x.endsWith(y) || y.endsWith(x));
}

// "ING" and "ING Bank" are one bank.
function sameBank(a: string, b: string): boolean {
  const x = a.toLowerCase();
  const y = b.toLowerCase();
  return x.includes(y) || y.includes(x);
}

// The question to ask when the statement is another account's; null when it
// is the card's own. The account number decides first: the same number is the
// same account whatever the bank's name; another number asks. Without a
// number on both sides, two recognised banks that differ ask. Whatever the
// number, a printed holder who is not the card's asks.
export function accountMismatch(statement: Statement, accountId: string, fileName: string): AccountQuestion | null {
  const entity = useCaseStore.getState().activeEntity;
  const account = entity?.accounts.find((a) => a.id === accountId);
  if (!entity || !account) return null;
  const statementNumber = text(statement.account_number);
  const statementBank = recognisedBank(statement.bank_name);
  const cardNumber = text(account.accountNumber);
  const cardBank = text(account.bankName);
  const numbered = accountIdentity(statementNumber) !== "" && accountIdentity(cardNumber) !== "";
  const numberDiffers = numbered && !sameNumber(statementNumber, cardNumber);
  const bankDiffers = !numbered && statementBank !== "" && cardBank !== "" && !sameBank(statementBank, cardBank);
  const statementHolder = text(statement.account_holder);
  // An account without a holder of its own is the case holder's.
  const cardHolder = text(account.accountHolder) || text(entity.holderName);
  const holderDiffers = !sameHolder(statementHolder, cardHolder);
  if (!numberDiffers && !bankDiffers && !holderDiffers) return null;
  return {
    fileName,
    statementNumber,
    statementBank,
    cardBank,
    cardNumber,
    ...(holderDiffers && !numberDiffers && !bankDiffers ? { statementHolder, cardHolder } : {}),
  };
}

// The statement as the case's account describes it: the card's bank where
// the statement names none, only a placeholder, the same bank or the same
// account; the card's holder unless the page prints another (saved there on
// the user's word); the statement's own number is never replaced, only filled
// in when it printed none.
export function withAccountData(statement: Statement, accountId: string): Statement {
  const entity = useCaseStore.getState().activeEntity;
  const account = entity?.accounts.find((a) => a.id === accountId);
  if (!entity || !account) return statement;
  const holder = text(account.accountHolder);
  const ownBank = recognisedBank(statement.bank_name);
  const ownNumber = text(statement.account_number);
  const takeBank =
    account.bankName &&
    (ownBank === "" || sameBank(ownBank, account.bankName) || sameNumber(ownNumber, account.accountNumber));
  const printedHolder = text(statement.account_holder);
  const takeHolder = holder && (printedHolder === "" || sameHolder(printedHolder, holder));
  const number = ownNumber || text(account.accountNumber);
  // A statement the service gave no masked number (one mapped by hand) is masked by the one rule.
  const takeMasked = number && !text(statement.account_number_masked);
  return {
    ...statement,
    ...(takeBank ? { bank_name: account.bankName } : {}),
    ...(account.accountNumber && !ownNumber ? { account_number: account.accountNumber } : {}),
    ...(takeMasked ? { account_number_masked: maskedAccountNumber(number) } : {}),
    ...(takeHolder ? { account_holder: holder } : {}),
  };
}

// A new account of the case for a statement that belongs to none of its cards.
export function addAccountFor(statement: Statement): string {
  const id = newAccountId();
  useCaseStore.getState().addBankAccount({
    id,
    bankName: shownBank(statement.bank_name),
    accountNumber: text(statement.account_number),
    accountType: "personal",
    accountHolder: text(statement.account_holder),
  });
  return id;
}
