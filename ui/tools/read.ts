// Shared by the command-line harnesses: read statements from a JSON file (an
// array of statements, one statement, or {"statements": [...]}), and options.
import { readFileSync } from "node:fs";
import type { MissingStatementResult, Statement } from "../src/api/types";

export interface CaseFile {
  statements: Statement[];
  missing: MissingStatementResult | null;
}

interface CaseJson {
  statements?: unknown;
  missing_result?: MissingStatementResult | null;
}

export function readCase(file: string): CaseFile {
  const data: unknown = JSON.parse(readFileSync(file, "utf8"));
  if (Array.isArray(data)) return { statements: data as Statement[], missing: null };
  const { statements, missing_result } = data as CaseJson;
  if (Array.isArray(statements)) return { statements: statements as Statement[], missing: missing_result ?? null };
  return { statements: [data as Statement], missing: null };
}

export function option(args: string[], name: string): string | null {
  const i = args.indexOf(name);
  return i >= 0 ? (args[i + 1] ?? null) : null;
}

export function options(args: string[], name: string): string[] {
  const out: string[] = [];
  args.forEach((a, i) => {
    const value = args[i + 1];
    if (a === name && value !== undefined) out.push(value);
  });
  return out;
}

export function run(main: () => void | Promise<void>): void {
  Promise.resolve()
    .then(main)
    .catch((err: unknown) => {
      process.stderr.write(`${err instanceof Error ? err.message : String(err)}\n`);
      process.exit(1);
    });
}

export function print(value: unknown): void {
  process.stdout.write(JSON.stringify(value, null, 2) + "\n");
}
