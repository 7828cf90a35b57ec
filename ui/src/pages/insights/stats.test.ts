import { describe, expect, it } from "vitest";
import type { Transaction } from "../../api/types";
import { statement } from "../../test/factory";
import { balanceTimeline, benford, firstDigit, merchantKey, merchantName, recurring, topCounterparties } from "./stats";

// Amounts with the given count of each first digit 1 to 9.
function amounts(counts: number[]): Transaction[] {
  const lines = counts.flatMap((count, i) =>
    Array.from({ length: count }, (_, k) => ({ amount: `-${i + 1}${String(k % 100).padStart(2, "0")}.${k % 7}3` })),
  );
  return statement(lines).transactions;
}

const benfordCounts = (n: number) => Array.from({ length: 9 }, (_, i) => Math.round(n * Math.log10(1 + 1 / (i + 1))));

describe("first-digit test", () => {
  it.each([
    ["1,000 amounts in Benford's shares", benfordCounts(1000), "close"],
    ["99 amounts", [99, 0, 0, 0, 0, 0, 0, 0, 0], "insufficient"],
    // Raw deviation 0.0129: the screen judges it uncorrected.
    ["150 amounts a little off", [53, 26, 19, 15, 12, 10, 7, 5, 3], "marginal"],
    ["150 amounts all starting with 9", [0, 0, 0, 0, 0, 0, 0, 0, 150], "nonconform"],
  ])("%s give %s", (_, counts, verdict) => {
    const r = benford(amounts(counts));
    expect(r.n).toBe(counts.reduce((a, b) => a + b));
    expect(r.verdict).toBe(verdict);
    expect(r.rows.map((row) => row.count)).toEqual(counts);
  });

  it("reads the digit from the text and counts round amounts of 50 and more", () => {
    expect([firstDigit("19.99"), firstDigit("-95.00"), firstDigit("0.0071"), firstDigit("0.00")]).toEqual([
      1,
      9,
      7,
      null,
    ]);
    const r = benford(
      statement(["19.99", "95.00", "50.00", "150.00", "49.99", "0.00"].map((amount) => ({ amount }))).transactions,
    );
    expect(r.n).toBe(5);
    expect(r.rows[0]?.count).toBe(2); // 19.99 and 150.00
    expect(r.rows[8]?.count).toBe(1);
    expect([r.roundBase, r.roundRate]).toEqual([3, 2 / 3]);
    expect(r.rows[0]?.expected).toBe(30.1);
  });
});

describe("merchant key", () => {
  it.each([
    ["SEPA OVERBOEKING IBAN: NL00BANK0123456789 BIC: BANKNL2A NAAM: FALK R OMSCHRIJVING: HUUR", "FALK"],
    ["BETAALPAS BAKERY CORNER 1234,PAS123", "BAKERY CORNER"],
    ["(X) STREAMCO 00123 STOCKHOLM", "STREAMCO STOCKHOLM"],
    ["OVERBOEKING NL00BANK0123456789 HUUR MEI", "HUUR MEI"],
    ["Café Noir Utrecht centrum", "CAFÉ NOIR UTRECHT"],
    ["NAME: Ταβέρνα Ωραία", "ΤΑΒΈΡΝΑ ΩΡΑΊΑ"],
    ["", ""],
  ])("%s", (description, key) => {
    expect(merchantKey(description)).toBe(key);
  });
});

describe("merchant names", () => {
  it.each([
    ["BAKERY CORNER", "Bakery Corner"],
    ["CAFÉS NOIR", "Cafés Noir"],
    ["ΤΑΒΈΡΝΑ ΩΡΑΊΑ", "Ταβέρνα Ωραία"],
  ])("%s reads %s", (key, name) => {
    expect(merchantName(key)).toBe(name);
  });
});

describe("recurring payments and counterparties", () => {
  it("finds a monthly debit with the upper middle gap, and nothing on a 10–11 day rhythm", () => {
    const monthly = ["2024-01-01", "2024-01-29", "2024-02-29", "2024-03-30", "2024-04-30"].map((date) => ({
      date,
      amount: "-12.99",
      description: "STREAMCO",
    }));
    const uneven = ["2024-01-01", "2024-01-11", "2024-01-22"].map((date) => ({
      date,
      amount: "-5.00",
      description: "KIOSK",
    }));
    const items = recurring(statement([...monthly, ...uneven]).transactions);
    expect(items).toEqual([
      { merchant: "Streamco", count: 5, cadence: "Monthly", avgAmount: -12.99, lastDate: "2024-04-30" },
    ]);
  });

  it("keeps one steady stream with an outlier, and splits debits from credits", () => {
    const lines = [
      ...["2023-01-01", "2023-02-01", "2023-03-01", "2023-04-01"].map((date, i) => ({
        date,
        amount: i === 3 ? "-40.00" : "-12.99",
        description: "GYM CLUB",
      })),
      ...["2023-01-15", "2023-02-15"].map((date) => ({ date, amount: "12.99", description: "GYM CLUB" })),
    ];
    const txns = statement(lines).transactions;
    expect(recurring(txns).map((r) => [r.merchant, r.count, r.avgAmount])).toEqual([["Gym Club", 4, -12.99]]);
    expect(topCounterparties(txns)).toEqual([
      {
        merchant: "Gym Club",
        count: 6,
        totalOut: expect.closeTo(78.97, 9),
        totalIn: expect.closeTo(25.98, 9),
        firstDate: "2023-01-01",
        lastDate: "2023-04-01",
      },
    ]);
  });
});

describe("top counterparties' totals", () => {
  // Sums that binary numbers get wrong: ten times 0.15 is 1.4999999999999998 there,
  // 55 times 0.10 is 5.4999999999999964.
  it.each([
    ["ten debits of 0.15", 10, "-0.15", { totalOut: 1.5, totalIn: 0 }],
    ["55 credits of 0.10", 55, "0.10", { totalOut: 0, totalIn: 5.5 }],
    ["50 debits of 0.07", 50, "-0.07", { totalOut: 3.5, totalIn: 0 }],
  ])("%s are summed in cents", (_, n, amount, totals) => {
    const lines = Array.from({ length: n }, () => ({ amount, description: "GYM CLUB" }));
    const [party] = topCounterparties(statement(lines).transactions);
    expect(party && { totalOut: party.totalOut, totalIn: party.totalIn }).toEqual(totals);
  });
});

describe("balance timeline", () => {
  it("shows accounts with two dates, bridges gaps and finds the first lowest point in line order", () => {
    const a = statement(
      [
        { date: "2024-01-01", amount: "-1000.00", balance: "-50.00" },
        { date: "2024-01-03", amount: "10.00", balance: "-40.00" },
        { date: "2024-01-03", amount: "10.00", balance: "-50.00" },
        { date: "2024-01-05", amount: "10.00", balance: "20.00" },
      ],
      { account_number_masked: "****1111" },
    );
    const b = statement(
      [
        { date: "2024-01-02", amount: "1.00", balance: "0.00" },
        { date: "2024-01-05", amount: "1.00", balance: "5.00" },
      ],
      { account_number_masked: "****2222" },
    );
    const single = statement([{ date: "2024-01-02", amount: "1.00", balance: "-999.00" }], {
      account_number_masked: "****3333",
    });
    const t = balanceTimeline([a, b, single], null, null);
    expect(t.accounts).toEqual(["····1111", "····2222"]);
    expect(t.low).toEqual({ account: "····1111", date: "2024-01-01", value: -50 });
    expect(t.zeroDays).toBe(3); // 01-01 and 01-03 in one account, 01-02 in the other
    expect(t.data).toEqual([
      { date: "2024-01-01", "····1111": -50 },
      { date: "2024-01-02", "····2222": 0 },
      { date: "2024-01-03", "····1111": -50 },
      { date: "2024-01-05", "····1111": 20, "····2222": 5 },
    ]);
    expect(balanceTimeline([single], null, null)).toMatchObject({ accounts: [], low: null });
  });
});
