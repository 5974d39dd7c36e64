import { afterEach, describe, expect, it, vi } from "vitest";

vi.mock("../../app/bridge", async (load) => ({ ...(await load<typeof import("../../app/bridge")>()), invoke_command: vi.fn(async () => null) }));

import { get_settings, update_settings } from "../../app/stores";
import type { ToastMessage } from "../../app/kit/Toast";
import { new_project } from "../../project/document";
import { set_caption_clips } from "../../project/model";
import type { ProjectDocument } from "../../project/types";
import { EditorStore } from "../screen/store";
import { BUSY_REASON, compact_progress, minutes_saved, OneTapRunner, runner_progress, type OneTapEdit } from "./runner";

/** A project ten minutes long. */
function ten_minutes(): ProjectDocument {
  const doc = new_project();
  return {
    ...doc,
    tracks: doc.tracks.map((t) => (t.kind === "video" ? { ...t, clips: [{ id: "v", label: "cam", start: 0, end: 600 }] } : t)),
  };
}

const caption_edit = (wait?: Promise<void>): OneTapEdit => ({
  id: "captions",
  label: "Auto captions",
  icon: "captions",
  message: "Captions added.",
  blocked: () => null,
  run: async ({ project, note }) => {
    await wait;
    note("Check the names.");
    return set_caption_clips(project, [{ id: "c", label: "hi", text: "hi", start: 0, end: 1 }]);
  },
});

function setup() {
  const toasts: ToastMessage[] = [];
  const store = new EditorStore(ten_minutes(), { notify: (t) => toasts.push(t) });
  update_settings({ timeSaved: { lifetime: 0, day: "", today: 0 } });
  return { store, toasts, runner: new OneTapRunner(store), lifetime: () => get_settings().timeSaved.lifetime };
}

describe("one-tap runner", () => {
  afterEach(() => update_settings({ timeSaved: { lifetime: 0, day: "", today: 0 } }));

  it("applies one history step with its credit; undo takes it back and redo gives it again once", async () => {
    const { store, toasts, runner, lifetime } = setup();
    expect(minutes_saved("captions", store.project())).toBe(27.5);
    await runner.run(caption_edit());
    expect(store.history.snapshot().past).toHaveLength(1);
    expect(lifetime()).toBe(27.5);
    expect(toasts.at(-1)).toMatchObject({ tone: "info", text: "Captions added. Check the names.", action: { label: "Undo" } });
    toasts.at(-1)!.action!.run();
    expect(lifetime()).toBe(0);
    store.redo();
    expect(lifetime()).toBe(27.5);
    store.undo();
    store.redo();
    expect(lifetime()).toBe(27.5);
    expect(runner.get().busy).toBeNull();
  });

  it("lets one run at a time, drops a cancelled run's late result, and stops the edit's job", async () => {
    const { store, toasts, runner, lifetime } = setup();
    let release: () => void = () => {};
    const wait = new Promise<void>((r) => (release = r));
    let aborted = false;
    const edit = caption_edit(wait);
    const run = edit.run;
    edit.run = (ctx) => {
      ctx.signal.addEventListener("abort", () => (aborted = true));
      return run(ctx);
    };
    const first = runner.run(edit);
    expect(runner.get()).toMatchObject({ busy: "captions", step: "Auto captions" });
    expect(runner.blocked_reason(caption_edit())).toBe(BUSY_REASON);
    await runner.run(caption_edit());
    expect(toasts.at(-1)).toEqual({ tone: "info", text: BUSY_REASON });
    runner.cancel();
    expect(aborted).toBe(true);
    expect(runner.get().busy).toBeNull();
    expect(toasts.at(-1)).toEqual({ tone: "info", text: "Stopped. Nothing was changed." });
    release();
    await first;
    expect(store.history.snapshot().past).toHaveLength(0);
    expect(lifetime()).toBe(0);
  });

  it("adds no step for an unchanged project, shows refusals and failures, and keeps edits made meanwhile", async () => {
    const { store, toasts, runner } = setup();
    const same: OneTapEdit = { ...caption_edit(), run: async ({ project }) => project };
    await runner.run(same);
    expect(store.history.snapshot().past).toHaveLength(0);
    expect(toasts).toEqual([]);

    await runner.run({ ...caption_edit(), blocked: () => "Add a video with sound first." });
    expect(toasts.at(-1)).toEqual({ tone: "info", text: "Add a video with sound first." });
    await runner.run({ ...caption_edit(), run: async () => Promise.reject(new Error("The speech engine stopped.")) });
    expect(toasts.at(-1)).toEqual({ tone: "danger", text: "The speech engine stopped." });

    // A whole new document computed from an older project is refused; a change is made on the current one.
    let release: () => void = () => {};
    const wait = new Promise<void>((r) => (release = r));
    const pending = runner.run(caption_edit(wait));
    store.apply_project((d) => ({ ...d, name: "Renamed" }));
    release();
    await pending;
    expect(toasts.at(-1)?.tone).toBe("danger");
    expect(store.project().name).toBe("Renamed");
    await runner.run({ ...caption_edit(), run: async () => (d: ProjectDocument) => ({ ...d, name: "Again" }) });
    expect(store.project().name).toBe("Again");
  });

  it("shows progress from the newest task that started with the run", () => {
    const state = { busy: "captions", step: "Auto captions", progress: { index: 0, count: 1, startedAt: 1000 }, inline: false };
    expect(runner_progress(state, [])).toEqual({ percent: undefined, label: "Auto captions", left: undefined });
    const tasks = [
      { id: 1, label: "old", startedAt: 500, updatedAt: 500, percent: 90 },
      { id: 2, label: "Writing captions", startedAt: 1200, updatedAt: 1300, percent: 40, step: "Listening to the audio", etaSec: 130 },
    ];
    const p = runner_progress(state, tasks);
    expect(p).toEqual({ percent: 40, label: "Auto captions · Listening to the audio", left: "About 2 minutes left" });
    expect(compact_progress(p)).toBe("40%");
    const two = runner_progress({ ...state, progress: { index: 1, count: 2, startedAt: 1000 } }, tasks, 61_000);
    expect(two.percent).toBe(70);
    expect(two.left).toBe("Less than a minute left");
    expect(compact_progress(runner_progress({ ...state, progress: null }, []))).toBe("Starting…");
  });
});
