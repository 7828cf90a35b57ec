// Prints the interface's money-flow graph of a file of statements (with its
// "missing_result" when the file has one).
//   tsx tools/flowgraph.ts FILE [--start D] [--end D]
import { buildMoneyFlowGraph } from "../src/pages/moneyflow/graph";
import { option, print, readCase, run } from "./read";

run(() => {
  const [file, ...rest] = process.argv.slice(2);
  if (!file) throw new Error("usage: flowgraph.ts FILE [--start D] [--end D]");
  const { statements, missing } = readCase(file);
  print(buildMoneyFlowGraph(statements, missing, option(rest, "--start"), option(rest, "--end")));
});
