import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DrawnInTurn } from "./DrawnInTurn";

const parts = (names: string[]) => (
  <>
    {names.map((n) => (
      <DrawnInTurn key={n} height={10}>
        <p>{n}</p>
      </DrawnInTurn>
    ))}
  </>
);

const drawn = () => screen.queryAllByText(/^part/).map((p) => p.textContent);

// One turn of the event loop: the timer that draws the next part.
const turn = () => act(() => vi.advanceTimersToNextTimer());

beforeEach(() => vi.useFakeTimers());
afterEach(async () => {
  cleanup();
  // The turn after the last part ends the round, so the next test starts a new one.
  await act(() => vi.runAllTimers());
  vi.useRealTimers();
});

describe("parts drawn in turn", () => {
  it("draws one part per turn, in the order they mount", async () => {
    render(parts(["part a", "part b", "part c"]));
    expect(drawn()).toEqual([]);
    await turn();
    expect(drawn()).toEqual(["part a"]);
    await turn();
    expect(drawn()).toEqual(["part a", "part b"]);
    await turn();
    expect(drawn()).toEqual(["part a", "part b", "part c"]);
  });

  it("is not held up by a part that went before its turn or while it was drawn", async () => {
    const view = render(parts(["part a", "part b", "part c", "part d"]));
    await turn();
    view.rerender(parts(["part a", "part c", "part d"]));
    await turn();
    await turn();
    expect(drawn()).toEqual(["part a", "part c", "part d"]);
    view.unmount();
    render(parts(["part e"]));
    await turn();
    expect(drawn()).toEqual(["part e"]);
  });
});
