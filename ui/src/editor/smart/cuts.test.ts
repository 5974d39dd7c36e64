// @vitest-environment node
import { describe, expect, it } from "vitest";
import { clip, get, media, project, round, spans } from "../../project/fixture";
import type { ProjectDocument } from "../../project/types";
import { cut_ranges, cut_source_ranges, other_speaker_ranges } from "./cuts";

const pair = (extra: Parameters<typeof media>[3] = {}) =>
  project({
    video: [media("v", 0, 10, { linkId: "L", transitionIn: { id: "cross-dissolve" }, ...extra })],
    audio: [media("a", 0, 10, { linkId: "L" })],
  });

const pieces = (doc: ProjectDocument, kind: "video" | "audio") =>
  doc.tracks.find((t) => t.kind === kind)!.clips.map((c) => ({ start: round(c.start), end: round(c.end), inPoint: round(c.inPoint ?? 0) }));

describe("cut_ranges", () => {
  it("cuts 2–3 s out of a linked pair: the right pieces move up and share one new link", () => {
    const doc = cut_ranges(pair(), [{ start: 2, end: 3 }]);
    for (const kind of ["video", "audio"] as const)
      expect(pieces(doc, kind)).toEqual([
        { start: 0, end: 2, inPoint: 0 },
        { start: 2, end: 9, inPoint: 3 },
      ]);
    const [v0, v1] = doc.tracks.find((t) => t.kind === "video")!.clips;
    const [a0, a1] = doc.tracks.find((t) => t.kind === "audio")!.clips;
    expect([v0.id, v0.linkId, a0.id, a0.linkId]).toEqual(["v", "L", "a", "L"]);
    expect(v1.id).toMatch(/^v./);
    expect(a1.id).toMatch(/^a./);
    expect(v1.linkId).not.toBe("L");
    expect(v1.linkId).toBe(a1.linkId);
    expect([v0.transitionIn, v1.transitionIn]).toEqual([{ id: "cross-dissolve" }, undefined]);
  });

  it.each([
    ["ranges of 0.02 s or less change nothing", [{ start: 5, end: 5.02 }], null],
    ["touching ranges merge", [{ start: 3, end: 4 }, { start: 2, end: 3 }], [[0, 2], [2, 8]]],
    ["pieces shorter than 0.08 s disappear", [{ start: 0.05, end: 4 }, { start: 4.5, end: 9.93 }], [[0.05, 0.55]]],
    ["a piece of exactly 0.08 s stays", [{ start: 0.08, end: 10 }], [[0, 0.08]]],
  ])("%s", (_name, ranges, expected) => {
    const before = pair();
    const doc = cut_ranges(before, ranges);
    if (expected === null) expect(doc).toBe(before);
    else expect(spans(doc, "video")).toEqual(expected);
  });

  it("shrinks caption clips, dropping the words inside the cut, and leaves music alone", () => {
    const words = [
      { text: "a", start: 1.5, end: 1.9 },
      { text: "b", start: 2.1, end: 2.5 },
      { text: "c", start: 3.1, end: 3.5 },
    ];
    const music = media("m", 0, 10);
    const before = project({
      video: [media("v", 0, 10)],
      captions: [clip("c1", 1.5, 3.5, { text: "a b c", words }), clip("c2", 2.2, 2.8, { text: "inside" }), clip("c3", 4, 5, { text: "later" })],
      text: [clip("t", 2.5, 6, { text: "Title" })],
      music: [music],
    });
    const doc = cut_ranges(before, [{ start: 2, end: 3 }]);
    expect(spans(doc, "captions")).toEqual([[1.5, 2.5], [3, 4]]);
    expect(get(doc, "c1")).toMatchObject({ text: "a c", label: "a c" });
    expect(get(doc, "c1").words!.map((w) => [w.text, round(w.start), round(w.end)])).toEqual([["a", 1.5, 1.9], ["c", 2.1, 2.5]]);
    expect(get(doc, "c3").label).toBe("c3");
    expect(spans(doc, "text")).toEqual([[2, 5]]);
    expect(get(doc, "m")).toBe(music);
  });

  it("moves clips it may not cut, keeps zoom keys of each piece and follows the clip's speed", () => {
    const before = project({
      video: [
        media("v", 0, 10, { speed: 2, zoomKeys: [{ t: 1, zoom: 1.2 }, { t: 4, zoom: 1.1 }, { t: 2.5, zoom: 1.3 }] }),
        media("w", 10, 12),
        media("alt", 4, 8, { variant: true }),
      ],
    });
    const doc = cut_ranges(before, [{ start: 2, end: 3 }, { start: 10.5, end: 11 }], ["v"]);
    const [first, second] = doc.tracks.find((t) => t.kind === "video")!.clips.filter((c) => c.id === "v" || c.start === 2);
    expect(first.zoomKeys).toEqual([{ t: 1, zoom: 1.2 }]);
    expect(second.inPoint).toBe(6);
    expect(second.zoomKeys).toEqual([{ t: 1, zoom: 1.1 }]);
    expect([round(get(doc, "w").start), round(get(doc, "w").end)]).toEqual([9, 11]);
    expect([get(doc, "alt").start, get(doc, "alt").end]).toEqual([3, 7]);
    // A nested sequence is media too: its later piece starts further into the nest.
    const nested = cut_ranges(project({ video: [clip("n", 0, 10, { inPoint: 1, nest: { tracks: [] } })] }), [{ start: 2, end: 3 }]);
    expect(nested.tracks.find((t) => t.kind === "video")!.clips.map((c) => c.inPoint)).toEqual([1, 4]);
  });
});

describe("cut_source_ranges", () => {
  it("turns source time into the clip's timeline time and cuts the clip with its linked partner", () => {
    const before = project({
      video: [media("x", 0, 5), media("v", 5, 15, { inPoint: 20, linkId: "L" })],
      audio: [media("a", 5, 15, { inPoint: 20, linkId: "L" })],
    });
    const doc = cut_source_ranges(before, "v", [
      { start: 10, end: 21 },
      { start: 22, end: 23 },
      { start: 40, end: 50 },
    ]);
    expect(spans(doc, "video")).toEqual([[0, 5], [5, 6], [6, 13]]);
    expect(spans(doc, "audio")).toEqual([[5, 6], [6, 13]]);
    expect(cut_source_ranges(before, "nope", [{ start: 0, end: 1 }])).toBe(before);
  });
});

describe("other_speaker_ranges", () => {
  const run = (start: number, end: number, speakerId: string) => ({ start, end, speakerId });

  it("cuts the gaps where others talk for at least 0.6 s, with 0.15 s of air inside the range", () => {
    const runs = [run(0, 3, "B"), run(3, 5, "A"), run(5, 8, "B"), run(8, 12, "A"), run(12, 12.4, "B"), run(12.5, 17, "A"), run(17, 20, "B")];
    expect(other_speaker_ranges(runs, "A", 0, 20).map((r) => [round(r.start), round(r.end)])).toEqual([
      [0, 2.85],
      [5.15, 7.85],
      [17.15, 20],
    ]);
  });

  it("ignores runs without a speaker and cuts the whole range when the speaker never talks", () => {
    expect(other_speaker_ranges([run(0, 10, "")], "A", 0, 10)).toEqual([]);
    expect(other_speaker_ranges([run(2, 4, "B")], "A", 0, 10)).toEqual([{ start: 0, end: 10 }]);
  });
});
