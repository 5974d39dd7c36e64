import { describe, expect, it } from "vitest";
import { new_project } from "../project/document";
import type { ProjectDocument } from "../project/types";
import { build_srt, captions_text, parse_hashtags } from "./post_text";

function with_tracks(tracks: unknown[]): ProjectDocument {
  return { ...new_project("x"), tracks } as ProjectDocument;
}

const captions = (id: string, clips: { start: number; end: number; text?: string }[]) => ({
  id,
  kind: "captions",
  label: id,
  clips: clips.map((c, i) => ({ id: `${id}${i}`, ...c })),
});

describe("post text of a project", () => {
  it.each([
    ["no captions track", [], ""],
    [
      "cues in time order, a blank one left out of text and numbering",
      [captions("cap", [{ start: 4, end: 5.5, text: " later " }, { start: 1, end: 2, text: "   " }, { start: 0.0004, end: 1.2, text: "first" }])],
      "1\n00:00:00,000 --> 00:00:01,200\nfirst\n\n2\n00:00:04,000 --> 00:00:05,500\nlater\n",
    ],
    [
      "hours past 99, negative times clamped, only the first captions track",
      [
        { id: "v", kind: "video", label: "v", clips: [] },
        captions("a", [{ start: -1, end: 360_000.25, text: "long" }]),
        captions("b", [{ start: 0, end: 1, text: "second track" }]),
      ],
      "1\n00:00:00,000 --> 100:00:00,250\nlong\n",
    ],
  ])("SubRip: %s", (_name, tracks, srt) => {
    expect(build_srt(with_tracks(tracks))).toBe(srt);
  });

  it("joins the first captions track's texts in their stored order", () => {
    const doc = with_tracks([captions("a", [{ start: 3, end: 4, text: "world " }, { start: 0, end: 1 }, { start: 1, end: 2, text: "hello" }]), captions("b", [{ start: 0, end: 1, text: "no" }])]);
    expect(captions_text(doc)).toBe("world  hello");
    expect(captions_text(with_tracks([]))).toBe("");
  });

  it.each([
    ["podcast, money  #India", ["#podcast", "#money", "#India"]],
    ["  ", []],
    ["#a,,b\n#c", ["#a", "#b", "#c"]],
  ])("hashtags of %j", (text, tags) => {
    expect(parse_hashtags(text)).toEqual(tags);
  });
});
