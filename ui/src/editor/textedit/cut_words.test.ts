import { describe, expect, it } from "vitest";
import { new_project } from "../../project/document";
import { set_caption_clips } from "../../project/model";
import type { ProjectDocument, TimelineClip } from "../../project/types";
import { cut_range, cut_words, timed_words } from "./cut_words";

const w = (text: string, start: number, end: number) => ({ text, start, end });

function episode(words: ReturnType<typeof w>[]): ProjectDocument {
  const doc = new_project();
  const video: TimelineClip = { id: "v1", label: "cam", start: 0, end: 10, inPoint: 0, source: { path: "/cam.mp4", durationSec: 10 } };
  const tracks = doc.tracks.map((t) => (t.kind === "video" ? { ...t, clips: [video] } : t));
  return set_caption_clips({ ...doc, tracks }, [{ id: "c1", label: "x", text: "x", start: 0, end: 10, words }]);
}

describe("edit by text", () => {
  it("lists each word once, in time order, from every clip", () => {
    const doc = set_caption_clips(new_project(), [
      { id: "b", label: "b", start: 2, end: 3, words: [w("two", 2, 2.5)] },
      { id: "a", label: "a", start: 0, end: 3, words: [w("one", 0, 0.5), w("two", 2, 2.5)] },
    ]);
    expect(timed_words(doc).map((x) => x.text)).toEqual(["one", "two"]);
  });

  it.each([
    ["one word with half a second of silence each side", [w("a", 0, 1), w("b", 1.5, 2), w("c", 2.5, 3)], 1, 1, 1.38, 2.12],
    ["words that touch their neighbours", [w("a", 0, 1), w("b", 1, 2), w("c", 2, 3)], 1, 1, 1, 2],
    ["a short gap gives half of it", [w("a", 0, 1), w("b", 1.1, 2), w("c", 2.04, 3)], 1, 1, 1.05, 2.02],
    ["an overlap counts as no gap", [w("a", 0, 1.2), w("b", 1, 2), w("c", 2, 3)], 1, 1, 1, 2],
    ["the first and last words get the full air", [w("a", 0.5, 1), w("b", 1, 2)], 0, 1, 0.38, 2.12],
    ["a range picked backwards", [w("a", 0, 1), w("b", 1, 2), w("c", 2, 3), w("d", 3, 4)], 2, 1, 1, 3],
  ])("%s", (_, words, c, l, from, to) => {
    const range = cut_range(words, c, l);
    expect(range.from).toBeCloseTo(from, 9);
    expect(range.to).toBeCloseTo(to, 9);
  });

  it("cuts the range out of every track and closes the gap", () => {
    const words = [w("keep", 0, 1), w("drop", 1.5, 2), w("this", 2, 3), w("stay", 3.5, 4)];
    const doc = episode(words);
    const next = cut_words(doc, timed_words(doc), 1, 2);
    // 1.38 .. 3.12 goes: 1.74 s shorter
    const video = next.tracks.find((t) => t.kind === "video")!.clips;
    expect(video.map((c) => [c.start, c.end].map((x) => +x.toFixed(2)))).toEqual([[0, 1.38], [1.38, 8.26]]);
    expect(timed_words(next).map((x) => [x.text, +x.start.toFixed(2)])).toEqual([["keep", 0], ["stay", 1.76]]);
  });
});
