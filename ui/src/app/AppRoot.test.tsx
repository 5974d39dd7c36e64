import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";

const bridge = await vi.hoisted(() => import("./test_bridge").then((fake) => fake.fake_bridge()));
vi.mock("./bridge", () => bridge.module());

import { AppRoot } from "./AppRoot";
import { reload_settings_for_tests, SETTINGS_KEY, get_settings } from "./stores/settings";
import { local_day } from "./backup";
import { reset_setup_for_tests, show_setup_screen } from "./setup_store";

const { answers, calls, named } = bridge;

function reduced_motion(on: boolean) {
  window.matchMedia = ((query: string) => ({ matches: on && query.includes("reduce"), media: query })) as typeof window.matchMedia;
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  // Mid-morning, so an hour's wait never crosses midnight into a new backup day.
  vi.setSystemTime(new Date(2026, 0, 5, 10, 0, 0));
  localStorage.clear();
  reload_settings_for_tests();
  bridge.reset();
  reduced_motion(false);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const splash = () => screen.queryByRole("status", { name: "Kavra Rozovav is starting" });
const dialog = (name: string) => screen.queryByRole("dialog", { name });

describe("AppRoot start-up", () => {
  it("fades the splash from 380 ms, removes it at 700 ms, and only then asks for the terms", async () => {
    render(<AppRoot />);
    expect(splash()).not.toBeNull();
    expect(dialog("Licence agreement")).toBeNull();
    await advance(379);
    expect(splash()!.classList.contains("is-leaving")).toBe(false);
    await advance(1);
    expect(splash()!.classList.contains("is-leaving")).toBe(true);
    await advance(320);
    expect(splash()).toBeNull();
    expect(dialog("Licence agreement")).not.toBeNull();
    expect(dialog("Welcome to Kavra Rozovav")).toBeNull();
    await act(async () => screen.getByRole("button", { name: "Accept" }).click());
    expect(dialog("Licence agreement")).toBeNull();
    expect(dialog("Welcome to Kavra Rozovav")).not.toBeNull();
    expect(get_settings().eulaAccepted).toBe(1);
  });

  it("ends the splash at 300 ms when the system asks for reduced motion", async () => {
    reduced_motion(true);
    render(<AppRoot />);
    await advance(299);
    expect(splash()).not.toBeNull();
    await advance(1);
    expect(splash()).toBeNull();
  });

  it("starts the AI pack setup once at 1.5 s and runs the daily backup at 6 s, then hourly", async () => {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ eulaAccepted: 1, setupDone: true, backupFolder: "/backups" }));
    reload_settings_for_tests();
    answers.backup_projects = 3;
    render(<AppRoot />);
    await advance(1499);
    expect(named("models_setup_start")).toHaveLength(0);
    await advance(1);
    expect(named("models_setup_start")).toHaveLength(1);
    await advance(4500);
    expect(named("backup_projects")).toEqual([{ name: "backup_projects", args: { dest: "/backups", day: local_day() } }]);
    expect(get_settings().lastBackupDay).toBe(local_day());
    await advance(3_600_000);
    // today's backup is done: the hourly run does nothing
    expect(named("backup_projects")).toHaveLength(1);
    expect(named("models_setup_start")).toHaveLength(1);
  });

  it("sends the custom caption words and lists the recents the back end answers", async () => {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ eulaAccepted: 1, setupDone: true, captionWords: "Kavra\nrozo vav -> Rozovav" }));
    reload_settings_for_tests();
    answers.list_projects = [{ id: "p1", name: "Pilot", updatedAt: Date.now(), durationSec: 61, coverSource: null }];
    render(<AppRoot />);
    await advance(800);
    expect(calls.find((call) => call.name === "set_caption_words")?.args).toEqual({ words: ["Kavra", "Rozovav"] });
    expect(screen.getByRole("heading", { name: "Recent episodes" })).toBeTruthy();
    expect(screen.getByText("Pilot")).toBeTruthy();
  });
});

describe("AppRoot and the AI pack setup screen", () => {
  const KEYS = ["captions", "faces", "clean_voice"];
  const setup = (phase: string, states: string[]) => ({
    items: KEYS.map((key, i) => ({ key, state: states[i], doneBytes: 0, totalBytes: 100 })),
    doneBytes: 0,
    totalBytes: 300,
    speedBps: 0,
    etaSec: null,
    phase,
    retryIn: null,
    note: null,
  });
  const launch = async (reply: object) => {
    cleanup();
    reset_setup_for_tests();
    answers.models_setup_start = reply;
    render(<AppRoot />);
    await advance(1600);
  };
  beforeEach(() => reset_setup_for_tests());

  it("on a fresh start waits for the terms and the first-run questions before it covers Home", async () => {
    await launch(setup("checking", ["waiting", "waiting", "waiting"]));
    expect(dialog("Licence agreement")).not.toBeNull();
    expect(dialog("Getting Kavra Rozovav ready")).toBeNull();
    await act(async () => screen.getByRole("button", { name: "Accept" }).click());
    expect(dialog("Welcome to Kavra Rozovav")).not.toBeNull();
    expect(dialog("Getting Kavra Rozovav ready")).toBeNull();
    await act(async () => screen.getByRole("button", { name: "Skip" }).click());
    expect(dialog("Getting Kavra Rozovav ready")).not.toBeNull();
  });

  it("shows the end state of files it can't install once; later launches leave Home alone, and Settings shows it again", async () => {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ eulaAccepted: 1, setupDone: true }));
    reload_settings_for_tests();
    await launch(setup("incomplete", ["done", "waiting", "done"]));
    expect(dialog("Some AI tools couldn't be installed")).not.toBeNull();
    expect(get_settings().setupMissingSeen).toEqual(["faces"]);
    await act(async () => screen.getByRole("button", { name: "Start editing" }).click());
    expect(dialog("Some AI tools couldn't be installed")).toBeNull();

    // The next launch: the run checks again and is missing only what was already said.
    await launch(setup("checking", ["done", "waiting", "done"]));
    expect(screen.queryByRole("dialog")).toBeNull();
    await act(async () => show_setup_screen());
    expect(dialog("Getting Kavra Rozovav ready")).not.toBeNull();
    await act(async () => screen.getByRole("button", { name: "Keep editing" }).click());
    expect(screen.queryByRole("dialog")).toBeNull();

    // Something new missing opens it again.
    await launch(setup("checking", ["waiting", "waiting", "done"]));
    expect(dialog("Getting Kavra Rozovav ready")).not.toBeNull();
  });
});

describe("AppRoot toasts", () => {
  it("answers a project file that is not JSON with one sentence, and the toast goes with its screen", async () => {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ eulaAccepted: 1, setupDone: true }));
    reload_settings_for_tests();
    answers.list_projects = [{ id: "p1", name: "Pilot", updatedAt: Date.now(), durationSec: 61, coverSource: null }];
    answers.open_autosaved_project = "<html>not a project</html>";
    render(<AppRoot />);
    await advance(800);
    await act(async () => screen.getByText("Pilot").click());
    await advance(0);
    expect(screen.getByRole("alert").textContent).toContain("That file isn't a Kavra project.");

    await act(async () => screen.getByRole("button", { name: /Empty episode/ }).click());
    await advance(0);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
