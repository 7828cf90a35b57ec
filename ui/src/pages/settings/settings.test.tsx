import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as api from "../../api";
import type { ModelCatalogEntry, ModelCatalogStatus, ModelStatus } from "../../api/types";
import { modelStatus } from "../../test/records";
import { CommunitySection } from "./CommunitySection";
import { ModelSection } from "./ModelSection";
import { savedAt } from "./parts";
import { brandingFrom, DEFAULT_BRANDING, normaliseAccent, parseThreshold, validAccent } from "./settingsModel";

vi.mock("../../api", () => ({
  getModelCatalog: vi.fn(),
  getModelStatus: vi.fn(),
  selectModel: vi.fn(),
  selectCustomModel: vi.fn(),
  saveSettings: vi.fn(),
}));

const catalogOf = vi.mocked(api.getModelCatalog);
const statusOf = vi.mocked(api.getModelStatus);
const select = vi.mocked(api.selectModel);

const status = (state: string, extra: Partial<ModelStatus> = {}): ModelStatus =>
  modelStatus({
    state,
    progress_pct: 0,
    downloaded_bytes: 0,
    total_bytes: 0,
    ...extra,
  });
const model = (id: string, extra: Partial<ModelCatalogEntry>): ModelCatalogEntry => ({
  id,
  name: id,
  tier: id,
  filename: `${id}.gguf`,
  size_label: "1.9 GB",
  size_bytes: 1_900_000_000,
  ram_hint: "Needs ~4 GB free RAM",
  description: "",
  source_label: "Hugging Face",
  self_hosted: false,
  is_default: false,
  on_disk: false,
  active: false,
  ...extra,
});
const catalog = (models: ModelCatalogEntry[], s = status("ready")): ModelCatalogStatus => ({
  active_id: "portable",
  custom: { active: false, path: "" },
  models,
  status: s,
});
const CATALOG = catalog([
  model("portable", { active: true, on_disk: true }),
  model("balanced", { on_disk: true }),
  model("powerful", { size_label: "3.8 GB" }),
]);

const flush = () => act(async () => {});
const card = (id: string) => within(document.querySelector(`[data-model="${id}"]`) as HTMLElement);

async function mount() {
  render(<ModelSection />);
  await flush();
}

beforeEach(() => {
  vi.useRealTimers();
  catalogOf.mockReset().mockResolvedValue(CATALOG);
  statusOf.mockReset();
  select.mockReset();
});
afterEach(cleanup);

describe("the model choice", () => {
  it("switches to a model already on disk without asking", async () => {
    select.mockResolvedValueOnce({ ...status("ready"), ok: true });
    await mount();
    fireEvent.click(card("balanced").getByRole("button", { name: "Use this model" }));
    await flush();
    expect(select).toHaveBeenCalledWith("balanced");
    expect(catalogOf).toHaveBeenCalledTimes(2);
  });

  it("asks before a download and starts it only once confirmed", async () => {
    select.mockResolvedValueOnce({ ...status("checking", { target_model_id: "powerful" }), ok: true });
    await mount();
    fireEvent.click(card("powerful").getByRole("button", { name: "Download 3.8 GB" }));
    card("powerful").getByText(/This downloads 3\.8 GB directly from Hugging Face/);
    expect(select).not.toHaveBeenCalled();
    fireEvent.click(card("powerful").getByRole("button", { name: "Download & switch" }));
    await flush();
    expect(select).toHaveBeenCalledWith("powerful");
    card("powerful").getByText("Working…");
    screen.getByText("Verifying model…");
    expect(card("balanced").getByRole("button", { name: "Use this model" })).toHaveProperty("disabled", true);
  });

  it.each([
    [{ ok: false, error: "A model download is already in progress." }, "A model download is already in progress."],
    [{ ok: false }, "Couldn't start the model switch."],
  ])("shows a refused switch and ends it: %j", async (reply, text) => {
    select.mockResolvedValueOnce({ ...status("ready"), ...reply });
    await mount();
    fireEvent.click(card("balanced").getByRole("button", { name: "Use this model" }));
    await flush();
    screen.getByText(text);
    expect(card("balanced").getByRole("button", { name: "Use this model" })).toHaveProperty("disabled", false);
  });

  it("polls a running download and ends the switch with its failure, reloading the catalogue", async () => {
    vi.useFakeTimers();
    select.mockResolvedValueOnce({
      ...status("downloading", { target_model_id: "powerful", progress_pct: 40 }),
      ok: true,
    });
    statusOf
      .mockResolvedValueOnce(status("downloading", { target_model_id: "powerful", progress_pct: 80 }))
      .mockResolvedValueOnce(status("no_internet"));
    await mount();
    fireEvent.click(card("powerful").getByRole("button", { name: "Download 3.8 GB" }));
    fireEvent.click(card("powerful").getByRole("button", { name: "Download & switch" }));
    await flush();
    screen.getByText("Downloading model…");
    await act(async () => vi.advanceTimersByTimeAsync(2000));
    expect(statusOf).toHaveBeenCalledTimes(1);
    screen.getByText(/· 80%/);
    await act(async () => vi.advanceTimersByTimeAsync(2000));
    expect(statusOf).toHaveBeenCalledTimes(2);
    screen.getByText("Model switch failed.");
    expect(screen.queryByText("Working…")).toBeNull();
    expect(catalogOf).toHaveBeenCalledTimes(2);
    // Nothing runs any more, so nothing is asked.
    await act(async () => vi.advanceTimersByTimeAsync(6000));
    expect(statusOf).toHaveBeenCalledTimes(2);
  });
});

describe("community sharing", () => {
  it("shows the stored consent and withdraws it through the settings document", async () => {
    const save = vi.mocked(api.saveSettings).mockResolvedValue({ allow_community_sync: false });
    render(<CommunitySection loaded initial />);
    const box = screen.getByRole("checkbox", { name: "Share my merchant corrections with the community" });
    expect((box as HTMLInputElement).checked).toBe(true);
    expect(screen.getByText(/nothing about your corrections leaves this computer/)).toBeTruthy();
    fireEvent.click(box);
    await flush();
    expect(save).toHaveBeenCalledWith({ allow_community_sync: false });
    expect((box as HTMLInputElement).checked).toBe(false);
  });
});

describe("the model's true state", () => {
  const firstStart = catalog(
    [model("portable", { active: true, on_disk: false, size_label: "676 MB" }), model("balanced", {})],
    status("no_internet", { error: "No internet connection" }),
  );

  it("calls a chosen model that was never downloaded what it is, and points offline users to a file on disk", async () => {
    catalogOf.mockReset().mockResolvedValue(firstStart);
    await mount();
    expect(card("portable").queryByText("In use")).toBeNull();
    expect(card("portable").queryByText("Active")).toBeNull();
    card("portable").getByText("Not downloaded");
    card("portable").getByRole("button", { name: "Download 676 MB" });
    screen.getByText(/The active model has not been downloaded, and the download cannot reach the network/);
  });

  it("says a downloaded active model is in use, without the offline note", async () => {
    await mount();
    card("portable").getByText("In use");
    expect(card("portable").queryByText("Not downloaded")).toBeNull();
    expect(screen.queryByText(/cannot reach the network/)).toBeNull();
  });
});

describe("settings rules", () => {
  it.each([
    ["0", 0],
    ["12.5", 12.5],
    ["-1", null],
    ["abc", null],
    ["", null],
    ["  ", null],
    ["Infinity", null],
  ])("reads the threshold %j as %j", (text, value) => expect(parseThreshold(text)).toBe(value));

  it.each([
    ["#1e3a5f", "1E3A5F", true],
    [" 1e3a5f ", "1E3A5F", true],
    ["1E3A5", "1E3A5", false],
    ["##1E3A5F", "#1E3A5F", false],
    ["GGGGGG", "GGGGGG", false],
  ])("normalises the accent %j to %j (valid: %j)", (text, normal, valid) => {
    expect(normaliseAccent(text)).toBe(normal);
    expect(validAccent(normaliseAccent(text))).toBe(valid);
  });

  it("overlays only the branding fields the document holds as text", () => {
    const b = brandingFrom({ firm_name: "Jansen", firm_tagline: null, use_custom: "yes", logo_path: 7 });
    expect(b).toEqual({ ...DEFAULT_BRANDING, firm_name: "Jansen" });
    expect(brandingFrom({ use_custom: true }).use_custom).toBe(true);
    expect(brandingFrom(null)).toEqual(DEFAULT_BRANDING);
  });
});

describe("the saved time", () => {
  it("is written as the interface writes times, whatever the browser's locale", () => {
    expect(savedAt()).toMatch(/^Saved at \d{2}:\d{2}:\d{2}$/);
  });
});
