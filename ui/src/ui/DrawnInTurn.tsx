// Parts of a long page drawn one per turn of the event loop, in the order they mount: a chart
// measures its labels and lays itself out as it is drawn, and over years of a case the charts
// and tables of one page drawn together keep the window busy for half a second. Until its turn
// a part holds its place at its height.
import { useEffect, useRef, useState, type ReactNode } from "react";

interface Turn {
  state: "waiting" | "drawing" | "done";
  draw: () => void;
}

const waiting: Turn[] = [];
let turning = false;

function nextTurn(): void {
  const turn = waiting.shift();
  if (!turn) {
    turning = false;
    return;
  }
  turn.state = "drawing";
  turn.draw();
}

function queue(turn: Turn): void {
  waiting.push(turn);
  if (turning) return;
  turning = true;
  setTimeout(nextTurn, 0);
}

// The next part is drawn in a later task than this one.
function done(turn: Turn): void {
  if (turn.state !== "drawing") return;
  turn.state = "done";
  setTimeout(nextTurn, 0);
}

// A part that goes before its turn, or before it passed its turn on, holds up no other.
function leave(turn: Turn): void {
  const i = waiting.indexOf(turn);
  if (i >= 0) waiting.splice(i, 1);
  done(turn);
}

export function DrawnInTurn({ height, children }: { height: number; children: ReactNode }) {
  const [drawn, setDrawn] = useState(false);
  const turn = useRef<Turn | null>(null);
  useEffect(() => {
    const mine: Turn = { state: "waiting", draw: () => setDrawn(true) };
    turn.current = mine;
    queue(mine);
    return () => leave(mine);
  }, []);
  useEffect(() => {
    if (drawn && turn.current) done(turn.current);
  }, [drawn]);
  return drawn ? <>{children}</> : <div style={{ minHeight: height }} aria-busy="true" />;
}
