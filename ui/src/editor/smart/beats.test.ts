// @vitest-environment node
import { describe, expect, it } from "vitest";
import { clip, get, media, project, round, spans } from "../../project/fixture";
import { cut_to_beat, music_beats, set_beat_sync, snap_window } from "./beats";

const two = (length = 100) =>
  project({
    video: [media("a", 0, 5, { linkId: "L1", length }), media("b", 5, 10, { inPoint: 20, linkId: "L2" })],
    audio: [media("sa", 0, 5, { linkId: "L1", length }), media("sb", 5, 10, { inPoint: 20, linkId: "L2" })],
    captions: [clip("c", 6, 7, { words: [{ text: "hi", start: 6, end: 6.5 }] }), clip("early", 2, 6)],
    music: [media("m", 0, 10)],
  });

describe("cut_to_beat", () => {
  it.each([
    ["strength 0.6 (window 0.166 s)", 0.6, undefined, 100, 5],
    ["strength 1 (window 0.25 s)", 1, undefined, 100, 5],
    ["a template window of 0.4 s at strength 0.6 (0.44 s)", 0.6, 0.4, 100, 5.3],
    ["the same when the source ends 0.2 s after the clip", 0.6, 0.4, 5.2, 5],
    ["the same when the source has 0.3 s left", 0.6, 0.4, 5.3, 5.3],
  ])("a cut 0.3 s before a beat with %s", (_name, strength, template, length, cut) => {
    const doc = cut_to_beat(two(length), [5.3], strength, template);
    expect(round(get(doc, "a").end)).toBe(cut);
    expect(round(get(doc, "b").start)).toBe(cut);
  });

  it("moves the linked sound and every later clip but music; the clip after the cut keeps its in point", () => {
    const doc = cut_to_beat(two(), [4.9, 5.1], 1);
    expect(spans(doc, "video")).toEqual([[0, 4.9], [4.9, 9.9]]);
    expect(spans(doc, "audio")).toEqual([[0, 4.9], [4.9, 9.9]]);
    expect(get(doc, "b").inPoint).toBe(20);
    expect(spans(doc, "captions")).toEqual([[2, 6], [5.9, 6.9]]);
    expect(get(doc, "c").words!.map((w) => round(w.start))).toEqual([5.9]);
    expect(spans(doc, "music")).toEqual([[0, 10]]);
  });

  it("keeps the first clip at least 0.4 s long and leaves near-hits and gaps alone", () => {
    const short = project({ video: [media("a", 0, 0.55), media("b", 0.55, 5)] });
    expect(round(get(cut_to_beat(short, [0.38, 0.75], 1), "a").end)).toBe(0.75);
    const before = two();
    expect(cut_to_beat(before, [5.004], 1)).toBe(before);
    const gap = project({ video: [media("a", 0, 5), media("b", 5.1, 10)] });
    expect(cut_to_beat(gap, [5.05], 1)).toBe(gap);
  });
});

describe("beats of a music clip", () => {
  it("places the beats it plays on the timeline and sizes the window", () => {
    expect(music_beats(media("m", 10, 15, { inPoint: 2 }), [1, 2.5, 6, 8])).toEqual([10.5, 14]);
    expect([snap_window(0.6), snap_window(1), snap_window(0.6, 0.4), snap_window(3)].map((w) => round(w))).toEqual([0.166, 0.25, 0.44, 0.25]);
  });

  it("switches its beat markers on and off without moving anything", () => {
    const on = set_beat_sync(two(), "m", true);
    expect(get(on, "m").beatSync).toBe(true);
    const off = set_beat_sync(on, "m", false);
    expect(get(off, "m")).not.toHaveProperty("beatSync");
    expect(spans(off, "video")).toEqual(spans(two(), "video"));
  });
});
