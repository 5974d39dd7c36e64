// @vitest-environment node
import { describe, expect, it } from "vitest";
import { clips_at, duration, linked_group, set_linked_selection } from "./document";
import { clip, get, media, project, reopen, saved_file, spans } from "./fixture";
import {
  add_adjustment_layer,
  add_media,
  add_text,
  add_track,
  chapter_text,
  clip_matches,
  move_clips_to_track,
  move_to_track_blocked,
  prepare_mix,
  remove_track,
  set_label_color,
  split_clip,
  swap_track,
  update_clip,
  update_track,
} from "./model";
import { source_span, source_time_at } from "./ramp_math";
import type { MediaInfo, ProjectDocument } from "./types";

const file = (path: string, durationSec: number, hasVideo: boolean, hasAudio: boolean): MediaInfo => ({
  path,
  fileName: path.split("/").pop(),
  durationSec,
  hasVideo,
  hasAudio,
});

describe("add_media", () => {
  it("lays a video with its linked sound and a song on their tracks", () => {
    const doc = add_media(project({}), [file("/m/talk.mp4", 12, true, true), file("/m/song.mp3", 30, false, true), file("/m/cover.PNG", 0, false, false)]);
    const [v, pic] = doc.tracks[2].clips;
    const [a] = doc.tracks[3].clips;
    const [m] = doc.tracks[4].clips;
    expect([v.start, v.end, v.label, v.inPoint]).toEqual([0, 12, "talk", 0]);
    expect([a.start, a.end, a.label, a.volume]).toEqual([0, 12, "talk · sound", 1]);
    expect(v.linkId).toMatch(/^l/);
    expect(a.linkId).toBe(v.linkId);
    expect([pic.start, pic.end, pic.still]).toEqual([12, 15, { path: "/m/cover.PNG" }]);
    expect(m).toMatchObject({ start: 0, end: 30, volume: 0.6, fadeIn: 0.5, fadeOut: 1.5, label: "song" });
    expect(m.id).toMatch(/^m/);
  });

  it("starts after the longer of the video and sound tracks; a silent video has no link", () => {
    const doc = add_media(project({ video: [clip("v", 0, 4)], audio: [clip("a", 0, 9)] }), [file("/m/mute.mp4", 2, true, false)]);
    const added = doc.tracks[2].clips[1];
    expect([added.start, added.end, added.linkId]).toEqual([9, 11, undefined]);
    expect(doc.tracks[3].clips).toHaveLength(1);
  });
});

describe("split_clip", () => {
  const linked = () =>
    project({
      video: [media("v1", 0, 10, { linkId: "l1", speed: 2, transitionIn: { kind: "fade" } })],
      audio: [media("a1", 0, 10, { linkId: "l1" })],
      captions: [clip("c1", 0, 10, { words: [{ start: 1, end: 2 }, { start: 6, end: 7 }] })],
    });

  it("splits a linked pair into right pieces that share one new link", () => {
    const { document, rightId } = split_clip(linked(), "v1", 4);
    const right = get(document, rightId!);
    const audio = document.tracks[3].clips;
    expect(spans(document, "video")).toEqual([[0, 4], [4, 10]]);
    expect(right.id).toMatch(/^v/);
    expect(right.inPoint).toBe(8);
    expect(right.transitionIn).toBeUndefined();
    expect(get(document, "v1").transitionIn).toEqual({ kind: "fade" });
    expect(audio[1].inPoint).toBe(4);
    expect(audio[1].linkId).toBe(right.linkId);
    expect(right.linkId).not.toBe("l1");
  });

  it("divides a ramped clip's keys so each piece shows the frames it showed before", () => {
    const keys = [{ t: 0, speed: 0.5 }, { t: 1, speed: 1.6 }];
    const whole = media("v", 0, 10, { length: 20, inPoint: 2, speedRamp: keys });
    const { document, rightId } = split_clip(project({ video: [whole] }), "v", 4);
    const [left, right] = [get(document, "v"), get(document, rightId!)];
    expect(right.inPoint).toBeCloseTo(source_time_at(whole, 4), 9);
    expect(left.speedRamp?.at(-1)?.speed).toBeCloseTo(right.speedRamp?.[0].speed ?? 0, 9);
    expect(right.inPoint! + source_span(right)).toBeCloseTo(2 + source_span(whole), 3);
  });

  it("divides words and leaves a clip alone when a piece would be under 0.2 s", () => {
    const doc = linked();
    const { document } = split_clip(doc, "c1", 5);
    expect(get(document, "c1").words).toEqual([{ start: 1, end: 2 }]);
    expect(document.tracks[1].clips[1].words).toEqual([{ start: 6, end: 7 }]);
    expect(split_clip(doc, "v1", 9.9).document).toBe(doc);
    expect(split_clip(doc, "nope", 5).document).toBe(doc);
  });
});

it("linked selection off keeps a clip's group to itself", () => {
  const doc = project({ video: [clip("v", 0, 1, { linkId: "l" })], audio: [clip("a", 0, 1, { linkId: "l" })] });
  expect([...linked_group(doc, "v")].sort()).toEqual(["a", "v"]);
  set_linked_selection(false);
  try {
    expect([...linked_group(doc, "v")]).toEqual(["v"]);
  } finally {
    set_linked_selection(true);
  }
});

describe("tracks", () => {
  it("adds numbered tracks after the last of their kind and removes only added ones", () => {
    const mic = { kind: "audio" as const, label: "Mic", micId: "mic1", clips: [] };
    const doc = project({ extra: [mic] });
    const { document, key } = add_track(doc, "audio");
    expect(document.tracks.map((t) => t.label)).toEqual(["Text", "Captions", "Video", "Sound", "Mic", "Sound 2", "Music"]);
    expect(key).toMatch(/^ta/);
    expect(remove_track(document, "audio")).toBe(document);
    expect(remove_track(document, key).tracks).toHaveLength(6);
  });

  it("swaps contents with a neighbour but leaves ids and a base track's fixed label in place", () => {
    const base = add_track(project({ video: [clip("v", 0, 1)] }), "video");
    const doc = base.document;
    const swapped = swap_track(doc, "video", 1);
    expect(swapped.tracks[2].clips).toEqual([]);
    expect(swapped.tracks[3].clips.map((c) => c.id)).toEqual(["v"]);
    expect([swapped.tracks[2].label, swapped.tracks[3].label, swapped.tracks[3].id]).toEqual(["Video", "Video 2", base.key]);
    expect(swap_track(doc, "video", -1)).toBe(doc);
  });

  it("a swap with the base sound track survives saving and opening", () => {
    const added = add_track(project({ audio: [clip("a", 0, 1)] }), "audio");
    const swapped = swap_track({ ...added.document, tracks: added.document.tracks.map((t) => (t.id ? { ...t, muted: true } : t)) }, "audio", 1);
    const labels = (d: ProjectDocument) => d.tracks.filter((t) => t.kind === "audio").map((t) => [t.label, t.muted, t.clips.length]);
    expect(labels(swapped)).toEqual([["Sound", true, 0], ["Sound 2", undefined, 1]]);
    expect(saved_file(reopen(swapped))).toBe(saved_file(swapped));
    expect(labels(reopen(swapped))).toEqual(labels(swapped));
  });

  it("two added tracks swap their labels with their contents", () => {
    const one = add_track(project({}), "video");
    const two = add_track(one.document, "video");
    const named = update_track(two.document, one.key, { label: "B-roll" });
    const swapped = swap_track(named, one.key, 1);
    expect(swapped.tracks.filter((t) => t.kind === "video").map((t) => [t.label, t.id])).toEqual([
      ["Video", undefined],
      ["Video 3", one.key],
      ["B-roll", two.key],
    ]);
  });

  it("moves a linked pair up one video and one audio track, adding the tracks it needs", () => {
    let doc = project({ video: [clip("v", 0, 1, { linkId: "l" })], audio: [clip("a", 0, 1, { linkId: "l" })] });
    const added = add_track(doc, "video");
    doc = move_clips_to_track(added.document, ["v"], added.key);
    expect(doc.tracks.map((t) => `${t.label}:${t.clips.map((c) => c.id).join("")}`)).toEqual([
      "Text:",
      "Captions:",
      "Video:",
      "Video 2:v",
      "Sound:",
      "Sound 2:a",
      "Music:",
    ]);
  });

  it("moves nothing onto a track where a clip is in the way, and says so", () => {
    const added = add_track(project({ video: [clip("v", 0, 5, { linkId: "l" }), clip("w", 6, 8)], audio: [clip("a", 0, 5, { linkId: "l" })] }), "video");
    const doc = update_track(added.document, added.key, { clips: [clip("x", 4, 6)] });
    expect(move_clips_to_track(doc, ["v"], added.key)).toBe(doc);
    expect(move_to_track_blocked(doc, ["v"], added.key)).toBe(true);
    const moved = move_clips_to_track(doc, ["w"], added.key);
    expect(spans(moved, "video", 1)).toEqual([[4, 6], [6, 8]]);
    expect(move_to_track_blocked(doc, ["w"], added.key)).toBe(false);
  });

  it("a move is refused when the linked sound would land on a clip on the sound track", () => {
    const doc = project({
      video: [clip("v", 0, 5, { linkId: "l" })],
      audio: [clip("a", 0, 5, { linkId: "l" })],
      extra: [
        { kind: "video", id: "tv1", label: "Video 2", clips: [] },
        { kind: "audio", id: "ta1", label: "Sound 2", clips: [clip("b", 3, 9)] },
      ],
    });
    expect(move_clips_to_track(doc, ["v"], "tv1")).toBe(doc);
  });

  it("refuses a locked target or source", () => {
    const added = add_track(project({ video: [clip("v", 0, 1)] }), "video");
    const locked_target = { ...added.document, tracks: added.document.tracks.map((t) => (t.id === added.key ? { ...t, locked: true } : t)) };
    expect(move_clips_to_track(locked_target, ["v"], added.key)).toBe(locked_target);
    const locked_source = { ...added.document, tracks: added.document.tracks.map((t, i) => (i === 2 ? { ...t, locked: true } : t)) };
    expect(move_clips_to_track(locked_source, ["v"], added.key)).toBe(locked_source);
  });
});

describe("layers and labels", () => {
  it("puts an adjustment layer on a new track unless the last added video track is free", () => {
    const first = add_adjustment_layer(project({ video: [clip("v", 0, 10)] }), 2);
    expect(first.document.tracks[3].clips.map((c) => [c.id, c.start, c.end, c.adjustment])).toEqual([[first.id, 2, 7, true]]);
    const second = add_adjustment_layer(first.document, 7);
    expect(second.document.tracks.filter((t) => t.kind === "video")).toHaveLength(2);
    const third = add_adjustment_layer(second.document, 8);
    expect(third.document.tracks.filter((t) => t.kind === "video")).toHaveLength(3);
  });

  it("adds text with the preset's style", () => {
    const { id, document } = add_text(project({}), 4, "title", "Hello");
    expect(get(document, id)).toMatchObject({ text: "Hello", label: "Hello", start: 4, end: 7, style: { y: 0.22, size: 0.065 } });
  });

  it("texts layer on the one text track: a second title at the same time lies over the first", () => {
    const first = add_text(project({}), 4, "title", "Hello");
    const second = add_text(first.document, 5, "subtitle", "World");
    expect(spans(second.document, "text")).toEqual([[4, 7], [5, 8]]);
  });

  it("colours whole linked groups and filters by label and text", () => {
    const doc = set_label_color(project({ video: [media("v", 0, 1, { linkId: "l" })], audio: [clip("a", 0, 1, { linkId: "l" })] }), ["a"], "rose");
    expect(get(doc, "v").labelColor).toBe("rose");
    expect(clip_matches(get(doc, "v"), { label: "rose", text: " V.MP4 " })).toBe(true);
    expect(clip_matches(get(doc, "v"), { label: "mango" })).toBe(false);
  });

  it("update_clip changes nothing for an unknown id and removes keys patched to undefined", () => {
    const doc = project({ video: [clip("v", 0, 1, { opacity: 0.5 })] });
    expect(update_clip(doc, "x", { opacity: 1 })).toBe(doc);
    expect(get(update_clip(doc, "v", { opacity: undefined }), "v")).not.toHaveProperty("opacity");
  });
});

describe("prepare_mix", () => {
  it("returns a plain mix unchanged", () => {
    const doc = project({ video: [clip("v", 0, 1)] });
    expect(prepare_mix(doc)).toBe(doc);
  });

  it("folds switches into clips", () => {
    const doc = project({
      video: [media("v", 0, 5, { linkId: "l", volume: 0.5 })],
      audio: [media("a", 0, 5, { linkId: "l" })],
      music: [media("m", 0, 5, { volumeKeys: [{ t: 0, v: 0.5 }] }), media("off", 5, 6, { disabled: true })],
    });
    const gained = prepare_mix({ ...doc, tracks: doc.tracks.map((t) => (t.kind === "audio" ? { ...t, gain: 2 } : t.kind === "music" ? { ...t, gain: 0.5 } : t)) });
    expect(get(gained, "v").volume).toBe(1);
    expect(get(gained, "m").volumeKeys).toEqual([{ t: 0, v: 0.25 }]);
    expect(gained.tracks[4].clips.map((c) => c.id)).toEqual(["m"]);
    const soloed = prepare_mix({ ...doc, tracks: doc.tracks.map((t) => (t.kind === "music" ? { ...t, solo: true } : t)) });
    expect([get(soloed, "v").volume, get(soloed, "a").volume]).toEqual([0, 0]);
    expect(get(soloed, "m").volumeKeys).toEqual([{ t: 0, v: 0.5 }]);
    const hidden = prepare_mix({ ...doc, tracks: doc.tracks.map((t) => (t.kind === "video" || t.kind === "music" ? { ...t, hidden: true } : t)) });
    expect(get(hidden, "v").opacity).toBe(0);
    expect(hidden.tracks[4].clips).toEqual([]);
  });

  it("a linked sound track at gain 0 silences its video clip", () => {
    const doc = project({ video: [media("v", 0, 5, { linkId: "l" })], audio: [media("a", 0, 5, { linkId: "l" })] });
    const muted = prepare_mix({ ...doc, tracks: doc.tracks.map((t) => (t.kind === "audio" ? { ...t, gain: 0 } : t)) });
    expect([get(muted, "v").volume, get(muted, "a").volume]).toEqual([0, 0]);
  });
});

describe("chapter_text", () => {
  const with_markers = (markers: number[], notes: ProjectDocument["markerNotes"] = {}) =>
    ({ ...project({}), markers, markerNotes: notes }) as ProjectDocument;
  it.each([
    [[5, 12, 30], {}, "0:00 Part 1\n0:12 Part 2\n0:30 Part 3"],
    [[12, 15], {}, undefined],
    [[40, 12, 3700], { "40.000": { note: " Guest " } }, "0:00 Start\n0:12 Part 2\n0:40 Guest\n1:01:40 Part 4"],
  ])("markers %j", (markers, notes, text) => {
    expect(chapter_text(with_markers(markers, notes))).toBe(text);
  });
});

it("lookups: clips_at and duration", () => {
  const doc = project({ video: [clip("v", 0, 2), clip("w", 2, 3)], music: [clip("m", 0, 9)] });
  expect(clips_at(doc, "video", 2).map((c) => c.id)).toEqual(["w"]);
  expect(duration(doc)).toBe(9);
});
