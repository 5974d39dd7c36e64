import { describe, expect, it } from "vitest";
import type { ProjectDocument } from "../project/types";
import { caption_at, frame_step, zoom_scale } from "./PreviewPane";

const doc = (clips: object[]): ProjectDocument =>
  ({ id: "p", aspect: "9:16", captionStyle: "x", createdAt: 0, updatedAt: 0, tracks: [{ kind: "captions", label: "C", clips }] }) as unknown as ProjectDocument;

describe("preview pane arithmetic", () => {
  it("scales the frame to the export's pixels at a chosen zoom", () => {
    expect(zoom_scale("9:16", 2, 360)).toBe(6);
    expect(zoom_scale("16:9", 1, 960)).toBe(2);
    expect(zoom_scale("9:16", null, 360)).toBe(1);
  });

  it("steps one frame at the timecode rate within the timeline", () => {
    expect(frame_step(1, 1, 10, 30)).toBeCloseTo(31 / 30);
    expect(frame_step(0.01, -1, 10, 30)).toBe(0);
    expect(frame_step(9.99, 1, 10, 30)).toBe(10);
  });

  it("highlights the word the time reaches, timed or spread evenly, with the speaker apart", () => {
    const even = doc([{ id: "c", label: "Ana: one two three four", start: 0, end: 2 }]);
    expect(caption_at(even, 1.2)).toEqual({ words: ["one", "two", "three", "four"], active: 2, speaker: "Ana" });
    const timed = doc([{ id: "c", label: "x", start: 0, end: 2, words: [{ text: "hi", start: 0, end: 0.5 }, { text: "there", start: 0.5, end: 2 }] }]);
    expect(caption_at(timed, 0.7)?.active).toBe(1);
    expect(caption_at(timed, 2)).toBeUndefined();
  });
});
