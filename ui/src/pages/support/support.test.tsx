import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as api from "../../api";
import { CANNOT_SEND, SupportForm } from "./SupportForm";
import { UnreadableStatementFlow } from "./UnreadableStatementFlow";
import { only } from "../../test/records";

vi.mock("../../api", () => ({
  anonymiseForSupport: vi.fn(),
  submitSupport: vi.fn(),
  openSupport: vi.fn(),
}));

const anonymise = vi.mocked(api.anonymiseForSupport);
const submit = vi.mocked(api.submitSupport);
const open = vi.mocked(api.openSupport);

const FILE = { path: "/cases/odd.pdf", name: "odd.pdf", error: "No transactions found", errorCode: "NO_ROWS" };
const COPY = only<api.AnonymisedCopy>({
  ok: true,
  token: "t".repeat(32),
  preview_path: "/tmp/clone.pdf",
  page_count: 2,
  size_bytes: 300,
});

const flush = () => act(async () => {});
const step = () => document.querySelector("[data-step]")?.getAttribute("data-step");
const press = async (name: string | RegExp) => {
  fireEvent.click(screen.getByRole("button", { name }));
  await flush();
};

function mount() {
  render(<UnreadableStatementFlow file={FILE} onClose={() => {}} />);
}

async function toReview() {
  anonymise.mockResolvedValueOnce(COPY);
  mount();
  await press("Yes, obfuscate & show me first");
  expect(step()).toBe("review");
}

beforeEach(() => {
  anonymise.mockReset();
  submit.mockReset();
  open.mockReset();
});
afterEach(cleanup);

describe("the unreadable-statement flow", () => {
  it("shows a small copy as 1 KB and sends without sign-in or e-mail, leaving both out", async () => {
    await toReview();
    expect(anonymise).toHaveBeenCalledWith("/cases/odd.pdf", null);
    screen.getByText("· 2 pages · 1 KB");
    submit.mockResolvedValueOnce(only<api.SupportSubmitted>({ ok: true }));
    await press("Approve & send to support");
    expect(step()).toBe("done");
    const record = submit.mock.calls[0]?.[0];
    expect(record).toMatchObject({
      token: COPY.token,
      original_filename: "odd.pdf",
      parser_error: "No transactions found",
      parser_error_code: "NO_ROWS",
    });
    for (const absent of ["contact_email", "uid", "note"]) expect(record).not.toHaveProperty(absent);
    expect(document.body.textContent).toMatch(/ get back to you, usually within 48 hours\./);
  });

  it("sends the typed address and note, trimmed, and names the address when done", async () => {
    await toReview();
    fireEvent.change(screen.getByLabelText(/^Your email/), { target: { value: "  a@b.nl " } });
    fireEvent.change(screen.getByLabelText(/^Anything else\?/), { target: { value: " ABN layout " } });
    submit.mockResolvedValueOnce(only<api.SupportSubmitted>({ ok: true }));
    await press("Approve & send to support");
    expect(submit.mock.calls[0]?.[0]).toMatchObject({ contact_email: "a@b.nl", note: "ABN layout" });
    expect(document.body.textContent).toMatch(/ reply to a@b\.nl, usually/);
  });

  it.each([
    [
      "a refusal without its reason",
      () => submit.mockResolvedValueOnce(only<api.SupportSubmitted>({ ok: false })),
      "The upload didn't go through.",
    ],
    [
      "the service's own refusal",
      () => submit.mockResolvedValueOnce(only<api.SupportSubmitted>({ ok: false, error: "server error (502)" })),
      "server error (502)",
    ],
    ["a request that fails", () => submit.mockRejectedValueOnce(new Error("Failed to fetch")), "Failed to fetch"],
    [
      "a request that fails without a message",
      () => submit.mockRejectedValueOnce(new Error("")),
      "Network error — please try again.",
    ],
  ])("ends a send in the error step on %s, and Try again goes back to the review", async (_, arrange, text) => {
    await toReview();
    arrange();
    await press("Approve & send to support");
    expect(step()).toBe("error");
    expect(document.body.textContent).toContain(text);
    await press("Try again");
    expect(step()).toBe("review");
    expect(anonymise).toHaveBeenCalledTimes(1);
  });

  it("asks for the password, says when it was wrong, and reaches the review with the right one", async () => {
    anonymise
      .mockResolvedValueOnce(only<api.AnonymisedCopy>({ ok: false, reason: "password_required" }))
      .mockResolvedValueOnce(only<api.AnonymisedCopy>({ ok: false, reason: "password_required" }))
      .mockResolvedValueOnce(COPY);
    mount();
    await press("Yes, obfuscate & show me first");
    expect(step()).toBe("password");
    expect(screen.queryByText(/That password didn't open the PDF/)).toBeNull();
    const field = screen.getByLabelText("PDF password");
    fireEvent.change(field, { target: { value: "wrong" } });
    await press("Continue");
    screen.getByText("That password didn't open the PDF. Please try again.");
    fireEvent.change(screen.getByLabelText("PDF password"), { target: { value: "right" } });
    await press("Continue");
    expect(step()).toBe("review");
    expect(anonymise.mock.calls.map((c) => c[1])).toEqual([null, "wrong", "right"]);
  });

  it.each([
    ["file_missing", "We can't find this file"],
    ["cannot_anonymise", "Couldn't create a safe copy"],
    [undefined, "Couldn't create a safe copy"],
  ])("says why no copy could be made for the reason %s", async (reason, title) => {
    anonymise.mockResolvedValueOnce(only<api.AnonymisedCopy>({ ok: false, reason }));
    mount();
    await press("Yes, obfuscate & show me first");
    expect(step()).toBe("cannot");
    screen.getByText(title);
  });

  it("anonymises again from the error step when no copy was made", async () => {
    anonymise.mockRejectedValueOnce(new Error("")).mockResolvedValueOnce(COPY);
    mount();
    await press("Yes, obfuscate & show me first");
    expect(step()).toBe("error");
    screen.getByText("Could not create the anonymised copy.");
    await press("Try again");
    expect(step()).toBe("review");
  });

  it("shows where the copy is when it cannot be opened", async () => {
    await toReview();
    open.mockResolvedValueOnce(only<api.SupportOpened>({ ok: false }));
    await press(/^Open the anonymised copy/);
    expect(document.querySelector(".support-note")?.textContent).toBe(
      "Couldn't open it automatically. You'll find it here:\n/tmp/clone.pdf",
    );
  });
});

describe("the support form in a build without sign-in", () => {
  it("says reports can't be sent from it, rather than blaming the connection", () => {
    render(<SupportForm />);
    fireEvent.change(screen.getByLabelText("Describe the issue"), { target: { value: "The narrative is wrong." } });
    expect(screen.getByTestId("support-unavailable").textContent).toBe(CANNOT_SEND);
    expect(CANNOT_SEND).toContain("Sign-in is not available in this build.");
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Submit report" }).disabled).toBe(true);
  });
});
