import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";

const bridge = await vi.hoisted(() => import("../app/test_bridge").then((fake) => fake.fake_bridge({ unanswered_shell_ops: "answer null" })));
vi.mock("../app/bridge", () => bridge.module());

// The test page can neither draw nor read blobs: a finished photo stands in.
vi.mock("./prepare_photo", () => ({
  prepare_photo: async () => Object.assign(new Blob(["x"], { type: "image/webp" }), { arrayBuffer: async () => new Uint8Array([1, 2]).buffer }),
}));

import { YourAccountDialog } from "./AccountDialog";
import { AccountPanel } from "./AccountPanel";
import { AccountButton } from "./AccountButton";
import { AccountSessionProvider } from "./session";

const { answers, named } = bridge;
const NOW = Date.now();

function mount() {
  render(
    <AccountSessionProvider>
      <AccountButton />
      <YourAccountDialog />
    </AccountSessionProvider>,
  );
}

async function open_signed_in(user: { name: string | null; email: string | null } = { name: "Bea Lund", email: "bea@example.com" }) {
  answers.get_session = () => ({ signedIn: true, email: user.email });
  answers.start_sign_in = () => ({ signedIn: true, ...user });
  mount();
  fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
  fireEvent.click(await screen.findByRole("button", { name: "Your account" }));
  return screen.getByRole("dialog", { name: "Your account" });
}

beforeEach(() => {
  globalThis.__KAVRA_ACCOUNT_API__ = "https://account.example";
  bridge.reset();
  answers.get_session = () => ({ signedIn: false, email: null });
  answers.account_avatar = () => null;
});
afterEach(() => {
  cleanup();
  delete globalThis.__KAVRA_ACCOUNT_API__;
});

describe("Your account", () => {
  it("shows the not-set-up and signed-out states", async () => {
    globalThis.__KAVRA_ACCOUNT_API__ = "";
    render(
      <AccountSessionProvider>
        <AccountPanel />
      </AccountSessionProvider>,
    );
    expect(screen.getByText("Sign-in isn't set up yet.")).toBeTruthy();
    cleanup();
    // Signed out, the button that opens the panel is the one shown while a sign-in waits.
    answers.start_sign_in = () => new Promise(() => {});
    globalThis.__KAVRA_ACCOUNT_API__ = "https://account.example";
    mount();
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    fireEvent.click(await screen.findByRole("button", { name: "Finish in your browser…" }));
    const dialog = screen.getByRole("dialog", { name: "Your account" });
    expect(within(dialog).getByText("We'll open your browser so you can sign in safely.")).toBeTruthy();
    expect(within(dialog).getByText("Waiting for your browser…")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(within(dialog).getByRole("button", { name: "Sign in" })).toBeTruthy();
    expect(named("list_devices")).toEqual([]);
  });

  it("lists devices, marks this computer and signs another out, reloading the list", async () => {
    let devices = [
      { id: "here", name: "Studio", current: true, lastSeenAt: NOW - 30_000 },
      { id: "old", name: null, current: false, lastSeenAt: NOW - 90 * 60_000 },
      { name: "No id", current: false, lastSeenAt: NOW - 36 * 3600_000 },
    ];
    answers.list_devices = () => ({ devices });
    answers.sign_out_device = ({ id }) => {
      devices = devices.filter((d) => d.id !== id);
      return null;
    };
    const dialog = await open_signed_in();
    expect(within(dialog).getByText("Bea Lund")).toBeTruthy();
    expect(within(dialog).getByText("bea@example.com")).toBeTruthy();
    const rows = await within(dialog).findAllByRole("listitem");
    expect(rows.map((r) => r.textContent)).toEqual([
      "Studio · this computerjust now",
      "Unnamed computer1 hours agoSign out",
      "No idyesterday",
    ]);
    fireEvent.click(within(rows[1]).getByRole("button", { name: "Sign out" }));
    await waitFor(() => expect(within(dialog).getAllByRole("listitem")).toHaveLength(2));
    expect(named("sign_out_device")[0].args).toEqual({ api: "https://account.example", id: "old" });
    expect(named("list_devices")).toHaveLength(2);
  });

  it("shows the online hint without a devices key and a failed sign-out's sentence", async () => {
    answers.list_devices = () => ({ other: 1 });
    const dialog = await open_signed_in({ name: null, email: null });
    expect(within(dialog).getByText("Signed in")).toBeTruthy();
    expect(await within(dialog).findByText("Your devices show up here when you're online.")).toBeTruthy();

    cleanup();
    answers.list_devices = () => ({ devices: [{ id: "a b", name: "Odd", current: false, lastSeenAt: NOW }] });
    answers.sign_out_device = () => {
      throw "That device isn't valid.";
    };
    const again = await open_signed_in();
    const row = (await within(again).findByText("Odd")).closest("li")!;
    fireEvent.click(within(row).getByRole("button", { name: "Sign out" }));
    expect(await within(again).findByText("That device isn't valid.")).toBeTruthy();
    expect(named("list_devices")).toHaveLength(2);
  });
});

describe("photo actions", () => {
  it("opens the editor for the same file picked twice", async () => {
    answers.list_devices = () => ({ devices: [] });
    answers.account_set_avatar = () => new Promise(() => {});
    const dialog = await open_signed_in();
    const input = screen.getByTestId("photo-input") as HTMLInputElement;
    const file = new File(["not a picture"], "me.png", { type: "image/png" });
    for (let i = 0; i < 2; i++) {
      fireEvent.change(input, { target: { files: [file] } });
      expect(screen.getByRole("dialog", { name: "Your photo" })).toBeTruthy();
      expect(input.value).toBe("");
      fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
      expect(screen.queryByRole("dialog", { name: "Your photo" })).toBeNull();
    }
    expect(within(dialog).getByRole("button", { name: "Add photo" })).toBeTruthy();
  });

  it("keeps the editor open against Escape while saving", async () => {
    // The test page decodes no pictures: a stand-in that loads as 1000×500.
    vi.stubGlobal(
      "Image",
      class {
        naturalWidth = 1000;
        naturalHeight = 500;
        onload: (() => void) | null = null;
        src = "";
        constructor() {
          queueMicrotask(() => this.onload?.());
        }
      },
    );
    answers.list_devices = () => ({ devices: [] });
    let finish!: () => void;
    answers.account_set_avatar = () => new Promise<string>((ok) => (finish = () => ok("/data/avatar-0123abcd.webp")));
    await open_signed_in();
    fireEvent.change(screen.getByTestId("photo-input"), { target: { files: [new File(["x"], "me.png", { type: "image/png" })] } });
    const editor = screen.getByRole("dialog", { name: "Your photo" });
    const save = await within(editor).findByRole("button", { name: "Save photo" });
    await waitFor(() => expect((save as HTMLButtonElement).disabled).toBe(false));
    const view = within(editor).getByRole("img", { name: "Drag or use the arrow keys to frame your photo" });
    expect((view.firstChild as HTMLElement).style.left).toBe("-120px");
    fireEvent.click(save);
    await within(editor).findByRole("button", { name: "Saving…" });
    expect(screen.getByRole("dialog", { name: "Your photo" })).toBeTruthy();
    fireEvent.keyDown(editor, { key: "Escape" });
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.getByRole("dialog", { name: "Your photo" })).toBeTruthy();
    await waitFor(() => expect(named("account_set_avatar")).toHaveLength(1));
    await act(async () => finish());
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Your photo" })).toBeNull());
    expect(named("account_set_avatar")[0].args.mime).toBe("image/webp");
    expect(screen.getByRole("button", { name: "Change photo" })).toBeTruthy();
    vi.unstubAllGlobals();
  });
});
