import { describe, expect, it } from "vitest";
import type { ProjectDocument } from "../project/types";
import { caption_clip_at, shown_caption } from "../captions/CaptionRenderer";
import { frame_step, zoom_scale } from "./PreviewPane";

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

  it("highlights the word the time reaches, timed or spread evenly, with the speaker and translation apart", () => {
    const at = (project: ProjectDocument, t: number) => {
      const clip = caption_clip_at(project, t);
      return clip && shown_caption(clip, t);
    };
    const even = doc([{ id: "c", label: "Ana: one two three four", start: 0, end: 2 }]);
    expect(at(even, 1.2)).toMatchObject({ words: ["one", "two", "three", "four"].map((text) => ({ text, em: false })), active: 2, speaker: "Ana" });
    // The speaker is read from the label even when the clip keeps its words apart.
    const named = doc([{ id: "c", label: "Ana: hello there", text: "hello there", translation: "namaste", start: 0, end: 2 }]);
    expect(at(named, 0.1)).toMatchObject({ speaker: "Ana", translation: "namaste", active: 0 });
    // A colon inside the words names nobody.
    expect(at(doc([{ id: "c", label: "Note: this", text: "Wait: what now", start: 0, end: 1 }]), 0.5)?.speaker).toBeUndefined();
    const timed = doc([{ id: "c", label: "x", start: 0, end: 2, words: [{ text: "hi", start: 0, end: 0.5, em: true }, { text: "there", start: 0.6, end: 2 }] }]);
    expect(at(timed, 0.7)).toMatchObject({ active: 1, words: [{ text: "hi", em: true }, { text: "there", em: false }] });
    // Between two timed words nobody is speaking.
    expect(at(timed, 0.55)?.active).toBe(-1);
    expect(at(timed, 2)).toBeUndefined();
  });
});
