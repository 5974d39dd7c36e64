import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";

const bridge = await vi.hoisted(() => import("../app/test_bridge").then((fake) => fake.fake_bridge({ unanswered_shell_ops: "answer null" })));
vi.mock("../app/bridge", () => bridge.module());

import { AccountAvatar, avatar_initial } from "./AccountAvatar";
import { AccountButton } from "./AccountButton";
import { AccountSettings } from "./AccountSettings";
import { account_api } from "./api";
import { AccountSessionProvider } from "./session";

const { answers, calls, named } = bridge;
const BEA = { signedIn: true, email: "bea@example.com", name: "Bea Lund" };

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((ok, no) => ((resolve = ok), (reject = no)));
  return { promise, resolve, reject };
}

function mount() {
  render(
    <AccountSessionProvider>
      <AccountButton />
      <AccountSettings />
    </AccountSessionProvider>,
  );
}

beforeEach(() => {
  globalThis.__KAVRA_ACCOUNT_API__ = "https://account.example/";
  bridge.reset();
  answers.get_session = () => ({ signedIn: false, email: null });
});
afterEach(() => {
  cleanup();
  delete globalThis.__KAVRA_ACCOUNT_API__;
});

describe("the account session", () => {
  it("reads the base address from the page-wide override without its trailing slashes", () => {
    globalThis.__KAVRA_ACCOUNT_API__ = " https://account.example/// ";
    expect(account_api()).toBe("https://account.example");
  });

  it("signs in, shows the initial, and signs out again", async () => {
    answers.start_sign_in = () => BEA;
    answers.sign_out = () => ({ signedIn: false, email: null, name: null });
    answers.account_avatar = () => null;
    mount();
    fireEvent.click(screen.getAllByRole("button", { name: "Sign in" })[0]);
    const account = await screen.findByRole("button", { name: "Your account" });
    expect(account.textContent).toBe("B");
    expect(account.getAttribute("data-tip")).toBe("Bea Lund");
    expect(named("start_sign_in")).toEqual([{ name: "start_sign_in", args: { api: "https://account.example" } }]);
    await waitFor(() => expect(named("account_avatar")).toHaveLength(1));

    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    await screen.findAllByRole("button", { name: "Sign in" });
    expect(named("sign_out")).toEqual([{ name: "sign_out", args: { api: "https://account.example" } }]);
  });

  it("after a cancel only the newer attempt's answer counts", async () => {
    const first = deferred<unknown>();
    const second = deferred<unknown>();
    const pending = [first, second];
    answers.start_sign_in = () => pending.shift()!.promise;
    mount();
    fireEvent.click(screen.getAllByRole("button", { name: "Sign in" })[0]);
    expect(screen.getByRole("button", { name: "Finish in your browser…" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.getAllByRole("button", { name: "Sign in" })).toHaveLength(2);

    fireEvent.click(screen.getAllByRole("button", { name: "Sign in" })[0]);
    await act(async () => first.resolve({ signedIn: true, email: "old@example.com", name: "Old" }));
    expect(screen.queryByRole("button", { name: "Your account" })).toBeNull();
    expect(screen.getByRole("button", { name: "Finish in your browser…" })).toBeTruthy();

    await act(async () => second.reject("Sign-in timed out. Please try again."));
    expect(screen.getByRole("alert").textContent).toBe("Sign-in timed out. Please try again.");
    expect(screen.getAllByRole("button", { name: "Sign in" })).toHaveLength(2);
  });

  it("a cancelled attempt's failure is not shown", async () => {
    const first = deferred<unknown>();
    answers.start_sign_in = () => first.promise;
    mount();
    fireEvent.click(screen.getAllByRole("button", { name: "Sign in" })[0]);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await act(async () => first.reject("Sign-in didn't finish. Please try again."));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("with an empty base address opens the account section and sends nothing", async () => {
    globalThis.__KAVRA_ACCOUNT_API__ = "";
    const { close_settings, use_settings_open } = await import("../app/settings_open");
    let open = false;
    function Probe() {
      open = use_settings_open();
      return null;
    }
    render(
      <AccountSessionProvider>
        <AccountButton />
        <AccountSettings />
        <Probe />
      </AccountSessionProvider>,
    );
    expect(screen.getByText("Sign-in isn't set up yet.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect(open).toBe(true);
    expect(calls).toEqual([]);
    act(() => close_settings());
  });

  it("learns at start-up that a sign-in survives", async () => {
    answers.get_session = () => ({ signedIn: true, email: "bea@example.com" });
    answers.account_avatar = () => "/data/avatar-1.png";
    render(
      <AccountSessionProvider>
        <AccountButton />
      </AccountSessionProvider>,
    );
    const account = await screen.findByRole("button", { name: "Your account" });
    expect(account.getAttribute("data-tip")).toBe("bea@example.com");
    await waitFor(() => expect(account.querySelector("img")?.getAttribute("src")).toBe("asset:/data/avatar-1.png"));
  });

  it("throws when used outside its provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<AccountAvatar />)).toThrow(/AccountSessionProvider/);
  });
});

describe("the account picture's letter", () => {
  it.each([
    ["Bea Lund", "x@example.com", "B"],
    ["", "bea@example.com", "B"],
    ["  ", "  bea@example.com", "B"],
    [null, "émile@example.com", "É"],
    ["", "", null],
    [null, null, null],
  ])("name %j, e-mail %j → %j", (name, email, letter) => {
    expect(avatar_initial(name, email)).toBe(letter);
  });

  it("shows the user icon without a name or e-mail address", () => {
    answers.get_session = () => ({ signedIn: true, email: null });
    answers.account_avatar = () => null;
    render(
      <AccountSessionProvider>
        <AccountButton />
      </AccountSessionProvider>,
    );
    return waitFor(() => {
      const account = screen.getByRole("button", { name: "Your account" });
      expect(account.querySelector(".kav-icon")).toBeTruthy();
      expect(account.getAttribute("data-tip")).toBe("Your account");
    });
  });
});
