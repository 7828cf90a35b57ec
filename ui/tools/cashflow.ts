// Prints what the cash-flow diagram computes for a file of statements.
//   tsx tools/cashflow.ts model  FILE [--start D] [--end D]
//   tsx tools/cashflow.ts layout FILE [--expand ID]... [--start D] [--end D]
//   tsx tools/cashflow.ts svg    FILE [--start D] [--end D]
import { caseCurrency } from "../src/lib/currency";
import { layoutCashFlow } from "../src/pages/cashflow/layout";
import { buildCashFlowModel } from "../src/pages/cashflow/model";
import { renderCashFlowSvg } from "../src/pages/cashflow/svg";
import { option, options, print, readCase, run } from "./read";

run(() => {
  const [command, file, ...rest] = process.argv.slice(2);
  if (!command || !file)
    throw new Error("usage: cashflow.ts model|layout|svg FILE [--expand ID] [--start D] [--end D]");
  const { statements } = readCase(file);
  const model = buildCashFlowModel(statements, option(rest, "--start"), option(rest, "--end"));
  if (command === "model") return print(model);
  if (command === "layout") {
    const layout = layoutCashFlow(model, new Set(options(rest, "--expand")));
    return print({ inCats: model.inCats, outCats: model.outCats, ...layout });
  }
  if (command === "svg") {
    process.stdout.write(renderCashFlowSvg(model, caseCurrency(statements)) + "\n");
    return;
  }
  throw new Error(`unknown command ${command}`);
});
