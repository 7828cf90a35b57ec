import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import * as api from "../../api";
import type { AvailableReports, PeriodReport } from "../../api";
import { statement } from "../../test/factory";
import { useReportPeriod } from "./useReportPeriod";

vi.mock("../../api", () => ({
  availableReports: vi.fn(),
  fullReport: vi.fn(),
  monthlyReport: vi.fn(),
  yearlyReport: vi.fn(),
}));

const available = vi.mocked(api.availableReports);
const full = vi.mocked(api.fullReport);

function later<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const STATEMENTS = [statement([])];
const PERIODS = { years: [] } as unknown as AvailableReports;
const REPORT = { total_debit: "-10.00" } as unknown as PeriodReport;

afterEach(() => vi.clearAllMocks());

describe("the report's periods and its full period", () => {
  it("asks for both at once and shows the full period once the periods are known", async () => {
    const periods = later<AvailableReports>();
    const report = later<PeriodReport>();
    available.mockReturnValue(periods.promise);
    full.mockReturnValue(report.promise);
    const { result } = renderHook(() => useReportPeriod(STATEMENTS));
    expect(available).toHaveBeenCalledTimes(1);
    expect(full).toHaveBeenCalledTimes(1);
    await act(async () => report.resolve(REPORT));
    // The full period waits for the periods.
    expect(result.current.report).toBeNull();
    await act(async () => periods.resolve(PERIODS));
    await waitFor(() => expect(result.current.report).toBe(REPORT));
    expect(result.current.available).toBe(PERIODS);
    expect(full).toHaveBeenCalledTimes(1);
  });

  it.each([
    { name: "the periods fail: the page stays empty", periodsFail: true, reportFails: false, error: null },
    { name: "both fail: the page stays empty", periodsFail: true, reportFails: true, error: null },
    { name: "the full period fails: its error shows", periodsFail: false, reportFails: true, error: "busy" },
  ])("$name", async ({ periodsFail, reportFails, error }) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    available.mockImplementation(() => (periodsFail ? Promise.reject(new Error("down")) : Promise.resolve(PERIODS)));
    full.mockImplementation(() => (reportFails ? Promise.reject(new Error("busy")) : Promise.resolve(REPORT)));
    const { result } = renderHook(() => useReportPeriod(STATEMENTS));
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(result.current.report).toBeNull();
    expect(result.current.error).toBe(error);
    expect(result.current.available).toBe(periodsFail ? null : PERIODS);
  });
});
