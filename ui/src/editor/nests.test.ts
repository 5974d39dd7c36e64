// @vitest-environment node
import { describe, expect, it } from "vitest";
import { clip, get, media, project, spans } from "../project/fixture";
import type { ProjectDocument, TimelineClip } from "../project/types";
import { trim_edge } from "./edits";
import { frame_drift } from "./frame_check";
import { flatten_nests, make_nest, nest_path_valid, nested_document, write_nested } from "./nests";
import { RAMP_PRESETS } from "./ramps";

const ids = (doc: ProjectDocument) => doc.tracks.map((t) => `${t.label}:${t.clips.map((c) => c.id).join(",")}`);

describe("make_nest", () => {
  it("packs a title and music into one clip on the video track, inner times from 0", () => {
    const doc = project({ text: [clip("t", 5, 8)], music: [media("m", 6, 9)], video: [media("v", 0, 5)] });
    const { id, document } = make_nest(doc, ["t", "m"]);
    const nest = get(document, id!);
    expect(nest).toMatchObject({ label: "Nested sequence", start: 5, end: 9, inPoint: 0 });
    expect(ids(document)).toEqual(["Text:", "Captions:", `Video:v,${id}`, "Sound:", "Music:"]);
    expect(nest.nest?.tracks.map((t) => [t.kind, t.clips.map((c) => [c.id, c.start, c.end])])).toEqual([
      ["text", [["t", 0, 3]]],
      ["music", [["m", 1, 4]]],
    ]);
  });

  it("never pulls clips from locked tracks, and answers no id when nothing is left", () => {
    const doc = project({ video: [media("v", 0, 4, { linkId: "l" })], audio: [media("a", 0, 4, { linkId: "l" })] });
    const locked = { ...doc, tracks: doc.tracks.map((t) => (t.kind === "audio" ? { ...t, locked: true } : t)) };
    const { document } = make_nest(locked, ["v"]);
    expect(spans(document, "audio")).toEqual([[0, 4]]);
    const all_locked = { ...locked, tracks: locked.tracks.map((t) => ({ ...t, locked: true })) };
    expect(make_nest(all_locked, ["v"])).toEqual({ document: all_locked });
  });

  it("gets a track of its own rather than lying over a video clip that stays", () => {
    const doc = project({ video: [media("v", 0, 20)], text: [clip("t", 5, 8)] });
    const { id, document } = make_nest(doc, ["t"]);
    expect(ids(document)).toEqual(["Text:", "Captions:", "Video:v", `Video 2:${id}`, "Sound:", "Music:"]);
  });
});

describe("nest paths", () => {
  const doc = () => {
    const inner = make_nest(project({ video: [media("v", 2, 6)] }), ["v"]);
    const outer = make_nest(inner.document, [inner.id!]);
    return { doc: outer.document, path: [outer.id!, inner.id!] };
  };

  it("walks into nests and writes edits back out along the path", () => {
    const { doc: d, path } = doc();
    expect(nest_path_valid(d, path)).toBe(true);
    const inside = nested_document(d, path);
    expect(spans(inside, "video")).toEqual([[0, 4]]);
    const edited = trim_edge(inside, "v", "end", 3);
    const written = write_nested(d, path, edited);
    expect(spans(nested_document(written, path), "video")).toEqual([[0, 3]]);
    expect(written.name).toBe("Test");
    expect(write_nested(d, [], edited)).toBe(edited);
  });

  it("a nest whose content got shorter is cut back to it, along the whole path", () => {
    const { doc: d, path } = doc();
    const written = write_nested(d, path, trim_edge(nested_document(d, path), "v", "end", 3));
    expect(spans(written, "video")).toEqual([[2, 5]]);
    expect(spans(nested_document(written, path.slice(0, 1)), "video")).toEqual([[0, 3]]);
  });

  it("an edit that shortens the only clip inside a nest shortens the nest clip", () => {
    const made = make_nest(project({ video: [media("v", 0, 8)] }), ["v"]);
    const inside = trim_edge(nested_document(made.document, [made.id!]), "v", "end", 5);
    expect(spans(write_nested(made.document, [made.id!], inside), "video")).toEqual([[0, 5]]);
  });

  it("writing back an unchanged nest returns the same document", () => {
    const { doc: d, path } = doc();
    expect(write_nested(d, path, nested_document(d, path))).toBe(d);
  });

  it("a path whose nest was deleted resolves to the outer document", () => {
    const { doc: d, path } = doc();
    expect(nested_document(d, ["gone", ...path])).toBe(d);
    expect(nest_path_valid(d, ["gone"])).toBe(false);
    expect(write_nested(d, ["gone"], d)).toBe(d);
  });
});

describe("flatten_nests", () => {
  const nest = (id: string, start: number, end: number, tracks: NonNullable<TimelineClip["nest"]>["tracks"], extra: Partial<TimelineClip> = {}) =>
    clip(id, start, end, { inPoint: 0, nest: { tracks }, ...extra });

  it("returns a document without nests unchanged", () => {
    const doc = project({ video: [media("v", 0, 1)] });
    expect(flatten_nests(doc)).toBe(doc);
  });

  it("a trimmed nest start drops the first second of every inner clip", () => {
    const n = nest("n", 10, 14, [
      { kind: "video", label: "Video", clips: [media("a", 0, 3, { inPoint: 2, linkId: "l" })] },
      { kind: "audio", label: "Sound", muted: true, clips: [media("b", 0, 5, { linkId: "l" })] },
      { kind: "text", label: "Text", hidden: true, clips: [clip("t", 0, 5)] },
    ]);
    const trimmed = trim_edge(project({ video: [n] }), "n", "start", 11);
    const flat = flatten_nests(trimmed);
    expect(flat.tracks[2].clips.map((c) => [c.id, c.start, c.end, c.inPoint, c.linkId])).toEqual([["n/a", 11, 13, 3, "n/l"]]);
    expect(flat.tracks[3].clips.map((c) => [c.id, c.start, c.end, c.inPoint, c.volume])).toEqual([["n/b", 11, 14, 1, 0]]);
    expect(flat.tracks[0].clips).toEqual([]);
  });

  it("a nest on the second video track sends its second inner video track to a new third one", () => {
    const n = nest("n", 0, 2, [
      { kind: "video", label: "Video", clips: [] },
      { kind: "video", label: "Video 2", id: "tn1", clips: [media("x", 0, 2)] },
    ]);
    const doc = project({ video: [media("v", 0, 2)], extra: [{ kind: "video", id: "tv1", label: "Video 2", clips: [n] }] });
    const flat = flatten_nests(doc);
    const video = flat.tracks.filter((t) => t.kind === "video");
    expect(video.map((t) => [t.label, t.id ?? "", t.clips.map((c) => c.id)])).toEqual([
      ["Video", "", ["v"]],
      ["Video 2", "tv1", []],
      ["video 3", "flat-video-2", ["n/x"]],
    ]);
  });

  it("flattens nests inside nests and leaves out a disabled one", () => {
    const inner = nest("in", 1, 3, [{ kind: "video", label: "Video", clips: [media("x", 0, 5)] }]);
    const outer = nest("out", 10, 12, [{ kind: "video", label: "Video", clips: [inner] }]);
    const flat = flatten_nests(project({ video: [outer, nest("off", 20, 22, [{ kind: "video", label: "Video", clips: [media("y", 0, 2)] }], { disabled: true })] }));
    expect(flat.tracks[2].clips.map((c) => [c.id, c.start, c.end])).toEqual([["out/in/x", 11, 12]]);
  });

  it("keeps a ramped inner clip's frames when the nest window cuts it", () => {
    const whole = media("r", 0, 8, { speedRamp: RAMP_PRESETS.find((p) => p.id === "hero")!.keys });
    const n = nest("n", 20, 24, [{ kind: "video", label: "Video", clips: [whole] }], { inPoint: 3 });
    const [piece] = flatten_nests(project({ video: [n] })).tracks[2].clips;
    expect([piece.start, piece.end]).toEqual([20, 24]);
    expect(frame_drift(whole, [piece], 3 - 20)).toBeLessThan(0.01);
  });
});
