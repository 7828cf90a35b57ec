// Cases for the analysis views, as statement records stored through the
// workspace routes: the Falk case (two accounts, one with three monthly
// statements, transfers to an own account elsewhere, flagged cash) and a large
// generated case for the timings.
import { seedCase, serviceJson } from "./support.mjs";

// A fixed pseudo-random sequence, so every run sees the same case.
export function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const cents = (text) => Math.round(Number(text) * 100);
const money = (c) =>
  (c < 0 ? "-" : "") + `${Math.floor(Math.abs(c) / 100)}.${String(Math.abs(c) % 100).padStart(2, "0")}`;

function line(statementId, i, l, balance) {
  return {
    id: l.id ?? `${statementId}-t${i + 1}`,
    date: l.date,
    description: l.description,
    description_clean: l.description,
    amount: l.amount,
    balance: money(balance),
    balance_calculated: money(balance),
    balance_discrepancy: "0.00",
    page_number: 1,
    row_number: i + 1,
    counterparty_iban: l.iban ?? null,
    counterparty_name: l.name ?? null,
    category: l.category ?? null,
    subcategory: l.subcategory ?? null,
    forensic_flags: l.forensic_flags ?? [],
    flags: l.flags ?? [],
  };
}

export function statementRecord({ id, bank, number, masked, holder, start, end, opening, lines, currency = "€" }) {
  let balance = cents(opening);
  let credits = 0;
  let debits = 0;
  const sorted = [...lines].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  const transactions = sorted.map((l, i) => {
    const c = cents(l.amount);
    balance += c;
    if (c > 0) credits += c;
    else debits -= c;
    return line(id, i, l, balance);
  });
  return {
    id,
    file_name: `${id}.pdf`,
    file_hash: `hash-${id}`,
    bank_name: bank,
    account_number: number,
    account_number_masked: masked,
    account_holder: holder,
    period_start: start,
    period_end: end,
    opening_balance: opening,
    closing_balance: money(balance),
    closing_balance_calculated: money(balance),
    total_credits: money(credits),
    total_debits: money(debits),
    transactions,
    currency_symbol: currency,
    currency_position: "prefix",
    created_at: "2024-04-02T10:00:00",
  };
}

export function cleanVerification(s) {
  return {
    is_clean: true,
    discrepancy_count: 0,
    discrepancies: [],
    opening_balance: s.opening_balance,
    closing_balance_printed: s.closing_balance,
    closing_balance_calculated: s.closing_balance,
    total_variance: "0.00",
  };
}

const MONTHS = [
  ["2024-01", 31],
  ["2024-02", 29],
  ["2024-03", 31],
];

// First digits spread the way genuine amounts spread them.
function naturalAmount(rnd) {
  return Math.round(10 ** (0.3 + rnd() * 2.4) * 100);
}

function ingMonth(month, days, rnd) {
  const d = (day) => `${month}-${String(day).padStart(2, "0")}`;
  const lines = [
    { date: d(1), description: "HUUR WONING", amount: "-950.00", category: "Housing", subcategory: "Rent" },
    {
      date: d(3),
      description: "STREAMCO STOCKHOLM",
      amount: "-15.99",
      category: "Subscriptions",
      subcategory: "Streaming",
    },
    { date: d(25), description: "SALARIS WERKGEVER BV", amount: "3200.00", category: "Income", subcategory: "Salary" },
    {
      date: d(10),
      description: "OVERBOEKING R FALK",
      amount: "-250.00",
      category: "Transfer",
      name: "R FALK",
      iban: "DE89370400440532013000",
    },
    {
      date: d(12),
      description: "OVERBOEKING M JANSEN",
      amount: "-40.00",
      category: "Transfer",
      name: "M Jansen",
      iban: "NL91ABNA0417164300",
    },
    {
      date: d(15),
      description: "GELDAUTOMAAT UTRECHT",
      amount: "-200.00",
      category: "Cash Withdrawal",
      subcategory: "ATM",
      forensic_flags: ["LARGE_CASH"],
    },
    {
      date: d(18),
      description: "Café Noir Utrecht",
      amount: "-23.50",
      category: "Dining",
      subcategory: "Restaurant",
      name: "Café Noir",
    },
    {
      date: d(19),
      description: "Bob's Bar & Grill",
      amount: "-31.20",
      category: "Dining",
      subcategory: "Bar",
      name: "Bob's Bar & Grill",
    },
    {
      date: d(20),
      description: "Ταβέρνα Ωραία",
      amount: "-44.00",
      category: "Dining",
      subcategory: "Restaurant",
      name: "Ταβέρνα Ωραία",
    },
  ];
  for (let i = 0; i < 40; i++) {
    const day = 1 + Math.floor(rnd() * days);
    const shop = rnd() < 0.6 ? ["ALBERT HEIJN 1021", "Supermarket"] : ["BAKKER BART", "Bakery"];
    lines.push({
      date: d(day),
      description: shop[0],
      amount: money(-naturalAmount(rnd)),
      category: "Groceries",
      subcategory: shop[1],
    });
  }
  return lines;
}

// Ruben Falk: ING with three monthly statements, Rabobank with one.
export function falkCase() {
  const rnd = random(7);
  const ing = MONTHS.map(([month, days], i) =>
    statementRecord({
      id: `ing-${i + 1}`,
      bank: "ING",
      number: "NL11INGB0001112223",
      masked: "****2223",
      holder: "Ruben Falk",
      start: `${month}-01`,
      end: `${month}-${days}`,
      opening: "1500.00",
      lines: ingMonth(month, days, rnd),
    }),
  );
  const rabo = [];
  for (let i = 0; i < 30; i++) {
    const [month, days] = MONTHS[i % 3];
    rabo.push({
      date: `${month}-${String(1 + Math.floor(rnd() * days)).padStart(2, "0")}`,
      description: "BOL.COM BESTELLING",
      amount: money(-naturalAmount(rnd)),
      category: "Shopping",
      subcategory: "Online",
    });
  }
  rabo.push({ date: "2024-02-14", description: "RENTE", amount: "12.34", category: "Income", subcategory: "Interest" });
  const rabobank = statementRecord({
    id: "rabo-1",
    bank: "Rabobank",
    number: "NL22RABO0004445556",
    masked: "****5556",
    holder: "Ruben Falk",
    start: "2024-01-01",
    end: "2024-03-31",
    opening: "5000.00",
    lines: rabo,
  });
  return {
    holderName: "Ruben Falk",
    accounts: [
      { id: "acc-ing", bankName: "ING", accountNumber: "NL11INGB0001112223", statements: ing },
      { id: "acc-rabo", bankName: "Rabobank", accountNumber: "NL22RABO0004445556", statements: [rabobank] },
    ],
  };
}

const MERCHANTS = Array.from({ length: 20 }, (_, i) => ({
  description: `MERCHANT ${String.fromCharCode(65 + i)} SHOP`,
  category: `Category ${i % 10}`,
  subcategory: `Sub ${i % 4}`,
}));

// One account, `count` lines over two years and 20 merchants.
export function largeCase(count) {
  const rnd = random(11);
  const lines = [];
  for (let i = 0; i < count; i++) {
    const m = MERCHANTS[Math.floor(rnd() * MERCHANTS.length)];
    const month = 1 + Math.floor(rnd() * 24);
    const year = 2023 + Math.floor((month - 1) / 12);
    const mm = String(((month - 1) % 12) + 1).padStart(2, "0");
    const day = String(1 + Math.floor(rnd() * 28)).padStart(2, "0");
    const credit = rnd() < 0.15;
    lines.push({
      date: `${year}-${mm}-${day}`,
      description: credit ? "INCOMING PAYMENT" : m.description,
      amount: money((credit ? 1 : -1) * naturalAmount(rnd)),
      category: credit ? "Income" : m.category,
      subcategory: credit ? "Salary" : m.subcategory,
    });
  }
  const s = statementRecord({
    id: "large-1",
    bank: "ING",
    number: "NL33INGB0007778889",
    masked: "****8889",
    holder: "Large Case",
    start: "2023-01-01",
    end: "2024-12-31",
    opening: "100000.00",
    lines,
  });
  return {
    holderName: "Large Case",
    accounts: [{ id: "acc-large", bankName: "ING", accountNumber: s.account_number, statements: [s] }],
  };
}

// Stores a case with its accounts and statements; answers all its statements.
export async function storeCase(sidecar, id, kase) {
  await seedCase(sidecar, {
    id,
    holderName: kase.holderName,
    accounts: kase.accounts.map((a) => ({ id: a.id, bankName: a.bankName, accountNumber: a.accountNumber })),
  });
  const all = [];
  for (const a of kase.accounts) {
    for (const s of a.statements) {
      await serviceJson(sidecar, "POST", "/workspace/statement", {
        account_id: a.id,
        statement: s,
        verification: cleanVerification(s),
      });
      all.push(s);
    }
  }
  return all;
}

// A forensic case of several accounts over several years, one statement per
// account and month: 10 accounts × 48 months × 40 lines is 480 statements and
// 19,200 lines. Lines pay many counterparties (a few hundred, with account
// numbers), move money between the case's own accounts, and a few are left
// uncategorised, as an import leaves a case.
export function forensicCase({ accounts = 10, months = 48, lines = 40 } = {}) {
  const rnd = random(23);
  const banks = ["ING", "Rabobank", "ABN AMRO", "SNS", "Triodos"];
  const own = Array.from({ length: accounts }, (_, a) => {
    const digits = String(1000000000 + a * 7919).slice(-10);
    return { id: `acc-${a + 1}`, bank: banks[a % banks.length], number: `NL${String(10 + a)}BANK${digits}` };
  });
  const payees = Array.from({ length: 300 }, (_, i) => ({
    name: `PAYEE ${i + 1} ${["BV", "VOF", "STICHTING", "HOLDING"][i % 4]}`,
    iban: `NL${String(40 + (i % 50))}PAYE${String(2000000000 + i * 104729).slice(-10)}`,
    category: `Category ${i % 12}`,
    subcategory: `Sub ${i % 5}`,
  }));
  const kase = { holderName: "Forensic Case", accounts: [] };
  for (const [a, acct] of own.entries()) {
    const statements = [];
    let opening = 250000 + a * 10000;
    for (let m = 0; m < months; m++) {
      const year = 2021 + Math.floor(m / 12);
      const mm = String((m % 12) + 1).padStart(2, "0");
      const days = new Date(Date.UTC(year, (m % 12) + 1, 0)).getUTCDate();
      const rows = [];
      for (let i = 0; i < lines; i++) {
        const date = `${year}-${mm}-${String(1 + Math.floor((i * days) / lines)).padStart(2, "0")}`;
        const pick = rnd();
        if (pick < 0.05) {
          const to = own[(a + 1 + Math.floor(rnd() * (accounts - 1))) % accounts];
          rows.push({
            date,
            description: `OVERBOEKING EIGEN REKENING ${to.number}`,
            amount: money(-naturalAmount(rnd)),
            category: "Transfer",
            iban: to.number,
            name: "Forensic Case",
          });
        } else if (pick < 0.2) {
          rows.push({
            date,
            description: "SALARIS WERKGEVER BV",
            amount: money(naturalAmount(rnd) * 3),
            category: "Income",
            subcategory: "Salary",
            name: "WERKGEVER BV",
            iban: "NL02ABNA0123456789",
          });
        } else {
          const p = payees[Math.floor(rnd() * payees.length)];
          const categorised = rnd() > 0.02;
          rows.push({
            date,
            description: `${p.name} ${1000 + Math.floor(rnd() * 9000)}`,
            amount: money(-naturalAmount(rnd)),
            category: categorised ? p.category : null,
            subcategory: categorised ? p.subcategory : null,
            name: p.name,
            iban: p.iban,
            forensic_flags: rnd() < 0.01 ? ["LARGE_CASH"] : [],
          });
        }
      }
      const s = statementRecord({
        id: `${acct.id}-${year}-${mm}`,
        bank: acct.bank,
        number: acct.number,
        masked: `****${acct.number.slice(-4)}`,
        holder: "Forensic Case",
        start: `${year}-${mm}-01`,
        end: `${year}-${mm}-${String(days).padStart(2, "0")}`,
        opening: money(opening),
        lines: rows,
      });
      opening = cents(s.closing_balance);
      statements.push(s);
    }
    kase.accounts.push({ id: acct.id, bankName: acct.bank, accountNumber: acct.number, statements });
  }
  return kase;
}
