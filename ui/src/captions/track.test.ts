import { describe, expect, it } from "vitest";
import { new_project } from "../project/document";
import { set_caption_clips } from "../project/model";
import type { TimelineClip } from "../project/types";
import { captions_from_track, captions_to_track, replace_captions_in_span, segments_to_caption_clips } from "./track";

const seg = (text: string, start: number, end: number) => ({
  start,
  end,
  text,
  words: [{ text, start, end }],
});

const captions = (doc: ReturnType<typeof new_project>) => doc.tracks.find((t) => t.kind === "captions")!.clips;

describe("caption clips from segments", () => {
  it("moves segments from the media file to where the clip plays it, cut to the clip", () => {
    const clip: TimelineClip = { id: "v", label: "cam", start: 100, end: 110, inPoint: 12 };
    const out = segments_to_caption_clips([seg("said", 15, 16), seg("before", 5, 12.5), seg("  ", 14, 15), seg("after", 30, 31)], clip);
    expect(out.map((c) => [c.text, c.start, c.end])).toEqual([
      ["said", 103, 104],
      ["before", 100, 100.5],
    ]);
    expect(out[0].words).toEqual([{ text: "said", start: 103, end: 104 }]);
    expect(out[1].words?.[0].start).toBe(93); // words are moved, never cut
    expect(out[0].id).toMatch(/^cap/);
    expect(out[0].id).not.toBe(out[1].id);
  });

  it("replaces only the captions inside a span and keeps a same-time line's translation", () => {
    const doc = set_caption_clips(new_project(), [
      { id: "a", label: "a", text: "a", start: 0, end: 2 },
      { id: "b", label: "b", text: "b", start: 2, end: 4, translation: "bee" },
      { id: "c", label: "c", text: "c", start: 6, end: 8 },
    ]);
    const next = replace_captions_in_span(doc, { start: 2, end: 6 }, [
      { id: "n1", label: "B", text: "B", start: 2.0005, end: 4 },
      { id: "n0", label: "X", text: "X", start: 1.5, end: 2 },
    ]);
    expect(captions(next).map((c) => [c.id, c.translation])).toEqual([["a", undefined], ["n0", undefined], ["n1", "bee"], ["c", undefined]]);
  });

  it("round-trips the track through segments, keeping speaker prefixes", () => {
    const doc = set_caption_clips(new_project(), [
      { id: "a", label: "Host: hello there", text: "hello there", start: 0, end: 2, words: [{ text: "hello", start: 0, end: 1 }] },
      { id: "b", label: "only label", start: 2, end: 3 },
    ]);
    const segs = captions_from_track(doc);
    expect(segs.map((s) => s.text)).toEqual(["hello there", "only label"]);
    segs[0] = { ...segs[0], text: "hi there" };
    segs.push({ start: 5, end: 6, text: "   ", words: [] });
    const next = captions(captions_to_track(doc, segs));
    expect(next.map((c) => [c.label, c.text, c.start])).toEqual([["Host: hi there", "hi there", 0], ["only label", "only label", 2]]);
    expect(next[0].words).toEqual([{ text: "hello", start: 0, end: 1 }]);
  });
});
