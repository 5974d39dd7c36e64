import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";

const bridge = await vi.hoisted(() => import("../app/test_bridge").then((fake) => fake.fake_bridge({ unanswered_shell_ops: "answer null" })));
vi.mock("../app/bridge", () => bridge.module());

import { KestrowSettings } from "./KestrowSettings";
import { get_kestrow_base, kestrow_address_error, normalise_kestrow_base, set_kestrow_base } from "./client";

const CONNECTED = { connected: true, email: "maya@example.com", workspace: "Maya's Podcasts", chunkedUpload: true, error: null };
const NOT_CONNECTED = { connected: false, email: null, workspace: null, chunkedUpload: false, error: null };
const { answers, named } = bridge;

beforeEach(() => {
  localStorage.clear();
  bridge.reset();
});
afterEach(cleanup);

describe("the Kestrow address", () => {
  it.each([
    ["  https://kestrow.example///  ", "https://kestrow.example"],
    [" / // ", ""],
    ["http://localhost:8080/", "http://localhost:8080"],
  ])("normalises %j", (text, stored) => {
    expect(normalise_kestrow_base(text)).toBe(stored);
    set_kestrow_base(text);
    expect(get_kestrow_base()).toBe(stored);
  });

  it.each([
    ["https://kestrow.example", null],
    ["http://localhost:9", null],
    ["http://127.0.0.1", null],
    ["", null],
    ["http://kestrow.example", "The address starts with https://, for example https://app.kestrow.com"],
    ["HTTPS://kestrow.example", "The address starts with https://, for example https://app.kestrow.com"],
  ])("rule for %j", (text, sentence) => {
    expect(kestrow_address_error(text)).toBe(sentence);
  });
});

describe("the Kestrow settings section", () => {
  it("stores a confirmed address and loads its status once", async () => {
    answers.kestrow_status = () => NOT_CONNECTED;
    render(<KestrowSettings />);
    expect(screen.getByText("Not set up yet.")).toBeTruthy();
    expect(named("kestrow_status")).toEqual([]);
    const field = screen.getByLabelText("Kestrow address");
    fireEvent.change(field, { target: { value: "https://kestrow.example//" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await screen.findByLabelText("Kestrow API key");
    expect(get_kestrow_base()).toBe("https://kestrow.example");
    expect((field as HTMLInputElement).value).toBe("https://kestrow.example");
    fireEvent.blur(field);
    fireEvent.keyDown(field, { key: "Enter" });
    await act(async () => {});
    expect(named("kestrow_status")).toEqual([{ name: "kestrow_status", args: { base: "https://kestrow.example" } }]);
    expect(screen.getByText("Where your Kestrow workspace lives.")).toBeTruthy();

    fireEvent.change(field, { target: { value: "http://kestrow.example" } });
    fireEvent.blur(field);
    expect((await screen.findByRole("alert")).textContent).toBe(
      "The address starts with https://, for example https://app.kestrow.com",
    );
    expect(get_kestrow_base()).toBe("https://kestrow.example");

    fireEvent.change(field, { target: { value: "" } });
    fireEvent.blur(field);
    expect(get_kestrow_base()).toBe("");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("Not set up yet.")).toBeTruthy();
    expect(screen.queryByLabelText("Kestrow API key")).toBeNull();
  });

  it("connects with the key as typed, clears it, and disconnects at once", async () => {
    set_kestrow_base("https://kestrow.example");
    answers.kestrow_status = () => NOT_CONNECTED;
    answers.kestrow_connect = () => CONNECTED;
    answers.kestrow_disconnect = () => null;
    render(<KestrowSettings />);
    const key = (await screen.findByLabelText("Kestrow API key")) as HTMLInputElement;
    expect(key.type).toBe("password");
    expect(key.placeholder).toBe("kstlive_…");
    const connect = screen.getByRole("button", { name: "Connect" }) as HTMLButtonElement;

    fireEvent.keyDown(key, { key: "Enter" });
    fireEvent.change(key, { target: { value: "   " } });
    expect(connect.disabled).toBe(true);
    expect(named("kestrow_connect")).toEqual([]);

    fireEvent.change(key, { target: { value: " kstlive_abc  " } });
    fireEvent.click(connect);
    expect(await screen.findByText("Connected to Maya's Podcasts")).toBeTruthy();
    expect(screen.getByText("maya@example.com")).toBeTruthy();
    expect(named("kestrow_connect")).toEqual([
      { name: "kestrow_connect", args: { base: "https://kestrow.example", token: " kstlive_abc  " } },
    ]);

    fireEvent.click(screen.getByRole("button", { name: "Disconnect" }));
    const again = (await screen.findByLabelText("Kestrow API key")) as HTMLInputElement;
    expect(again.value).toBe(""); // the key is not kept after connecting
    expect(named("kestrow_status").length).toBe(1);

    fireEvent.click(screen.getByRole("button", { name: "Open Kestrow" }));
    expect(named("opener|open_url")).toEqual([{ name: "opener|open_url", args: { url: "https://kestrow.example/settings" } }]);
  });

  it("keeps the key and shows the sentence when the service refuses it", async () => {
    set_kestrow_base("https://kestrow.example");
    answers.kestrow_status = () => NOT_CONNECTED;
    let refuse!: (sentence: string) => void;
    answers.kestrow_connect = () => new Promise((_resolve, reject) => (refuse = reject));
    render(<KestrowSettings />);
    const key = (await screen.findByLabelText("Kestrow API key")) as HTMLInputElement;
    fireEvent.change(key, { target: { value: "kstlive_wrong" } });
    fireEvent.keyDown(key, { key: "Enter" });
    const busy = (await screen.findByRole("button", { name: "Checking…" })) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    act(() => refuse("Kestrow didn't recognise that key. Copy it again from Kestrow > Settings > API keys."));
    expect((await screen.findByRole("alert")).textContent).toBe(
      "Kestrow didn't recognise that key. Copy it again from Kestrow > Settings > API keys.",
    );
    expect(key.value).toBe("kstlive_wrong");
    await waitFor(() => expect(screen.getByRole("button", { name: "Connect" })).toBeTruthy());
  });

  it("shows a key the service no longer takes as connected, with the refusal", async () => {
    set_kestrow_base("https://kestrow.example");
    answers.kestrow_status = () => ({
      ...CONNECTED,
      email: null,
      workspace: null,
      error: "Kestrow didn't accept your key. Reconnect Kestrow in Settings.",
    });
    render(<KestrowSettings />);
    expect(await screen.findByText("Connected")).toBeTruthy();
    expect(screen.getByText("Kestrow didn't accept your key. Reconnect Kestrow in Settings.")).toBeTruthy();
    expect(screen.queryByLabelText("Kestrow API key")).toBeNull();
  });
});
