// Prints what the forensic insights compute for a file of statements.
//   tsx tools/insights.ts benford|recurring|counterparties|balance FILE [--start D] [--end D]
//   tsx tools/insights.ts merchant-key TEXT...
import {
  balanceTimeline,
  benford,
  merchantKey,
  periodTransactions,
  recurring,
  topCounterparties,
} from "../src/pages/insights/stats";
import { option, print, readCase, run } from "./read";

run(() => {
  const [command, ...rest] = process.argv.slice(2);
  if (command === "merchant-key") return print(rest.map((text) => merchantKey(text)));
  const file = rest[0];
  if (!command || !file) throw new Error("usage: insights.ts benford|recurring|counterparties|balance FILE");
  const { statements } = readCase(file);
  const start = option(rest, "--start");
  const end = option(rest, "--end");
  const lines = periodTransactions(statements, start, end);
  if (command === "benford") return print(benford(lines));
  if (command === "recurring") return print(recurring(lines));
  if (command === "counterparties") return print(topCounterparties(lines));
  if (command === "balance") return print(balanceTimeline(statements, start, end));
  throw new Error(`unknown command ${command}`);
});
