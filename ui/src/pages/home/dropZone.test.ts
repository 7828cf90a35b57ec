import { describe, expect, it } from "vitest";
import type { ModelStatus } from "../../api/types";
import { modelStatus } from "../../test/records";
import { zoneWording } from "./DropZone";
import type { ModelStatusHook } from "./useModelStatus";

function hook(status: Partial<ModelStatus>, stalled = false): ModelStatusHook {
  const s = modelStatus(status);
  return {
    status: s,
    isReady: s.state === "ready",
    stalled,
    retry: async () => {},
    firstStatus: async () => s,
  };
}

const NOT_INSTALLED_TIP =
  "The local AI engine isn't installed — Kestrova can't analyse statements without it. Click to retry.";

describe("what a card's drop zone says", () => {
  it.each([
    [
      "ready",
      false,
      hook({ state: "ready", progress_pct: 100 }),
      "Drop statements here",
      "Click to browse PDFs",
      undefined,
    ],
    // Reading the card's files comes first; the tip still tells of the engine.
    ["reading, ready", true, hook({ state: "ready" }), "Processing statements…", "", undefined],
    ["reading, engine failed", true, hook({ state: "error" }), "Processing statements…", "", NOT_INSTALLED_TIP],
    [
      "engine failed",
      false,
      hook({ state: "error" }),
      "AI engine not installed",
      "Required to analyse statements — click to retry the download.",
      NOT_INSTALLED_TIP,
    ],
    [
      "download stalled",
      false,
      hook({ state: "downloading", progress_pct: 30 }, true),
      "AI engine not installed",
      "Required to analyse statements — click to retry the download.",
      NOT_INSTALLED_TIP,
    ],
    [
      "downloading",
      false,
      hook({ state: "downloading", progress_pct: 42.4 }),
      "Setting up AI engine…",
      "Imports unlock when the AI engine finishes downloading (42%).",
      "AI engine downloading (42%) — imports will unlock automatically when it finishes.",
    ],
  ])("%s", (_, parsing, model, title, text, tip) => {
    expect(zoneWording(parsing, model)).toEqual({ title, text, tip });
  });
});
