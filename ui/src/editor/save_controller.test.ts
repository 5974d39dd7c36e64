import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// Every write succeeds unless a test says otherwise.
const bridge = await vi.hoisted(() =>
  import("../app/test_bridge").then((fake) => fake.fake_bridge({ unanswered_commands: "answer null", unanswered_shell_ops: "answer null" })),
);
vi.mock("../app/bridge", () => bridge.module());

import { EDITING_KEY } from "../app/recover";
import { media, project } from "../project/fixture";
import type { ProjectDocument } from "../project/types";
import { IDLE_SAVE_MS, SaveController, VERSION_TICK_MS, same_state, type SaveSettings } from "./save_controller";
import { fails_with } from "../app/test_bridge";

const { answers, calls, named } = bridge;
const disk_full = fails_with("The disk is full.");

/** Holds the first call of a command back until the test releases it; later calls answer at once. */
function hold(name: string) {
  const held: { release?: () => void } = {};
  answers[name] = () => (held.release ? null : new Promise<null>((resolve) => (held.release = () => resolve(null))));
  return held;
}

const START = new Date(2026, 0, 5, 10, 0, 0).getTime();
let settings: SaveSettings;
let toasts: string[];
let applied: ProjectDocument[];
let controller: SaveController;

function open(doc: ProjectDocument): SaveController {
  controller = new SaveController(doc, {
    apply: (d) => applied.push(d),
    notify: (m) => toasts.push(`${m.tone}: ${m.text}`),
    settings: () => settings,
  });
  return controller;
}

const empty = () => project({});
const with_clip = (doc = empty(), id = "a") => ({ ...doc, tracks: project({ video: [media(id, 0, 4)] }).tracks });

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(START);
  localStorage.clear();
  bridge.reset();
  answers.list_autosave_versions = [];
  settings = { autoSave: true, autoSaveMinutes: 2, autoSaveKeep: 20, autoSaveIdle: true };
  toasts = [];
  applied = [];
});

afterEach(() => {
  controller?.dispose();
  vi.useRealTimers();
});

describe("idle save", () => {
  it("never writes an empty project and shows it as saved", async () => {
    const c = open(empty());
    expect(c.state()).toBe("saved");
    c.update({ ...empty(), name: "Renamed" });
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    expect(named("autosave_project")).toHaveLength(0);
    expect(named("autosave_version")).toHaveLength(0);
  });

  it("copies a changed project 0.8 s after the last change, showing Saving… until then", async () => {
    const c = open(empty());
    const doc = with_clip();
    c.update(doc);
    expect(c.state()).toBe("saving");
    await vi.advanceTimersByTimeAsync(IDLE_SAVE_MS - 100);
    c.update({ ...doc, name: "Later" });
    await vi.advanceTimersByTimeAsync(IDLE_SAVE_MS - 100);
    expect(named("autosave_project")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(100);
    expect(named("autosave_project")).toHaveLength(1);
    expect(JSON.parse(named("autosave_project")[0].args.json as string).name).toBe("Later");
    expect(c.state()).toBe("saved");
  });

  it("flags the copy of a project with a file as unsaved until the file is saved", async () => {
    const c = open(project({ video: [media("a", 0, 4)] }, { filePath: "/home/u/show.kavra" }));
    c.update(with_clip(c.document(), "b"));
    await vi.advanceTimersByTimeAsync(IDLE_SAVE_MS);
    expect(JSON.parse(named("autosave_project")[0].args.json as string).unsaved).toBe(true);
    expect(c.state()).toBe("unsaved");
    expect(c.status_tip()).toBe("Changes not in show.kavra yet. Press Ctrl+S to save.");
  });

  it("sets the error state when the copy fails", async () => {
    answers.autosave_project = disk_full;
    const c = open(empty());
    c.update(with_clip());
    await vi.advanceTimersByTimeAsync(IDLE_SAVE_MS);
    expect(c.state()).toBe("error");
    expect(c.status_tip()).toBe("That didn't save. Click to try again.");
  });
});

describe("versions", () => {
  it("writes the first version at the first tick after autoSaveMinutes, then none while nothing changes", async () => {
    const c = open(empty());
    await vi.advanceTimersByTimeAsync(1000);
    c.update(with_clip());
    expect(c.auto_label()).toBe("Auto-save in 2 min");
    await vi.advanceTimersByTimeAsync(2 * 60_000 - 1000 - 1);
    expect(named("autosave_version")).toHaveLength(0);
    expect(c.auto_label()).toBe("Auto-save in 1 min");
    await vi.advanceTimersByTimeAsync(VERSION_TICK_MS);
    expect(named("autosave_version")).toHaveLength(1);
    expect(named("autosave_version")[0].args.keep).toBe(20);
    expect(c.auto_label()).toBe("Auto-saved just now");
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    expect(named("autosave_version")).toHaveLength(1);
    expect(c.auto_label()).toBe("Auto-saved 10 min ago");
    expect(c.auto_tip()).toBe("Auto-save is on, every 2 min. Nothing new to save.");
  });

  it("with idle save off, the version tick makes the copy too; with auto-save off nothing is written", async () => {
    settings.autoSaveIdle = false;
    const c = open(empty());
    c.update(with_clip());
    expect(c.state()).toBe("unsaved");
    await vi.advanceTimersByTimeAsync(2 * 60_000 + VERSION_TICK_MS);
    expect(named("autosave_project")).toHaveLength(1);
    expect(named("autosave_version")).toHaveLength(1);
    controller.dispose();
    calls.length = 0;
    settings.autoSave = false;
    const d = open(empty());
    d.update(with_clip());
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    expect(named("autosave_version")).toHaveLength(0);
    expect(d.auto_label()).toBeUndefined();
    expect(d.auto_tip()).toBe("Auto-save is off. Turn it on in Settings.");
  });
});

describe("file save", () => {
  it("Save as writes the chosen file, makes it the baseline, writes a version and reports it", async () => {
    const c = open(empty());
    c.update(with_clip());
    answers["dialog|save"] = "/home/u/My show.kavra";
    expect(await c.save(true)).toBe(true);
    const written = named("save_project_as")[0].args;
    expect(written.path).toBe("/home/u/My show.kavra");
    expect(JSON.parse(written.json as string).filePath).toBe("/home/u/My show.kavra");
    expect(named("autosave_version")).toHaveLength(1);
    expect(applied.at(-1)?.filePath).toBe("/home/u/My show.kavra");
    expect(c.state()).toBe("saved");
    expect(c.status_tip()).toBe("Saved to My show.kavra.");
    expect(toasts).toEqual(["success: Saved Test."]);
  });

  it("a cancelled dialog answers false; a failed write says so and offers a retry", async () => {
    const c = open(with_clip());
    expect(await c.save()).toBe(false);
    expect(c.state()).toBe("saved");
    answers.save_project_as = disk_full;
    answers["dialog|save"] = "/tmp/x.kavra";
    expect(await c.save()).toBe(false);
    expect(c.state()).toBe("error");
    expect(toasts).toEqual(["danger: That didn't save. The disk is full."]);
  });
});

describe("recovery marker and leaving", () => {
  it("keeps the marker while open and removes it when the editor closes", () => {
    const c = open(project({}, { id: "p9", name: "Show" }));
    expect(JSON.parse(localStorage.getItem(EDITING_KEY)!)).toEqual({ id: "p9", name: "Show", filePath: null });
    c.update({ ...c.document(), name: "Show 2" });
    expect(JSON.parse(localStorage.getItem(EDITING_KEY)!).name).toBe("Show 2");
    c.dispose();
    expect(localStorage.getItem(EDITING_KEY)).toBeNull();
  });

  it("a restored copy counts as changed; leaving asks first and Don't save puts the file's state back", async () => {
    const c = open({ ...with_clip(), unsaved: true, filePath: "/x/show.kavra" });
    expect(c.state()).toBe("unsaved");
    const left = vi.fn();
    c.request_leave(left);
    expect(c.leave_dialog()?.text).toBe("show.kavra doesn't have your latest changes.");
    expect(left).not.toHaveBeenCalled();
    answers.open_project = disk_full;
    await c.leave_without_save();
    expect(left).toHaveBeenCalledOnce();
  });

  it("an unchanged project leaves at once", () => {
    const c = open(with_clip());
    const left = vi.fn();
    c.request_leave(left);
    expect(left).toHaveBeenCalledOnce();
    expect(c.leave_dialog()).toBeNull();
  });
});

describe("a quiet copy racing a save", () => {
  it("a copy that finishes after the save leaves the project saved", async () => {
    const c = open(with_clip());
    const held = hold("autosave_project");
    const quiet = c.quiet_save();
    answers["dialog|save"] = "/shows/ep.kavra";
    expect(await c.save()).toBe(true);
    held.release?.();
    await quiet;
    expect(c.state()).toBe("saved");
  });

  it("a copy that finishes while the save writes its version leaves the project saved", async () => {
    const c = open(with_clip());
    const held = hold("autosave_version");
    answers["dialog|save"] = "/shows/ep.kavra";
    const saving = c.save();
    await vi.waitFor(() => expect(held.release).toBeDefined());
    await c.quiet_save();
    held.release?.();
    expect(await saving).toBe(true);
    expect(c.state()).toBe("saved");
  });

  it("an edit made while the file is being written is kept and still counts as changed", async () => {
    const c = open(with_clip());
    const held = hold("save_project_as");
    answers["dialog|save"] = "/shows/ep.kavra";
    const saving = c.save();
    await vi.waitFor(() => expect(held.release).toBeDefined());
    const edited = { ...c.document(), name: "Edited meanwhile" };
    c.update(edited);
    held.release?.();
    expect(await saving).toBe(true);
    expect(c.document().name).toBe("Edited meanwhile");
    expect(c.document().filePath).toBe("/shows/ep.kavra");
    expect(applied.at(-1)?.name).toBe("Edited meanwhile");
    expect(c.state()).toBe("unsaved");
  });
});

describe("same_state", () => {
  const base = with_clip();
  const at = base.tracks.findIndex((t) => t.clips.length > 0);
  const track = base.tracks[at];
  const clip = track.clips[0];
  const with_track = (clips: typeof track.clips) => ({ ...base, tracks: base.tracks.map((t, i) => (i === at ? { ...t, clips } : t)) });
  const cases: [string, ProjectDocument, boolean][] = [
    ["a newer save time only", { ...base, updatedAt: base.updatedAt + 5000 }, true],
    ["the recovery flag only", { ...base, unsaved: true }, true],
    ["a field set to undefined, as the saved text leaves it out", { ...base, subtitle: undefined }, true],
    ["an equal copy, not shared", JSON.parse(JSON.stringify(base)) as ProjectDocument, true],
    ["a clip moved deep inside a track", with_track([{ ...clip, start: clip.start + 1 }]), false],
    ["a clip taken out", with_track([]), false],
    ["a new field", { ...base, subtitle: "Part two" }, false],
  ];
  it.each(cases)("%s: %s", (_, other, same) => {
    expect(same_state(base, other)).toBe(same);
    expect(same_state(other, base)).toBe(same);
  });
});
