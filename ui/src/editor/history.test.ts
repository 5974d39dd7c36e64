// @vitest-environment node
import { describe, expect, it } from "vitest";
import { get_settings, update_settings } from "../app/stores/settings";
import { clip, media, project } from "../project/fixture";
import { add_track, update_clip } from "../project/model";
import type { ProjectDocument } from "../project/types";
import { move_clips, trim_edge } from "./edits";
import {
  EditHistory,
  add_time_saved,
  book_time_saved,
  describe_step,
  history_entries,
  record_time_saved,
  time_saved_credit,
  time_saved_text,
} from "./history";

function clocked(doc: ProjectDocument) {
  let now = 1_000_000;
  const history = new EditHistory(doc, () => now);
  return { history, advance: (ms: number) => (now += ms) };
}

const base = () => project({ video: [media("v", 0, 5), media("w", 5, 9)], captions: [clip("c", 0, 1)] });
const volume = (v: number) => (d: ProjectDocument) => update_clip(d, "v", { volume: v });

describe("EditHistory", () => {
  it("keeps at most 200 undo steps", () => {
    const { history } = clocked(base());
    const first = history.present;
    for (let i = 1; i <= 201; i++) history.set(volume(i / 1000));
    expect(history.snapshot().past).toHaveLength(200);
    expect(history.snapshot().past[0]).not.toBe(first);
  });

  it("merges same-key changes while each comes within a second", () => {
    const { history, advance } = clocked(base());
    history.set(volume(0.1));
    for (let i = 0; i < 30; i++) {
      advance(100);
      history.set(volume(0.2 + i / 100), "clip:v:volume");
    }
    expect(history.snapshot().past).toHaveLength(2);
    advance(1500);
    history.set(volume(0.9), "clip:v:volume");
    expect(history.snapshot().past).toHaveLength(3);
    advance(100);
    history.set((d) => update_clip(d, "v", { opacity: 0.5 }), "clip:v:opacity");
    expect(history.snapshot().past).toHaveLength(4);
  });

  it("ignores a change that returns the present, and a change after undo clears the redo list", () => {
    const { history } = clocked(base());
    const listener_calls: number[] = [];
    history.subscribe(() => listener_calls.push(1));
    history.set((d) => trim_edge(d, "v", "end", 5));
    expect(history.canUndo).toBe(false);
    expect(listener_calls).toHaveLength(0);
    history.set(volume(0.5));
    history.undo();
    expect(history.canRedo).toBe(true);
    history.set(volume(0.7));
    expect(history.canRedo).toBe(false);
  });

  it("a live edit becomes one step, none when it ends where it began, and can be abandoned", () => {
    const { history } = clocked(base());
    const start = history.present;
    for (const delta of [0.5, 1, 1.5]) history.replace(move_clips(start, ["w"], delta));
    history.commit();
    expect(history.snapshot().past).toEqual([start]);
    history.replace((d) => move_clips(d, ["w"], 0));
    history.commit();
    expect(history.snapshot().past).toHaveLength(1);
    const before = history.present;
    history.replace(move_clips(before, ["w"], 2));
    history.revert();
    expect(history.present).toBe(before);
  });

  it("goes to a step one undo or redo at a time", () => {
    const { history } = clocked(base());
    for (let i = 1; i <= 4; i++) history.set(volume(i / 10));
    const target = history.snapshot().past[1];
    const calls: string[] = [];
    history.go_to(1, { undo: () => (calls.push("undo"), history.undo()), redo: () => (calls.push("redo"), history.redo()) });
    expect(history.present).toBe(target);
    expect(calls).toEqual(["undo", "undo", "undo"]);
    history.go_to(3);
    expect(history.snapshot().past).toHaveLength(3);
  });
});

describe("step descriptions", () => {
  const b = base();
  const split = { ...b, tracks: b.tracks.map((t) => (t.kind === "video" ? { ...t, clips: [clip("v1", 0, 2), clip("v2", 2, 5), t.clips[1]] } : t)) };
  it.each([
    ["Renamed the project", { ...b, name: "Other" }],
    ["Changed the shape to 16:9", { ...b, aspect: "16:9" as const }],
    ["Added a track", add_track(b, "video").document],
    ["Changed the captions", { ...b, tracks: b.tracks.map((t) => (t.kind === "captions" ? { ...t, clips: [clip("c2", 0, 1)] } : t)) }],
    ["Split a clip", split],
    ["Deleted 2 clips", { ...b, tracks: b.tracks.map((t) => (t.kind === "video" ? { ...t, clips: [] } : t)) }],
    ["Moved a clip", move_clips(b, ["w"], 1)],
    ["Trimmed a clip", trim_edge(b, "w", "end", 8)],
    ["Changed the volume", update_clip(b, "w", { volume: 0.3 })],
    ["Changed the text", update_clip(b, "w", { label: "New" })],
    ["Changed a clip", update_clip(b, "w", { opacity: 0.3 })],
    ["Changed a track", { ...b, tracks: b.tracks.map((t, i) => (i === 0 ? { ...t, muted: true } : t)) }],
    ["Changed the look", { ...b, look: { grain: 1 } }],
    ["Changed the caption style", { ...b, captionStyle: "neon" }],
    ["Edit", { ...b, markers: [3] }],
  ])("%s", (text, after) => {
    expect(describe_step(b, after as ProjectDocument)).toBe(text);
  });

  it("lists the steps oldest first with their state", () => {
    const { history } = clocked(b);
    history.set(volume(0.2));
    history.set((d) => move_clips(d, ["w"], 1));
    history.undo();
    expect(history_entries(history.snapshot()).map((e) => [e.description, e.status])).toEqual([
      ["Opened the project", "done"],
      ["Changed the volume", "now"],
      ["Moved a clip", "undone"],
    ]);
  });
});

describe("time saved", () => {
  it("remembers credits by document and keeps totals per day, never below 0", () => {
    const doc = base();
    record_time_saved(doc, 27.5);
    record_time_saved(base(), 0);
    expect(time_saved_credit(doc)).toBe(27.5);
    const day1 = new Date(2026, 0, 5, 10);
    const day2 = new Date(2026, 0, 6, 9);
    let totals = add_time_saved(undefined, 30, day1);
    expect(totals).toEqual({ lifetime: 30, day: "2026-01-05", today: 30 });
    totals = add_time_saved(totals, 10, day2);
    expect(totals).toEqual({ lifetime: 40, day: "2026-01-06", today: 10 });
    expect(add_time_saved(totals, -27.5, day2)).toEqual({ lifetime: 12.5, day: "2026-01-06", today: 0 });
  });

  it("undo takes a one-tap credit back and redo gives it again, once each", () => {
    const booked: number[] = [];
    const history = new EditHistory(base(), Date.now, (m) => booked.push(m));
    history.set_credited(update_clip(history.present, "v", { volume: 0.5 }), 27.5);
    history.set(volume(0.2));
    history.undo();
    history.undo();
    history.undo();
    history.redo();
    history.go_to(0);
    history.go_to(2);
    expect(booked).toEqual([27.5, -27.5, 27.5, -27.5, 27.5]);
    history.set_credited(history.present, 5);
    expect(booked).toHaveLength(5);
  });

  it("a credited step undone in the middle of a drag still gives its credit back once", () => {
    const booked: number[] = [];
    const history = new EditHistory(base(), Date.now, (m) => booked.push(m));
    history.set_credited(update_clip(history.present, "v", { volume: 0.5 }), 8);
    history.replace((d) => move_clips(d, ["v"], 1));
    history.undo();
    history.redo();
    history.undo();
    expect(booked).toEqual([8, -8, 8, -8]);
  });

  it("books the minutes into the settings' totals", () => {
    const before = get_settings().timeSaved;
    const day = new Date(2026, 0, 5, 10);
    book_time_saved(27.5, day);
    book_time_saved(-7.5, day);
    expect(get_settings().timeSaved).toEqual({ lifetime: before.lifetime + 20, day: "2026-01-05", today: 20 });
    update_settings({ timeSaved: before });
  });

  it.each([
    [12.4, "12 min"],
    [59.6, "1 h"],
    [125, "2 h 5 min"],
    [180, "3 h"],
  ])("%s minutes read %s", (m, text) => {
    expect(time_saved_text(m)).toBe(text);
  });
});
