import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import * as api from "../../api";
import { BrandingSection } from "./BrandingSection";
import { brandingFrom, type Branding } from "./settingsModel";

vi.mock("../../api", () => ({
  saveSettings: vi.fn(),
  setBrandingLogo: vi.fn(),
  resetBrandingLogo: vi.fn(),
  getBrandingLogo: vi.fn(async () => null),
}));
vi.mock("../../lib/shellBridge", () => ({
  isInsideShell: () => true,
  openDialog: vi.fn(async () => "/home/user/logo.png"),
  LOGO_FILTER: { name: "Images", extensions: ["png", "jpg"] },
}));

// The settings document as the service keeps it: the logo routes answer the
// stored branding, which knows nothing of fields typed and not yet saved.
const STORED = { use_custom: true, firm_name: "", logo_path: "" };

function Page() {
  const [branding, setBranding] = useState<Branding>(brandingFrom(STORED));
  return <BrandingSection branding={branding} onChange={setBranding} loaded />;
}

const flush = () => act(async () => {});

describe("report branding", () => {
  afterEach(cleanup);

  it.each([
    ["upload", "Upload logo (PNG / JPG)", { ...STORED, logo_path: "/data/branding/logo.png" }],
    ["removal", "Remove custom logo (use Kestrova default)", { ...STORED, logo_path: "" }],
  ])("a logo %s keeps the firm details just typed, and saving stores them", async (_kind, button, reply) => {
    vi.mocked(api.setBrandingLogo).mockResolvedValue({ report_branding: reply });
    vi.mocked(api.resetBrandingLogo).mockResolvedValue({ report_branding: reply });
    vi.mocked(api.saveSettings).mockImplementation(async (body) => ({
      report_branding: { ...reply, ...(body.report_branding as object) },
    }));
    render(<Page />);
    if (button.startsWith("Remove")) {
      vi.mocked(api.setBrandingLogo).mockResolvedValueOnce({
        report_branding: { ...STORED, logo_path: "/data/branding/logo.png" },
      });
      fireEvent.click(screen.getByRole("button", { name: "Upload logo (PNG / JPG)" }));
      await flush();
    }
    fireEvent.change(screen.getByLabelText("Firm name"), { target: { value: "Vos & Partners" } });
    fireEvent.change(screen.getByLabelText("Tagline"), { target: { value: "Asset tracing" } });
    fireEvent.click(screen.getByRole("button", { name: button }));
    await flush();
    expect(screen.getByLabelText<HTMLInputElement>("Firm name").value).toBe("Vos & Partners");
    expect(screen.getByLabelText<HTMLInputElement>("Tagline").value).toBe("Asset tracing");
    expect(screen.queryByText("logo.png") !== null).toBe(reply.logo_path !== "");

    fireEvent.click(screen.getByRole("button", { name: "Save branding" }));
    await flush();
    const sent = vi.mocked(api.saveSettings).mock.calls.at(-1)![0].report_branding as Record<string, unknown>;
    expect(sent.firm_name).toBe("Vos & Partners");
    expect(sent.firm_tagline).toBe("Asset tracing");
  });
});
