// A case for the output pages: statements generated, read and categorised by
// the real service and stored through the workspace routes, as an import
// would leave them; and readers for the files the exports write.
import { readFileSync } from "node:fs";
import { makeStatements, runTool, seedCase, serviceJson } from "./support.mjs";

// Two accounts: a Rabobank current account over January and February and an
// ING account over February.
export const CASE_ACCOUNTS = [
  { id: "acc-rabo", bankName: "Rabobank", accountNumber: "NL44RABO0123456789", accountType: "personal" },
  { id: "acc-ing", bankName: "ING", accountNumber: "NL20INGB0001234567", accountType: "business" },
];

const FEBRUARY = [
  { date: "2024-02-01", description: "Huur februari", amount: "-750.00" },
  { date: "2024-02-05", description: "Salaris februari", continuation: "Werkgever B.V.", amount: "350.00" },
  { date: "2024-02-09", description: "Albert Heijn 1021 Utrecht", amount: "-38.15" },
  { date: "2024-02-14", description: "NS Reizigers", amount: "-12.50" },
  { date: "2024-02-21", description: "Eneco Energie", amount: "-62.20" },
  { date: "2024-02-27", description: "Jumbo Supermarkt", amount: "-21.40" },
];

export function caseStatements(dir) {
  const files = makeStatements(dir, {
    names: ["two_lane_nl", "ruled_nl"],
    layouts: [
      {
        name: "rabo_february",
        base: "two_lane_nl",
        statement: {
          period_start: "2024-02-01",
          period_end: "2024-02-29",
          opening_balance: "1300.00",
          transactions: FEBRUARY,
        },
      },
    ],
  });
  return [
    { account: "acc-rabo", file: files.two_lane_nl },
    { account: "acc-rabo", file: files.rabo_february },
    { account: "acc-ing", file: files.ruled_nl },
  ];
}

// Reads, categorises and stores each file; `unverified` names files stored
// without a verification, as a statement restored from an older case is.
export async function seedParsedCase(sidecar, { id, holderName, files, unverified = [] }) {
  await seedCase(sidecar, { id, holderName, accounts: CASE_ACCOUNTS });
  const statements = [];
  for (const { account, file } of files) {
    const parsed = await serviceJson(sidecar, "POST", "/parse", { file_path: file });
    if (!parsed.statement) throw new Error(`${file} did not parse: ${JSON.stringify(parsed).slice(0, 300)}`);
    const categorised = await serviceJson(sidecar, "POST", "/categorise", {
      statement: parsed.statement,
      ai_consent: false,
      skip_merchants: [],
    });
    const statement = { ...parsed.statement, transactions: categorised.transactions };
    const verification = unverified.includes(file) ? null : parsed.verification;
    await serviceJson(sidecar, "POST", "/workspace/statement", { account_id: account, statement, verification });
    statements.push(statement);
  }
  return statements;
}

// The entries of a zip file, read by the system's unzip.
export function zipEntries(file) {
  return runTool("unzip", ["-Z1", file], { encoding: "utf8" }).split("\n").filter(Boolean);
}

export function startsWith(file, text) {
  return readFileSync(file).subarray(0, text.length).toString("latin1") === text;
}

// True when every line of the text file ends in CR LF.
export function linesEndInCrLf(file) {
  const text = readFileSync(file, "latin1");
  const lines = text.split("\n");
  if (lines.at(-1) === "") lines.pop();
  return lines.length > 1 && lines.every((l) => l.endsWith("\r"));
}

// Client-side navigation, as the analysis bar does it: a reload would find
// the case not yet loaded and go Home.
export async function openPage(page, to) {
  await page.evaluate((p) => {
    window.history.pushState({}, "", p);
    window.dispatchEvent(new PopStateEvent("popstate"));
  }, to);
}
