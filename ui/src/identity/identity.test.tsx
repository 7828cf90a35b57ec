import { useEffect } from "react";
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, assert, beforeEach, describe, expect, it, vi } from "vitest";
import { useCaseStore } from "../store/caseStore";
import { FakeIdentityBackend } from "./fakeBackend";
import {
  CLOUD_WRITE_TIMEOUT_MS,
  HANDSHAKE_TIMEOUT_MS,
  IdentityProvider,
  NOT_AVAILABLE,
  useIdentity,
  type Identity,
} from "./IdentityProvider";

const probe: { seen: Identity | null } = { seen: null };
function Probe() {
  const identity = useIdentity();
  useEffect(() => {
    probe.seen = identity;
  });
  return null;
}
const seenNow = () => probe.seen!;

let scopes: string[];
let opened: string[];

function mount(backend: FakeIdentityBackend | null) {
  return render(
    <IdentityProvider backend={() => backend}>
      <Probe />
    </IdentityProvider>,
  );
}

const flush = () => act(async () => {});

beforeEach(() => {
  scopes = [];
  opened = [];
  useCaseStore.setState({ initializeWorkspace: async (scope: string) => void scopes.push(scope) });
  vi.spyOn(window, "open").mockImplementation((url) => {
    opened.push(String(url));
    return null;
  });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("without a cloud configuration", () => {
  it("is settled at once, opens the anonymous workspace and says sign-in is not available", async () => {
    mount(null);
    expect(seenNow().loading).toBe(false);
    await flush();
    expect(scopes).toEqual(["anonymous"]);
    await expect(seenNow().loginWithEmail("a@b.c", "x")).rejects.toThrow(NOT_AVAILABLE);
    await expect(seenNow().loginWithGoogle()).rejects.toThrow(NOT_AVAILABLE);
    expect(await seenNow().getToken()).toBeNull();
  });
});

describe("the workspace scope", () => {
  it("follows the signed-in user, once per change", async () => {
    const fake = new FakeIdentityBackend();
    mount(fake);
    expect(seenNow().loading).toBe(true);
    await flush();
    expect(scopes).toEqual(["anonymous"]);
    await act(() => seenNow().loginWithEmail("u1@example.com", "pw"));
    await flush();
    expect(scopes).toEqual(["anonymous", "uid-u1"]);
    expect(await seenNow().getToken()).toBe("id-token-uid-u1");
    await act(() => seenNow().logout());
    expect(scopes).toEqual(["anonymous", "uid-u1", "anonymous"]);
    expect(await seenNow().getToken()).toBeNull();
  });

  it("refuses a wrong password with the backend's reason and stays anonymous", async () => {
    mount(new FakeIdentityBackend());
    await flush();
    await expect(seenNow().loginWithEmail("u1@example.com", "wrong")).rejects.toThrow("Invalid email or password");
    expect(scopes).toEqual(["anonymous"]);
  });
});

describe("browser sign-in", () => {
  it("opens the sign-in page with an unguessable session and signs in with the page's token", async () => {
    const fake = new FakeIdentityBackend();
    mount(fake);
    await flush();
    let done!: Promise<void>;
    act(() => {
      done = seenNow().loginWithGoogle();
    });
    await flush();
    const [id] = [...fake.handshakes.keys()];
    assert.isDefined(id);
    expect(id).toMatch(/^[0-9a-f-]{32,36}$/);
    expect(opened).toEqual([`https://kestrova.app/desktop-auth?session=${encodeURIComponent(id)}`]);
    await act(async () => {
      fake.completeHandshake(id, "token-u2");
      await done;
    });
    expect(seenNow().user?.uid).toBe("u2");
    expect(fake.handshakes.size).toBe(0);
    expect(scopes.at(-1)).toBe("u2");
  });

  it.each([
    ["the page never completes", false, HANDSHAKE_TIMEOUT_MS, "Sign-in timed out. Please try again."],
    [
      "the cloud cannot be reached",
      true,
      CLOUD_WRITE_TIMEOUT_MS,
      "Could not start sign-in. Please check your network.",
    ],
  ])("fails when %s", async (_what, offline, wait, message) => {
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const fake = new FakeIdentityBackend();
    fake.offline = offline;
    mount(fake);
    await flush();
    let outcome: Promise<unknown>;
    act(() => {
      outcome = seenNow()
        .loginWithGoogle()
        .then(
          () => "signed in",
          (e: Error) => e.message,
        );
    });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(wait - 1);
    });
    expect(seenNow().user).toBeNull();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(await outcome!).toBe(message);
    expect(fake.handshakes.size).toBe(0);
  });
});
