import { describe, expect, it, vi } from "vitest";
import { keepLast } from "./keepLast";

describe("keepLast", () => {
  it("works out again only when an input is another object or value", () => {
    const compute = vi.fn((rows: number[], start: string | null) => ({ n: rows.length, start }));
    const kept = keepLast(compute);
    const rows = [1, 2];
    const first = kept(rows, null);
    expect(kept(rows, null)).toBe(first);
    expect(compute).toHaveBeenCalledTimes(1);
    // A changed list is a new list, with the same text or not.
    expect(kept([1, 2], null)).toEqual(first);
    expect(compute).toHaveBeenCalledTimes(2);
    expect(kept([1, 2], "2024-01-01")).toEqual({ n: 2, start: "2024-01-01" });
    expect(compute).toHaveBeenCalledTimes(3);
  });

  it("keeps no failure: the next call tries again", () => {
    let fail = true;
    const kept = keepLast((x: number) => {
      if (fail) throw new Error("no");
      return x * 2;
    });
    expect(() => kept(1)).toThrow("no");
    fail = false;
    expect(kept(1)).toBe(2);
  });
});
