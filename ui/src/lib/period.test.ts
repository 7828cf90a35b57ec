import { describe, expect, it } from "vitest";
import { periodLabel } from "./period";

describe("period label", () => {
  it.each([
    ["2024-03-01", "2024-03-31", "Mar 24"],
    ["2024-02-20", "2024-03-20", "Mar 24"],
    ["2023-12-01", null, "Dec 23"],
    [null, "2024-01-31", ""],
    ["2024-01-01", "2024-01-01", "Jan 24"],
    ["2023-12-16", "2024-01-15", "Dec 23"],
  ])("%s to %s reads %s", (start, end, label) => {
    expect(periodLabel(start, end)).toBe(label);
  });
});
