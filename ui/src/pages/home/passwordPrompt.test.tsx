import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { PasswordPrompt } from "./PasswordPrompt";

afterEach(cleanup);

it.each([[undefined], ["Wrong password — try again."]])(
  "puts the cursor in the password field when it asks (error %s)",
  (error) => {
    render(<PasswordPrompt request={{ fileName: "locked.pdf", error }} onAnswer={() => {}} />);
    expect(document.activeElement).toBe(screen.getByLabelText("PDF password"));
  },
);
