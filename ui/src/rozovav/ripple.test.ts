import { describe, expect, it } from "vitest";
import { get, media, project, spans } from "../project/fixture";
import { ripple_delete, ripple_delete_ranges, trim_project_to_range } from "./ripple";

function pair() {
  return project(
    {
      video: [media("v1", 0, 10, { linkId: "L" }), media("v2", 10, 14, { linkId: "M", words: [{ start: 11, end: 11.5, text: "x" }] })],
      audio: [media("a1", 0, 10, { linkId: "L" }), media("a2", 10, 14, { linkId: "M" })],
      captions: [{ id: "c1", label: "hi", start: 3, end: 7, words: [{ start: 3, end: 3.4, text: "a" }, { start: 6.5, end: 7, text: "b" }] }],
    },
    { markers: [1, 5, 8] },
  );
}

describe("ripple delete", () => {
  it("cuts a linked pair in two: the left keeps its ids and link, the right pieces share a new link", () => {
    const doc = ripple_delete(pair(), 4, 6);
    const [lv, rv] = doc.tracks.find((t) => t.kind === "video")!.clips;
    const [la, ra] = doc.tracks.find((t) => t.kind === "audio")!.clips;
    expect([lv.id, lv.linkId, la.id, la.linkId]).toEqual(["v1", "L", "a1", "L"]);
    expect(rv.id).toMatch(/^v.+p/);
    expect(ra.id).toMatch(/^a.+p/);
    expect(rv.linkId).toBe(ra.linkId);
    expect(rv.linkId).not.toBe("L");
    expect([rv.start, rv.end, rv.inPoint, ra.inPoint]).toEqual([4, 8, 6, 6]);
    expect(spans(doc, "video")).toEqual([[0, 4], [4, 8], [8, 12]]);
    // Later clips move left with their words; the caption across the cut keeps its words on each side.
    expect(get(doc, "v2").words).toEqual([{ start: 9, end: 9.5, text: "x" }]);
    const caps = doc.tracks.find((t) => t.kind === "captions")!.clips;
    expect(caps.map((c) => c.words!.map((w) => [w.start, w.text]))).toEqual([[[3, "a"]], [[4.5, "b"]]]);
    expect(doc.markers).toEqual([1, 6]);
  });

  it("removes what lies inside and keeps a clip whose edge only touches the range", () => {
    const doc = ripple_delete(pair(), 10, 14);
    expect(spans(doc, "video")).toEqual([[0, 10]]);
    expect(get(doc, "v1")).toEqual(get(pair(), "v1"));
    expect(ripple_delete(pair(), 5, 5.00005).tracks).toEqual(pair().tracks);
  });

  it("merges ranges that touch and deletes from the last, so earlier times stay right", () => {
    const doc = ripple_delete_ranges(pair(), [[12, 13], [1, 2], [2.0005, 3], [0, 0.00001]]);
    expect(spans(doc, "video")).toEqual([[0, 1], [1, 8], [8, 10], [10, 11]]);
    // A marker at the start of a cut goes with it.
    expect(doc.markers).toEqual([3, 6]);
  });

  it("trims a project down to one range", () => {
    const doc = trim_project_to_range(pair(), 3, 11, 14);
    expect(spans(doc, "video")).toEqual([[0, 7], [7, 8]]);
    expect(get(doc, "v1").inPoint).toBe(3);
    expect(doc.markers).toBeUndefined();
  });
});
