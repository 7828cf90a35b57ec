// The statements the journeys import: January and February of one account
// (February opens where January closed), an encrypted March, and a scan.
import { makeStatements } from "./support.mjs";

const FEBRUARY = [
  { date: "2024-02-01", description: "Huur februari", amount: "-750.00" },
  { date: "2024-02-05", description: "Salaris februari", continuation: "Werkgever B.V.", amount: "350.00" },
  { date: "2024-02-09", description: "Albert Heijn 1021 Utrecht", amount: "-38.15" },
  { date: "2024-02-14", description: "NS Reizigers", amount: "-12.50" },
  { date: "2024-02-21", description: "Eneco Energie", amount: "-62.20" },
  { date: "2024-02-27", description: "Jumbo Supermarkt", amount: "-21.40" },
];

const MARCH = [
  { date: "2024-03-04", description: "Huur maart", amount: "-750.00" },
  { date: "2024-03-06", description: "Salaris maart", amount: "1200.00" },
  { date: "2024-03-18", description: "Kruidvat 7731", amount: "-14.99" },
];

export const PASSWORD = "s3cret";

// The January statement (two_lane_nl) closes at 1300.00.
export function journeyStatements(dir) {
  return makeStatements(dir, {
    names: ["two_lane_nl", "image_only_nl"],
    layouts: [
      {
        name: "february_nl",
        base: "two_lane_nl",
        statement: {
          period_start: "2024-02-01",
          period_end: "2024-02-29",
          opening_balance: "1300.00",
          transactions: FEBRUARY,
        },
      },
      {
        name: "march_locked_nl",
        base: "enc_aes",
        statement: {
          period_start: "2024-03-01",
          period_end: "2024-03-31",
          opening_balance: "765.75",
          transactions: MARCH,
        },
      },
    ],
  });
}

// Ten months of one account, 40 lines each, for the timing of a drop of ten.
export function tenStatements(dir) {
  const layouts = [];
  for (let m = 1; m <= 10; m++) {
    const mm = String(m).padStart(2, "0");
    layouts.push({
      name: `month_${mm}_nl`,
      base: "long_two_lane_nl",
      statement: {
        period_start: `2023-${mm}-01`,
        period_end: `2023-${mm}-28`,
        generate: { count: 40, seed: m, start: `2023-${mm}-01` },
      },
    });
  }
  return makeStatements(dir, { layouts });
}
