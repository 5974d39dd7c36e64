import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";

const bridge = await vi.hoisted(() => import("../test_bridge").then((fake) => fake.fake_bridge()));
vi.mock("../bridge", () => bridge.module());

import { install_error_hooks, report_frontend_error_once, reset_error_hooks_for_tests } from "../error_hooks";
import { CrashPrompt } from "./CrashPrompt";
import { UpdatePrompt } from "./UpdatePrompt";
import { OFFLINE_TEXT, STATUS_BANNERS, StatusBanners, reset_banners_for_tests } from "./StatusBanners";
import { reload_settings_for_tests, update_settings } from "../stores/settings";
import { fails_with } from "../test_bridge";

const { answers, named } = bridge;

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  reload_settings_for_tests();
  bridge.reset();
  reset_error_hooks_for_tests();
  reset_banners_for_tests();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("error hooks", () => {
  it("send each distinct message once, at most 21 per page", () => {
    answers.report_frontend_error = fails_with("back end gone");
    for (let i = 0; i < 100; i++) report_frontend_error_once("same", "at x");
    expect(named("report_frontend_error")).toEqual([{ name: "report_frontend_error", args: { message: "same", stack: "at x" } }]);
    for (let i = 0; i < 30; i++) report_frontend_error_once(`error ${i}`, null);
    const sent = named("report_frontend_error").map((c) => (c.args as { message: string }).message);
    expect(sent.length).toBe(21);
    expect(sent[20]).toBe("error 19");
  });

  it("turn an uncaught error and a rejected promise into one report each", () => {
    const target = new EventTarget() as unknown as Window;
    install_error_hooks(target);
    const error = new Error("boom");
    const uncaught = new Event("error") as ErrorEvent;
    Object.assign(uncaught, { message: "Uncaught Error: boom", error });
    target.dispatchEvent(uncaught);
    target.dispatchEvent(uncaught);
    const rejection = new Event("unhandledrejection") as PromiseRejectionEvent;
    Object.assign(rejection, { reason: "plain reason" });
    target.dispatchEvent(rejection);
    expect(named("report_frontend_error").map((c) => c.args)).toEqual([
      { message: "Uncaught Error: boom", stack: error.stack },
      { message: "plain reason", stack: null },
    ]);
  });
});

describe("crash card", () => {
  it("never shows without an account service address", async () => {
    answers.pending_crash_reports = 3;
    render(<CrashPrompt api="" />);
    await settle();
    expect(named("pending_crash_reports")).toHaveLength(0);
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("sends, shows a failure and stays usable, or discards", async () => {
    answers.pending_crash_reports = 2;
    answers.send_crash_reports = fails_with("We couldn't send the report. We'll ask again next time.");
    render(<CrashPrompt api="https://api.example.com" />);
    await settle();
    const card = screen.getByRole("alertdialog", { name: "Kavra ran into a problem last time. Send a report to help us fix it?" });
    expect(card.textContent).toContain("No files or personal info.");
    await act(async () => screen.getByRole("button", { name: "Send report" }).click());
    await settle();
    expect(named("send_crash_reports")[0].args).toEqual({ api: "https://api.example.com" });
    expect(card.textContent).toContain("We couldn't send the report. We'll ask again next time.");
    expect((screen.getByRole("button", { name: "Send report" }) as HTMLButtonElement).disabled).toBe(false);
    answers.discard_crash_reports = fails_with("disk gone");
    await act(async () => screen.getByRole("button", { name: "Don't send" }).click());
    await settle();
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });
});

describe("update card", () => {
  it("checks 5 s after mount, offers the version, and Later hides it", async () => {
    answers.check_for_update = { configured: true, version: "0.2.0", notes: null, rollback: false };
    render(<UpdatePrompt />);
    await settle(4999);
    expect(named("check_for_update")).toHaveLength(0);
    await settle(1);
    expect(screen.getByRole("alertdialog", { name: "A new version of Kavra is ready. Restart to update." }).textContent).toContain(
      "Version 0.2.0. Save your work first.",
    );
    await act(async () => screen.getByRole("button", { name: "Later" }).click());
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("offers a rollback, shows an install failure and enables the buttons again", async () => {
    answers.check_for_update = { configured: true, version: "0.0.9", notes: null, rollback: true };
    answers.install_update = fails_with("The update didn't install (the signature doesn't match).");
    render(<UpdatePrompt />);
    await settle(5000);
    screen.getByRole("alertdialog", { name: "This version of Kavra has a problem. Go back to version 0.0.9?" });
    await act(async () => screen.getByRole("button", { name: "Go back" }).click());
    await settle();
    expect(screen.getByText("The update didn't install (the signature doesn't match).")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Go back" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("with autoUpdate off no check runs; switching it on checks 5 s later", async () => {
    update_settings({ autoUpdate: false });
    answers.check_for_update = { configured: true, version: null, notes: null, rollback: false };
    render(<UpdatePrompt />);
    await settle(10000);
    expect(named("check_for_update")).toHaveLength(0);
    act(() => update_settings({ autoUpdate: true }));
    await settle(3000);
    act(() => update_settings({ autoUpdate: false }));
    act(() => update_settings({ autoUpdate: true }));
    await settle(4999);
    expect(named("check_for_update")).toHaveLength(0);
    await settle(1);
    expect(named("check_for_update")).toHaveLength(1);
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });
});

describe("status banners", () => {
  it("show the offline banner while offline; a hidden banner stays hidden", async () => {
    const online = vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
    render(<StatusBanners />);
    expect(screen.getByText(OFFLINE_TEXT)).toBeTruthy();
    online.mockReturnValue(true);
    act(() => void window.dispatchEvent(new Event("online")));
    expect(screen.queryByText(OFFLINE_TEXT)).toBeNull();
    online.mockReturnValue(false);
    act(() => void window.dispatchEvent(new Event("offline")));
    await act(async () => screen.getByRole("button", { name: "Hide" }).click());
    expect(screen.queryByText(OFFLINE_TEXT)).toBeNull();
    online.mockReturnValue(true);
    act(() => void window.dispatchEvent(new Event("online")));
    online.mockReturnValue(false);
    act(() => void window.dispatchEvent(new Event("offline")));
    expect(screen.queryByText(OFFLINE_TEXT)).toBeNull();
    online.mockRestore();
  });

  it("take another banner as one more entry", () => {
    STATUS_BANNERS.push({ id: "test-extra", use_text: () => "Extra warning." });
    try {
      render(<StatusBanners />);
      expect(screen.getByText("Extra warning.")).toBeTruthy();
    } finally {
      STATUS_BANNERS.pop();
    }
  });
});
