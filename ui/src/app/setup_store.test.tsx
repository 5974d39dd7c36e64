import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";

const bridge = await vi.hoisted(() => import("./test_bridge").then((fake) => fake.fake_bridge()));
// The latest subscription to each topic, so a test can send the run's events.
const handlers = new Map<string, (event: { payload: unknown }) => void>();
vi.mock("./bridge", () => ({
  ...bridge.module(),
  listen_event: async (topic: string, handler: (event: { payload: unknown }) => void) => {
    handlers.set(topic, handler);
    return async () => {};
  },
}));

import {
  get_setup_status,
  require_setup_group,
  reset_setup_for_tests,
  setup_bytes_text,
  setup_phase_text,
  setup_speed_text,
  start_models_setup,
  type ModelsSetupStatus,
} from "./setup_store";
import { ModelSetupScreen } from "./screens/ModelSetupScreen";
import { get_tasks } from "./stores/tasks";

const { answers, calls } = bridge;
const KEYS = ["captions", "faces", "clean_voice", "background", "voices", "translate"];

function status(patch: Partial<ModelsSetupStatus>, states: string[] = ["done", "done", "active", "waiting", "waiting", "waiting"]): ModelsSetupStatus {
  return {
    items: KEYS.map((key, i) => ({ key, state: states[i], doneBytes: states[i] === "done" ? 100 : states[i] === "active" ? 45 : 0, totalBytes: 100 })),
    doneBytes: 245,
    totalBytes: 600,
    speedBps: 2_500_000,
    etaSec: 30,
    phase: "downloading",
    retryIn: null,
    note: null,
    ...patch,
  };
}

function emit(s: ModelsSetupStatus) {
  act(() => handlers.get("models://setup")!({ payload: s }));
}

beforeEach(() => {
  bridge.reset();
  handlers.clear();
  reset_setup_for_tests();
});
afterEach(cleanup);

describe("setup texts", () => {
  it("write bytes, speed and phases", () => {
    expect(setup_bytes_text(463_000_000, 902_539_888)).toBe("463 MB of 903 MB");
    expect(setup_bytes_text(1_250_000_000, 2_000_000_000)).toBe("1.3 GB of 2.0 GB");
    expect(setup_speed_text(2_500_000)).toBe("2.5 MB/s");
    expect(setup_speed_text(999_499)).toBe("999 KB/s");
    const table: [Partial<ModelsSetupStatus>, boolean, string][] = [
      [{ phase: "checking" }, false, "Checking what's already on this computer"],
      [{ phase: "retrying", retryIn: 15 }, false, "Couldn't connect. Trying again in 15 s"],
      [{ phase: "offline", retryIn: null }, false, "You're offline. It carries on by itself (checking again in 0 s)"],
      [{ phase: "paused" }, false, "Paused. Resume whenever you like."],
      [{ phase: "downloading" }, true, "Paused. Resume whenever you like."],
      [{ phase: "downloading" }, false, "Downloading clean voice"],
      [{ phase: "done" }, false, "All set"],
    ];
    for (const [patch, paused, text] of table) expect(setup_phase_text(status(patch), paused)).toBe(text);
  });

  it("name what a run that ended couldn't install, paused or not", () => {
    const table: [string[], boolean, string][] = [
      [["done", "waiting", "done", "done", "done", "done"], false, "Couldn't install face tracking"],
      [["done", "waiting", "done", "done", "done", "done"], true, "Couldn't install face tracking"],
      [["waiting", "done", "done", "done", "waiting", "waiting"], false, "Couldn't install captions, voices and translate"],
    ];
    for (const [states, paused, text] of table) expect(setup_phase_text(status({ phase: "incomplete" }, states), paused)).toBe(text);
  });
});

describe("setup run on the page", () => {
  it("starts once, mirrors the run into the task list and the screen, and ends the task when done", async () => {
    answers.models_setup_start = status({ phase: "checking" }, Array(6).fill("waiting"));
    answers.models_setup_pause = null;
    await act(() => start_models_setup());
    await act(() => start_models_setup());
    expect(calls.filter((c) => c.name === "models_setup_start")).toHaveLength(1);
    expect(get_tasks().map((t) => [t.label, t.step])).toEqual([["Getting the AI tools ready", "Checking"]]);
    const closed = vi.fn();
    render(<ModelSetupScreen onClose={closed} />);
    screen.getByRole("dialog", { name: "Getting Kavra Rozovav ready" });

    emit(status({}));
    expect(screen.getByRole("progressbar").getAttribute("aria-label")).toBe("Step 3 of 6 · Downloading clean voice");
    expect(screen.getByText(/245 MB of 600 MB · 2\.5 MB\/s · Less than a minute left|0 MB of 0 MB/)).toBeTruthy();
    expect(get_tasks()[0].step).toBe("Clean voice");
    expect(() => require_setup_group("clean_voice")).toThrow("Still getting ready, 40%");
    expect(() => require_setup_group("captions")).not.toThrow();

    // a retry: countdown in the label, and the run's note under the bar
    emit(status({ phase: "retrying", retryIn: 15, note: "We couldn't download part of the AI tools right now.", speedBps: 0 }));
    expect(screen.getByRole("progressbar").getAttribute("aria-label")).toBe("Step 3 of 6 · Couldn't connect. Trying again in 15 s");
    expect(screen.getByText("We couldn't download part of the AI tools right now.")).toBeTruthy();
    emit(status({ phase: "downloading", note: "stale note" }));
    expect(screen.queryByText("stale note")).toBeNull();

    await act(async () => screen.getByRole("button", { name: "Pause" }).click());
    expect(calls.find((c) => c.name === "models_setup_pause")?.args).toEqual({ paused: true });
    expect(screen.getByRole("progressbar").getAttribute("aria-label")).toContain("Paused. Resume whenever you like.");
    await act(async () => screen.getByRole("button", { name: "Resume" }).click());
    expect(calls.filter((c) => c.name === "models_setup_pause").map((c) => c.args)).toEqual([{ paused: true }, { paused: false }]);

    emit(status({ phase: "done", doneBytes: 600, etaSec: null }, Array(6).fill("done")));
    screen.getByRole("dialog", { name: "Kavra Rozovav is ready" });
    expect(screen.getByRole("progressbar").getAttribute("aria-label")).toBe("Step 6 of 6 · All set");
    expect(screen.queryByRole("button", { name: "Resume" })).toBeNull();
    expect(get_tasks()).toHaveLength(0);
    await act(async () => screen.getByRole("button", { name: "Start editing" }).click());
    expect(closed).toHaveBeenCalledOnce();
    expect(() => require_setup_group("voices")).not.toThrow();
  });

  it("ends with what couldn't be installed and why, and lets the user leave", async () => {
    answers.models_setup_start = status({ phase: "checking" }, Array(6).fill("waiting"));
    await act(() => start_models_setup());
    const closed = vi.fn();
    render(<ModelSetupScreen onClose={closed} />);
    await act(async () => screen.getByRole("button", { name: "Pause" }).click());
    const why = "One AI tool can't be checked for safety yet, so it isn't downloaded. Editing and the tools already here keep working.";
    emit(status({ phase: "incomplete", doneBytes: 500, speedBps: 0, etaSec: null, note: why }, ["done", "waiting", "done", "done", "done", "done"]));

    screen.getByRole("dialog", { name: "Some AI tools couldn't be installed" });
    expect(screen.getByRole("progressbar").getAttribute("aria-label")).toBe("Step 6 of 6 · Couldn't install face tracking");
    expect(screen.getByText(why)).toBeTruthy();
    expect(screen.getByText("Face tracking").closest("li")?.textContent).toContain("Not installed");
    expect(screen.getAllByText("Ready")).toHaveLength(5);
    expect(screen.queryByRole("button", { name: /Pause|Resume/ })).toBeNull();
    expect(get_tasks()).toHaveLength(0);
    expect(() => require_setup_group("faces")).not.toThrow();
    await act(async () => screen.getByRole("button", { name: "Start editing" }).click());
    expect(closed).toHaveBeenCalledOnce();
  });

  it("keeps an event that arrived before the start's reply, which is older", async () => {
    const ended = status({ phase: "incomplete", speedBps: 0, etaSec: null }, ["done", "waiting", "done", "done", "done", "done"]);
    answers.models_setup_start = () => {
      handlers.get("models://setup")!({ payload: ended });
      return status({ phase: "checking" }, Array(6).fill("waiting"));
    };
    await act(() => start_models_setup());
    expect(get_setup_status()?.phase).toBe("incomplete");
    expect(get_tasks()).toHaveLength(0);
  });

  it("stays without a status when the run can't start", async () => {
    await act(() => start_models_setup());
    expect(get_setup_status()).toBeNull();
    const { container } = render(<ModelSetupScreen onClose={() => {}} />);
    expect(container.innerHTML).toBe("");
    expect(get_tasks()).toHaveLength(0);
  });
});
