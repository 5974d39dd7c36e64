// @vitest-environment node
import { describe, expect, it } from "vitest";
import { clip, get, media, project, spans } from "../project/fixture";
import { split_clip } from "../project/model";
import type { ProjectDocument, TimelineTrack } from "../project/types";
import {
  clip_at_playhead,
  delete_clips,
  edit_points,
  extend_edit,
  move_clips,
  place_clips,
  rate_stretch,
  remove_range,
  ripple_shortfall,
  ripple_trim,
  ripple_trim_to_playhead,
  roll_edit,
  slide_clip,
  slip_clip,
  split_everywhere,
  toggle_enabled,
  toggle_link,
  track_select,
  trim_edge,
  trim_preview_frames,
} from "./edits";
import { frame_drift } from "./frame_check";
import { RAMP_PRESETS, apply_ramp, constant_ramp, source_span } from "./ramps";

const flags = (doc: ProjectDocument, kind: TimelineTrack["kind"], patch: Partial<TimelineTrack>): ProjectDocument => ({
  ...doc,
  tracks: doc.tracks.map((t) => (t.kind === kind && !t.id ? { ...t, ...patch } : t)),
});

describe("identity when there is nothing to do", () => {
  const doc = project({ video: [media("v", 0, 5), media("w", 5, 8)], text: [clip("t", 0, 2)] });
  it.each([
    ["trim of an unknown clip", (d: ProjectDocument) => trim_edge(d, "x", "end", 3)],
    ["trim to where the edge is", (d: ProjectDocument) => trim_edge(d, "v", "end", 5 + 1e-7)],
    ["ripple to where the edge is", (d: ProjectDocument) => ripple_trim(d, "v", "start", 0)],
    ["roll to where the edge is", (d: ProjectDocument) => roll_edit(d, "v", "end", 5)],
    ["slip by nothing", (d: ProjectDocument) => slip_clip(d, "v", 0)],
    ["slip of a clip without media", (d: ProjectDocument) => slip_clip(d, "t", 1)],
    ["slide clamped to nothing", (d: ProjectDocument) => slide_clip(d, "v", -3)],
    ["rate stretch to the same length", (d: ProjectDocument) => rate_stretch(d, "v", "end", 5)],
    ["move by nothing", (d: ProjectDocument) => move_clips(d, ["v"], 0)],
    ["an empty range", (d: ProjectDocument) => remove_range(d, 3, 3, true)],
    ["a range after every clip", (d: ProjectDocument) => remove_range(d, 20, 30, true)],
    ["deleting an unknown clip", (d: ProjectDocument) => delete_clips(d, ["x"], true)],
    ["splitting where nothing can be cut", (d: ProjectDocument) => split_everywhere(d, 5)],
    ["linking one clip without a link", (d: ProjectDocument) => toggle_link(d, ["v"])],
    ["enabling an unknown clip", (d: ProjectDocument) => toggle_enabled(d, ["x"])],
    ["placing an unknown clip", (d: ProjectDocument) => place_clips(d, ["x"], "insert", true)],
    ["extending with no edit ahead", (d: ProjectDocument) => extend_edit(d, 9, "next")],
  ])("%s returns the same document", (_name, op) => {
    expect(op(doc)).toBe(doc);
  });

  it("a clamped trim that changes no value still acts", () => {
    const at_end = project({ video: [media("v", 0, 5, { length: 5 })] });
    const next = trim_edge(at_end, "v", "end", 9);
    expect(next).not.toBe(at_end);
    expect(spans(next, "video")).toEqual([[0, 5]]);
  });
});

describe("trim_edge", () => {
  it.each([
    ["an end past the source stops at its last frame", media("v", 0, 5, { inPoint: 90 }), "end", 20, [0, 10]],
    ["a text end grows without limit", clip("v", 0, 5), "end", 500, [0, 500]],
    ["an end never leaves less than 0.2 s", media("v", 1, 5), "end", 0, [1, 1.2]],
    ["a start stops at 0", media("v", 2, 5, { inPoint: 10 }), "start", -4, [0, 5]],
    ["a start stops at the source's first frame", media("v", 4, 6, { inPoint: 1 }), "start", 0, [3, 6]],
    ["a start never leaves less than 0.2 s", media("v", 4, 6, { inPoint: 1 }), "start", 9, [5.8, 6]],
  ] as const)("%s", (_name, c, edge, time, span) => {
    expect(spans(trim_edge(project({ video: [c] }), "v", edge, time), "video")).toEqual([span]);
  });

  it("moves a start's in-point by the speed, drops words ending by then, and trims the linked sound alike", () => {
    const doc = project({
      video: [media("v", 2, 8, { inPoint: 1, speed: 2, linkId: "l" })],
      audio: [media("a", 2, 8, { inPoint: 1, speed: 2, linkId: "l" })],
      captions: [clip("c", 0, 8, { words: [{ start: 0, end: 1 }, { start: 1, end: 3 }] })],
    });
    const next = trim_edge(doc, "a", "start", 3);
    expect([get(next, "v").start, get(next, "v").inPoint, get(next, "a").inPoint]).toEqual([3, 3, 3]);
    expect(get(trim_edge(doc, "c", "start", 1), "c").words).toEqual([{ start: 1, end: 3 }]);
  });

  it("stops at the next clip on the track instead of running over it", () => {
    const doc = project({ video: [media("v", 0, 5), media("w", 6, 9, { inPoint: 5 })], audio: [media("x", 0, 20)] });
    expect(spans(trim_edge(doc, "v", "end", 8), "video")).toEqual([[0, 6], [6, 9]]);
    expect(spans(trim_edge(doc, "w", "start", 2), "video")).toEqual([[0, 5], [5, 9]]);
  });
});

describe("ripple_trim", () => {
  const doc = () =>
    flags(
      project({
        video: [media("v", 0, 5), media("w", 5, 8)],
        audio: [media("a", 6, 7)],
        music: [media("m", 5, 9)],
        text: [clip("t", 5, 6)],
      }),
      "text",
      { locked: true },
    );

  it("an end moves everything after the old end on unlocked tracks", () => {
    const next = ripple_trim(doc(), "v", "end", 7);
    expect(spans(next, "video")).toEqual([[0, 7], [7, 10]]);
    expect(spans(next, "audio")).toEqual([[8, 9]]);
    expect(spans(next, "music")).toEqual([[7, 11]]);
    expect(spans(next, "text")).toEqual([[5, 6]]);
  });

  it("a start keeps the clip where it is and closes up after it", () => {
    const next = ripple_trim(doc(), "v", "start", 2);
    expect(spans(next, "video")).toEqual([[0, 3], [3, 6]]);
    expect(get(next, "v").inPoint).toBe(2);
    expect(spans(next, "music")).toEqual([[3, 7]]);
  });

  it("re-times words on a start ripple and keeps them inside the clip", () => {
    const d = project({ captions: [clip("c", 10, 14, { words: [{ start: 10, end: 11 }, { start: 11.5, end: 12.5 }, { start: 13, end: 14 }] })] });
    expect(get(ripple_trim(d, "c", "start", 12), "c").words).toEqual([
      { start: 10, end: 10.5 },
      { start: 11, end: 12 },
    ]);
  });

  it("leaves a clip shorter than the minimum alone rather than run it past its file", () => {
    const d = project({ video: [media("v", 0, 0.1, { length: 0.1 }), media("w", 0.1, 1)] });
    expect(ripple_trim(d, "v", "end", 0.05)).toBe(d);
    expect(ripple_trim(d, "v", "start", 0.05)).toBe(d);
  });

  it("never moves a clip onto one that stays on its track, and tells how much stayed open", () => {
    // The bed crosses the edit point and stays, so the music after it can't close up; the video still does.
    const d = project({ video: [media("v", 0, 5), media("w", 5, 8)], music: [media("bed", 0, 6), media("m", 6, 9)] });
    const next = ripple_trim(d, "v", "end", 2);
    expect(spans(next, "music")).toEqual([[0, 6], [6, 9]]);
    expect(spans(next, "video")).toEqual([[0, 2], [2, 5]]);
    expect(ripple_shortfall(next)).toBeCloseTo(3, 9);
    expect(ripple_shortfall(ripple_trim(d, "w", "end", 7))).toBe(0);
  });
});

describe("roll_edit", () => {
  const doc = () => project({ video: [media("v", 0, 5, { length: 6 }), media("w", 5, 8, { inPoint: 1 })] });
  it.each([
    ["later", 5.5, [[0, 5.5], [5.5, 8]], 1.5],
    ["up to the left source's end", 7, [[0, 6], [6, 8]], 2],
    ["earlier up to the right source's first frame", 2, [[0, 4], [4, 8]], 0],
    ["never leaving the right clip under 0.2 s", 9, [[0, 6], [6, 8]], 2],
  ])("rolls %s", (_name, time, expected, in_point) => {
    const next = roll_edit(doc(), "v", "end", time);
    expect(spans(next, "video")).toEqual(expected);
    expect(get(next, "w").inPoint).toBeCloseTo(in_point, 9);
  });

  it("without a touching neighbour it trims", () => {
    expect(spans(roll_edit(project({ video: [media("v", 0, 5)] }), "v", "end", 7), "video")).toEqual([[0, 7]]);
  });
});

describe("slip and slide", () => {
  it("slip shows earlier material when dragged right and stays inside the source", () => {
    const doc = project({ video: [media("v", 0, 4, { inPoint: 3, speed: 2, length: 20 })] });
    expect(get(slip_clip(doc, "v", 1), "v").inPoint).toBe(1);
    expect(get(slip_clip(doc, "v", 5), "v").inPoint).toBe(0);
    expect(get(slip_clip(doc, "v", -50), "v").inPoint).toBe(12);
    const whole = project({ video: [media("v", 0, 5, { length: 5 })] });
    expect(get(slip_clip(whole, "v", 1), "v").inPoint).toBe(0);
  });

  it("slide trims the neighbours and moves nothing else", () => {
    const doc = project({ video: [media("a", 0, 4), media("b", 4, 6), media("c", 6, 10, { inPoint: 2 })], audio: [media("x", 5, 7)] });
    const next = slide_clip(doc, "b", 1);
    expect(spans(next, "video")).toEqual([[0, 5], [5, 7], [7, 10]]);
    expect(get(next, "c").inPoint).toBe(3);
    expect(spans(next, "audio")).toEqual([[5, 7]]);
    expect(spans(slide_clip(doc, "b", -10), "video")).toEqual([[0, 2], [2, 4], [4, 10]]);
    expect(spans(slide_clip(doc, "b", 10), "video")[1]).toEqual([7.8, 9.8]);
  });
});

describe("rate_stretch", () => {
  const ramped = (...after: ReturnType<typeof media>[]) => project({ video: [media("v", 0, 10, { speedRamp: RAMP_PRESETS[0].keys }), ...after] });
  it.each([
    ["to 20 s halves the speed", ramped(media("w", 30, 40)), 20, [0, 20], 0.5],
    ["stops at the next clip", ramped(media("w", 30, 40)), 35, [0, 30], 1 / 3],
    ["no faster than its fastest key allows", ramped(), 0.5, [0, 1.6], 6.25],
    ["no slower than its slowest key allows", ramped(), 90, [0, 50], 0.2],
  ])("%s", (_name, doc, time, span, speed) => {
    const next = rate_stretch(doc, "v", "end", time);
    expect(spans(next, "video")[0]).toEqual(span);
    expect(get(next, "v").speed).toBeCloseTo(speed, 9);
    expect(get(next, "v").speedRamp?.[1].speed).toBeCloseTo(1.6 * speed, 9);
  });

  it("a plain clip goes no shorter than a tenth", () => {
    expect(spans(rate_stretch(project({ video: [media("v", 0, 10)] }), "v", "end", 0.5), "video")).toEqual([[0, 1]]);
  });

  it.each([
    ["squeezed", 1, 2.5],
    ["stretched", 100, 30],
  ])("a bullet-ramped clip %s keeps exactly its material inside the file", (_name, time, length) => {
    const d = project({ video: [media("v", 0, 10, { length: 13, speedRamp: RAMP_PRESETS[2].keys })] });
    const before = source_span(get(d, "v"));
    const after = get(rate_stretch(d, "v", "end", time), "v");
    expect(after.end).toBeCloseTo(length, 9);
    expect(source_span(after)).toBeCloseTo(before, 9);
    expect((after.inPoint ?? 0) + source_span(after)).toBeLessThanOrEqual(13);
  });

  it("refuses a ramp whose keys lie outside the playable speeds", () => {
    const d = project({ video: [media("v", 0, 10, { speedRamp: [{ t: 0, speed: 20 }, { t: 1, speed: 1 }] })] });
    expect(rate_stretch(d, "v", "end", 12)).toBe(d);
  });

  it("stretches a start back to the clip before it", () => {
    const d = project({ video: [media("a", 0, 4), media("v", 6, 10)] });
    expect(spans(rate_stretch(d, "v", "start", 1), "video")).toEqual([[0, 4], [4, 10]]);
  });
});

describe("move and place", () => {
  it("moving left past 0 stops at 0 and leaves locked tracks", () => {
    const doc = flags(project({ video: [media("v", 2, 4, { linkId: "l" })], audio: [media("a", 3, 5, { linkId: "l" })] }), "audio", { locked: true });
    const next = move_clips(doc, ["v"], -5);
    expect(spans(next, "video")).toEqual([[0, 2]]);
    expect(spans(next, "audio")).toEqual([[3, 5]]);
  });

  it("an overwrite drop cuts what lies under the moved clip", () => {
    const doc = project({ video: [media("u", 0, 10), media("v", 4, 6)] });
    const next = place_clips(doc, ["v"], "overwrite", true);
    expect(spans(next, "video")).toEqual([[0, 4], [4, 6], [6, 10]]);
    expect(next.tracks[2].clips[2].inPoint).toBe(6);
  });

  it("an insert drop splits at its start and pushes the rest by its span on every track", () => {
    const doc = project({ video: [media("u", 0, 10), media("v", 4, 6)], music: [media("m", 5, 7), media("n", 1, 3)] });
    const next = place_clips(doc, ["v"], "insert", true);
    expect(spans(next, "video")).toEqual([[0, 4], [4, 6], [6, 12]]);
    expect(spans(next, "music")).toEqual([[1, 3], [7, 9]]);
    expect(spans(place_clips(doc, ["v"], "insert", false), "music")).toEqual([[1, 3], [5, 7]]);
  });
});

describe("delete_clips", () => {
  it("removes a partner on a locked track, but nothing for a clip on a locked track", () => {
    const doc = flags(project({ video: [media("v", 0, 2, { linkId: "l" })], audio: [media("a", 0, 2, { linkId: "l" })] }), "audio", { locked: true });
    const next = delete_clips(doc, ["v"], false);
    expect(spans(next, "audio")).toEqual([]);
    expect(delete_clips(doc, ["a"], false)).toBe(doc);
  });

  it("a ripple delete closes the gap on every track that has room", () => {
    const d = project({
      video: [media("v", 0, 5), media("x", 5, 10), media("w", 10, 15)],
      music: [media("bed", 0, 12), media("m", 12, 20)],
      text: [clip("title", 3, 8), clip("t", 12, 14)],
    });
    const next = delete_clips(d, ["x"], true);
    expect(spans(next, "video")).toEqual([[0, 5], [5, 10]]);
    expect(spans(next, "music")).toEqual([[0, 12], [12, 20]]);
    // Texts layer, so they keep in step with the picture over the title that stays.
    expect(spans(next, "text")).toEqual([[3, 8], [7, 9]]);
    expect(ripple_shortfall(next)).toBeCloseTo(5, 9);
  });

  it("tracks that share a link close up together, as far as the tightest allows", () => {
    const d = project({
      video: [media("x", 5, 10), media("w", 10, 15, { linkId: "l" })],
      audio: [media("s", 0, 11), media("a", 11, 15, { linkId: "l" })],
      music: [media("m", 10, 12)],
    });
    const next = delete_clips(d, ["x"], true);
    expect(spans(next, "video")).toEqual([[10, 15]]);
    expect(spans(next, "audio")).toEqual([[0, 11], [11, 15]]);
    expect(spans(next, "music")).toEqual([[5, 7]]);
  });

  it("closes one merged gap for overlapping clips", () => {
    const doc = project({ video: [media("v", 2, 5), media("w", 8, 9)], audio: [media("a", 4, 6), media("b", 8, 9)] });
    const next = delete_clips(doc, ["v", "a"], true);
    expect(spans(next, "video")).toEqual([[4, 5]]);
    expect(spans(next, "audio")).toEqual([[4, 5]]);
  });
});

describe("remove_range", () => {
  const doc = () =>
    flags(
      flags(
        project({
          video: [media("v", 0, 10, { linkId: "l" })],
          audio: [media("a", 0, 10, { linkId: "l" })],
          music: [media("m", 0, 10)],
          text: [clip("t", 0, 10)],
        }),
        "music",
        { untargeted: true },
      ),
      "text",
      { locked: true },
    );

  it("lift leaves a gap on targeted tracks; extract closes it", () => {
    const lifted = remove_range(doc(), 5, 8, false);
    expect(spans(lifted, "video")).toEqual([[0, 5], [8, 10]]);
    expect(spans(lifted, "music")).toEqual([[0, 10]]);
    expect(spans(lifted, "text")).toEqual([[0, 10]]);
    const extracted = remove_range(doc(), 5, 8, true);
    expect(spans(extracted, "video")).toEqual([[0, 5], [5, 7]]);
    expect(extracted.tracks[2].clips[1].inPoint).toBe(8);
  });

  it("leaves the two right pieces linked to each other under a new link", () => {
    const next = remove_range(doc(), 5, 8, false);
    const right_v = next.tracks[2].clips[1];
    const right_a = next.tracks[3].clips[1];
    expect(right_v.linkId).toBe(right_a.linkId);
    expect(right_v.linkId).not.toBe("l");
    expect(right_v.id).not.toBe("v");
    expect(get(next, "v").linkId).toBe("l");
  });

  it("keeps a ramped clip's frames on both sides of the cut", () => {
    const whole = media("v", 0, 10, { inPoint: 2, speedRamp: RAMP_PRESETS.find((p) => p.id === "bullet")!.keys });
    const d = project({ video: [whole] });
    const extracted = remove_range(d, 3, 6, true);
    const [left, right] = extracted.tracks[2].clips;
    // Within the ramp arithmetic's own accuracy: far under one frame.
    expect(frame_drift(whole, [left])).toBeLessThan(0.01);
    expect(frame_drift(whole, [right], 3)).toBeLessThan(0.01);
    expect(source_span(left) + source_span(right)).toBeLessThan(source_span(whole));
  });
});

describe("split_everywhere", () => {
  it("splits every eligible track even when one clip sits exactly at the minimum length", () => {
    // 1.2 is exactly 0.2 s into the video clip: too short a piece for the split, which must not end the run.
    const doc = project({ video: [media("v", 1, 10)], music: [media("m", 0, 10)] });
    const next = split_everywhere(doc, 1.2);
    expect(spans(next, "video")).toEqual([[1, 10]]);
    expect(spans(next, "music")).toEqual([[0, 1.2], [1.2, 10]]);
  });

  it("uses targeted tracks without the all-tracks flag and stops after 200 cuts", () => {
    const doc = flags(project({ video: [media("v", 0, 10)], audio: [media("a", 0, 10)] }), "audio", { untargeted: true });
    expect(spans(split_everywhere(doc, 5, undefined, false), "audio")).toEqual([[0, 10]]);
    expect(spans(split_everywhere(doc, 5, undefined, true), "audio")).toEqual([[0, 5], [5, 10]]);
    const many = project({ extra: Array.from({ length: 210 }, (_, i) => ({ kind: "video" as const, id: `tv${i}`, label: "", clips: [media(`v${i}`, 0, 10)] })) });
    let calls = 0;
    split_everywhere(many, 5, (d, id, t) => {
      calls++;
      return split_clip(d, id, t);
    });
    expect(calls).toBe(200);
  });
});

describe("playhead edits", () => {
  const doc = () => project({ video: [media("v", 0, 4), media("w", 4, 10)], audio: [media("a", 0, 10)] });

  it("ripple trims the previous and next edit to the playhead", () => {
    const prev = ripple_trim_to_playhead(doc(), 6, "prev");
    expect(prev.time).toBe(4);
    expect(spans(prev.document, "video")).toEqual([[0, 4], [4, 8]]);
    expect(spans(prev.document, "audio")).toEqual([[0, 4], [4, 8]]);
    const next = ripple_trim_to_playhead(doc(), 6, "next");
    expect([next.time, spans(next.document, "video")]).toEqual([6, [[0, 4], [4, 6]]]);
    const d = doc();
    expect(ripple_trim_to_playhead(d, 0.1, "prev")).toEqual({ document: d, time: 0.1 });
  });

  it("extends an edit: rolls a cut, trims a lone end or start", () => {
    expect(spans(extend_edit(doc(), 6, "prev"), "video")).toEqual([[0, 6], [6, 10]]);
    const gap = project({ video: [media("v", 0, 4), media("w", 8, 10, { inPoint: 5 })] });
    expect(spans(extend_edit(gap, 6, "prev"), "video")).toEqual([[0, 6], [8, 10]]);
    expect(spans(extend_edit(gap, 6, "next"), "video")).toEqual([[0, 4], [6, 10]]);
  });

  it("picks the clip at the playhead: the selection first, then the top video track down", () => {
    const d = project({ video: [media("v", 0, 4)], audio: [media("a", 0, 10)], extra: [{ kind: "video", id: "tv", label: "", clips: [clip("top", 2, 3)] }] });
    expect(clip_at_playhead(d, 2.5)?.id).toBe("top");
    expect(clip_at_playhead(d, 2.5, "a")?.id).toBe("a");
    expect(clip_at_playhead(d, 5)?.id).toBe("a");
    expect(clip_at_playhead(flags(d, "audio", { locked: true }), 5)).toBeUndefined();
  });
});

describe("links, enabling and selection", () => {
  const doc = () => project({ video: [media("v", 0, 4, { linkId: "l" }), media("w", 4, 6)], audio: [media("a", 0, 4, { linkId: "l" })] });

  it("linking one linked clip unlinks its group; linking two gives them one new link", () => {
    const unlinked = toggle_link(doc(), ["v"]);
    expect([get(unlinked, "v").linkId, get(unlinked, "a").linkId]).toEqual([undefined, undefined]);
    const linked = toggle_link(doc(), ["v", "w"]);
    expect(get(linked, "w").linkId).toMatch(/^l/);
    expect(get(linked, "v").linkId).toBe(get(linked, "w").linkId);
    expect(get(linked, "a").linkId).toBe("l");
  });

  it("disables a group, then enables it once all are off", () => {
    const off = toggle_enabled(doc(), ["a"]);
    expect([get(off, "v").disabled, get(off, "a").disabled]).toEqual([true, true]);
    const on = toggle_enabled(off, ["v"]);
    expect(get(on, "v")).not.toHaveProperty("disabled");
  });

  it("selects forward and backward, on one track or all", () => {
    expect(track_select(doc(), "w", "forward", false)).toEqual(["w"]);
    expect(track_select(doc(), "w", "backward", true)).toEqual(["v", "w", "a"]);
  });

  it("lists edit points without captions, limited to some kinds", () => {
    const d = project({ video: [media("v", 1, 2.00004)], captions: [clip("c", 7, 8)], music: [media("m", 3, 5)] });
    expect(edit_points(d)).toEqual([0, 1, 2, 3, 5]);
    expect(edit_points(d, ["music"])).toEqual([0, 3, 5]);
  });
});

it("trim preview frames name the frames on each side of the edit", () => {
  const doc = project({ video: [media("a", 0, 4), media("b", 4, 6), media("c", 6, 10)] });
  const at = (x: { clip: { id: string }; time: number; label: string } | null) => x && [x.clip.id, x.time, x.label];
  const frames = (type: string, id: string, edge?: "start" | "end") => {
    const f = trim_preview_frames(doc, { type, id, edge });
    return f && [at(f.left), at(f.right)];
  };
  expect(frames("slip", "b")).toEqual([["b", 4, "First frame"], ["b", 6 - 1 / 30, "Last frame"]]);
  expect(frames("slide", "b")).toEqual([["a", 4 - 1 / 30, "Before"], ["c", 6, "After"]]);
  expect(frames("ripple", "a", "start")).toEqual([null, ["a", 0, "In"]]);
  expect(frames("roll", "b", "end")).toEqual([["b", 6 - 1 / 30, "Out"], ["c", 6, "In"]]);
  expect(frames("move", "b")).toBeNull();
});

describe("a linked partner out of line (its track was locked during a ripple)", () => {
  // The sound partner sits 1 s later than its video and has a neighbour right after it.
  const doc = () =>
    project({
      video: [media("v", 2, 6, { linkId: "l" })],
      audio: [media("a", 3, 7, { linkId: "l" }), media("b", 7, 9)],
    });

  it.each([
    ["a trim moves both ends by the same amount and stops at the partner's neighbour", (d: ProjectDocument) => trim_edge(d, "v", "end", 9), [[2, 6]], [[3, 7], [7, 9]]],
    ["a trim of the start moves both starts alike", (d: ProjectDocument) => trim_edge(d, "v", "start", 3), [[3, 6]], [[4, 7], [7, 9]]],
    ["a rate stretch stretches each clip from its own start", (d: ProjectDocument) => rate_stretch(d, "v", "end", 5), [[2, 5]], [[3, 6], [7, 9]]],
  ])("%s", (_name, op, video, audio) => {
    const next = op(doc());
    expect(spans(next, "video")).toEqual(video);
    expect(spans(next, "audio")).toEqual(audio);
  });

  it("a ramp keeps the partner's offset and moves its neighbour by the partner's own change", () => {
    const next = apply_ramp(doc(), "v", constant_ramp(2));
    expect(spans(next, "video")).toEqual([[2, 4]]);
    expect(spans(next, "audio")).toEqual([[3, 5], [5, 7]]);
  });

  it("a slide across a gap stops at the next clip", () => {
    const d = project({ video: [media("x", 0, 2), media("v", 4, 6)] });
    expect(spans(slide_clip(d, "v", -3), "video")).toEqual([[0, 2], [2, 4]]);
  });
});
