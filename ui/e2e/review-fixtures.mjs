// Cases for the review pages, stored through the workspace routes as the
// interface stores them: statements as JSON with balances worked out in cents.
import { seedCase, serviceJson } from "./support.mjs";

const cents = (text) => Math.round(Number(text) * 100);
const money = (c) =>
  `${c < 0 ? "-" : ""}${Math.floor(Math.abs(c) / 100)}.${String(Math.abs(c) % 100).padStart(2, "0")}`;

// One statement: lines {date, description, amount, ...} get ids, row numbers
// and printed balances that run from the opening balance.
export function makeStatement({ id, account, holder, bank = "Rabobank", opening = "1000.00", lines, start, end }) {
  let running = cents(opening);
  const transactions = lines.map((l, i) => {
    running += cents(l.amount);
    return {
      id: `${id}-t${i + 1}`,
      date: l.date,
      description: l.description,
      description_clean: l.description,
      amount: l.amount,
      balance: money(running),
      balance_calculated: money(running),
      balance_discrepancy: "0.00",
      row_number: i + 1,
      page_number: 1,
      counterparty_iban: l.iban ?? null,
      counterparty_name: l.name ?? null,
      currency_symbol: "€",
      currency_position: "prefix",
    };
  });
  const statement = {
    id,
    file_name: `${id}.pdf`,
    file_hash: `hash-${id}`,
    source_format: "pdf_digital",
    bank_name: bank,
    account_number: account,
    account_number_masked: account.slice(-4),
    account_holder: holder,
    period_start: start,
    period_end: end,
    opening_balance: opening,
    closing_balance: money(running),
    closing_balance_calculated: money(running),
    total_credits: money(lines.filter((l) => cents(l.amount) > 0).reduce((a, l) => a + cents(l.amount), 0)),
    total_debits: money(-lines.filter((l) => cents(l.amount) < 0).reduce((a, l) => a + cents(l.amount), 0)),
    created_at: "2024-02-01T09:00:00",
    currency_symbol: "€",
    currency_position: "prefix",
    transactions,
  };
  const verification = {
    is_clean: true,
    discrepancy_count: 0,
    discrepancies: [],
    opening_balance: opening,
    closing_balance_printed: money(running),
    closing_balance_calculated: money(running),
    total_variance: "0.00",
  };
  return { statement, verification };
}

// A case with one account per distinct account number of the statements.
export async function seedStatements(sidecar, { id, holderName, statements }) {
  const accounts = [...new Set(statements.map((s) => s.statement.account_number))].map((n, i) => ({
    id: `${id}-acct-${i + 1}`,
    bankName: statements.find((s) => s.statement.account_number === n).statement.bank_name,
    accountNumber: n,
    accountHolder: holderName,
  }));
  await seedCase(sidecar, { id, holderName, accounts });
  for (const s of statements) {
    const account = accounts.find((a) => a.accountNumber === s.statement.account_number);
    await serviceJson(sidecar, "POST", "/workspace/statement", {
      account_id: account.id,
      statement: s.statement,
      verification: s.verification,
    });
  }
}

// The case's statements as the service now holds them.
export async function storedStatements(sidecar, caseId) {
  const detail = await serviceJson(sidecar, "GET", `/workspace/entities/${encodeURIComponent(caseId)}`);
  return detail.workspace.statements;
}

// Polls until `check` holds for the stored statements (the interface writes
// through without waiting), and answers them.
export async function waitForStored(sidecar, caseId, check, what) {
  const deadline = Date.now() + 15_000;
  for (;;) {
    const entries = await storedStatements(sidecar, caseId);
    if (check(entries)) return entries;
    if (Date.now() > deadline)
      throw new Error(`the workspace never showed ${what}: ${JSON.stringify(entries).slice(0, 2000)}`);
    await new Promise((r) => setTimeout(r, 150));
  }
}
