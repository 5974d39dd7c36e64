import { describe, expect, it } from "vitest";
import { get, project } from "../project/fixture";
import type { TimelineClip } from "../project/types";
import {
  add_multicam_clip,
  cameras_need_proxies,
  camera_setup_message,
  check_camera_files,
  common_angle_range,
  episode_fps,
  multicam_time_map,
  nudge_offset,
  rozovav_multicam,
  rozovav_state,
  timeline_time_of,
  update_rozovav,
} from "./multicam";
import { add_mic_tracks } from "./mics";
import { people_for_cameras, update_person } from "./people";
import { camera_file, studio_episode } from "./test_episode";

const files = (n: number) => Array.from({ length: n }, (_, i) => camera_file(i + 1));

describe("camera checks", () => {
  it.each([
    ["five cameras", files(5), "Pick at most 4 camera files."],
    ["five cameras, one silent", [...files(4), camera_file(5, 100, { hasAudio: false })], "Every camera needs picture and sound."],
    ["a sound file", [camera_file(1), camera_file(2, 100, { hasVideo: false })], "Every camera needs picture and sound."],
    ["one camera", files(1), "Pick at least 2 camera files."],
    ["two cameras", files(2), undefined],
    ["four cameras", files(4), undefined],
  ])("%s", (_, list, sentence) => {
    expect(check_camera_files(list)).toBe(sentence);
  });

  it("the set-up message says how to switch, or which cameras matched weakly", () => {
    expect(camera_setup_message(2, [])).toBe("2 cameras lined up. Press 1 or 2 to switch, or let Kavra switch for you.");
    expect(camera_setup_message(3, [])).toBe("3 cameras lined up. Press 1 to 3 to switch, or let Kavra switch for you.");
    expect(camera_setup_message(3, ["b.mp4", "c.mp4"])).toBe(
      "3 cameras added. b.mp4, c.mp4 didn't clearly match by sound, so check that it lines up.",
    );
  });
});

describe("people for cameras", () => {
  it.each([
    [2, undefined, [["Host", "Host", 0], ["Guest", "Guest", 1]]],
    [3, 0, [["Host", "Host", 1], ["Guest", "Guest", 2]]],
    [4, 0, [["Host", "Host", 1], ["Guest 1", "Guest", 2], ["Guest 2", "Guest", 3]]],
  ])("%i cameras", (n, wide, expected) => {
    const { people, wide: w } = people_for_cameras(files(n), []);
    expect(w).toBe(wide);
    expect(people.map((p) => [p.name, p.role, p.angle])).toEqual(expected);
    expect(new Set(people.map((p) => p.id)).size).toBe(people.length);
    expect(people.every((p) => p.id.startsWith("pp"))).toBe(true);
  });

  it("keeps as many people as there already are, without cameras for the extra ones", () => {
    const existing = people_for_cameras(files(4), []).people;
    const { people } = people_for_cameras(files(2), existing);
    expect(people.map((p) => [p.name, p.angle])).toEqual([["Host", 0], ["Guest 1", 1], ["Guest 2", undefined]]);
  });
});

it.each([
  [25.3, 25],
  [25, 25],
  [24.6, 25],
  [29.97, 30],
  [24, 30],
  [undefined, 30],
])("a first camera at %s fps makes a %i fps episode", (rate, fps) => {
  expect(episode_fps(rate)).toBe(fps);
});

describe("the episode's clips and common time", () => {
  it("lays the shared stretch of every camera on the timeline, as camera 1", () => {
    // Camera 2 started 1.5 s later, camera 3 0.75 s earlier: all three cover common 1.5..99.25.
    const doc = studio_episode([0, -1.5, 0.75]);
    expect(common_angle_range(rozovav_multicam(doc)!.angles)).toEqual([1.5, 99.25]);
    const [video] = doc.tracks.find((t) => t.kind === "video")!.clips;
    const [sound] = doc.tracks.find((t) => t.kind === "audio")!.clips;
    expect([video.start, video.end, video.inPoint, video.label]).toEqual([0, 97.75, 1.5, "Camera 1 · cam1"]);
    expect([sound.start, sound.end, sound.label, sound.volume]).toEqual([0, 97.75, "Camera 1 · cam1 · sound", 1]);
    expect(sound.multi).toEqual(video.multi);
  });

  it("maps common time to the timeline only where a clip shows it", () => {
    const doc = studio_episode([0, 2]);
    const group = rozovav_multicam(doc)!;
    const map = multicam_time_map(doc, group);
    expect(map).toEqual([{ t0: 0, r0: 0, r1: 98, speed: 1 }]);
    expect(timeline_time_of(map, 10)).toBe(10);
    expect(timeline_time_of(map, 98)).toBeUndefined();
    expect(timeline_time_of(map, -1)).toBeUndefined();
  });
});

it.each([
  ["two 4K cameras", [[3840, 2160], [1920, 1080]], true],
  ["three 1440p cameras", [[2560, 1440], [2560, 1440], [1440, 2560]], true],
  ["two 1440p cameras", [[2560, 1440], [2560, 1440]], false],
  ["three cameras, one 1080p", [[2560, 1440], [2560, 1440], [1920, 1080]], false],
])("%s need preview copies: %s", (_, sizes, need) => {
  const angles = sizes.map(([width, height], i) => ({ source: camera_file(i + 1, 100, { width, height }), offset: 0 }));
  expect(cameras_need_proxies(add_multicam_clip(project({}), angles).project)).toBe(need);
});

describe("nudging offsets", () => {
  const mic = { id: "mic1", source: camera_file(9), offset: 0.5, confidence: 5, personId: "pp1" };
  const with_mic = () => {
    const doc = studio_episode([0, 1], 100, [{ id: "pp1", name: "Host", role: "Host", angle: 0 }]);
    return add_mic_tracks(doc, [mic]);
  };

  it("leaves camera 1 where it is: it is what the others are matched to", () => {
    const doc = studio_episode([0, 1]);
    expect(nudge_offset(doc, { angle: 0 }, 1 / 30)).toBe(doc);
  });

  it("moves another camera's offset and the clips that show it", () => {
    const doc = studio_episode([0, 1]);
    const clip = doc.tracks.find((t) => t.kind === "video")!.clips[0];
    const shown = update_rozovav(
      { ...doc, tracks: doc.tracks.map((t) => (t.kind === "video" ? { ...t, clips: [{ ...clip, multi: { ...(clip.multi as object), angle: 1 }, inPoint: 1 }] } : t)) },
      {},
    );
    const next = nudge_offset(shown, { angle: 1 }, 0.04);
    expect(rozovav_multicam(next)!.angles[1].offset).toBeCloseTo(1.04);
    expect(get(next, clip.id).inPoint).toBeCloseTo(1.04);
    expect(nudge_offset(shown, { angle: 1 }, -5).tracks.find((t) => t.kind === "video")!.clips[0].inPoint).toBe(0);
  });

  it("moves a mic's clips, never before the start of its file", () => {
    const doc = with_mic();
    const track = () => doc.tracks.find((t) => t.micId === "mic1")!;
    expect(track().clips[0].inPoint).toBe(0.5);
    const later = nudge_offset(doc, { micId: "mic1" }, 0.1);
    expect(later.tracks.find((t) => t.micId === "mic1")!.clips[0].inPoint).toBeCloseTo(0.6);
    expect(rozovav_state(later).mics[0].offset).toBeCloseTo(0.6);
    const early = nudge_offset(doc, { micId: "mic1" }, -2);
    expect(early.tracks.find((t) => t.micId === "mic1")!.clips[0].inPoint).toBe(0);
  });
});

describe("mic tracks", () => {
  it("puts each mic on its own track under the muted camera sound, named after its person", () => {
    const doc = studio_episode([0, 1], 100, [
      { id: "pp1", name: "Host", role: "Host", angle: 0 },
      { id: "pp2", name: "Guest", role: "Guest", angle: 1 },
    ]);
    const mics = [
      { id: "m1", source: camera_file(7), offset: -0.25, confidence: 4, personId: "pp1" },
      { id: "m2", source: camera_file(8), offset: 3, confidence: 1.1, personId: "pp2" },
    ];
    const next = add_mic_tracks(doc, mics);
    const audio = next.tracks.filter((t) => t.kind === "audio");
    expect(audio.map((t) => [t.label, t.muted ?? false])).toEqual([
      ["Sound", true],
      ["Mic · Host", false],
      ["Mic · Guest", false],
    ]);
    const clip: TimelineClip = audio[2].clips[0];
    expect([clip.label, clip.inPoint, clip.start, clip.end]).toEqual(["Guest · mic", 3, 0, 99]);
    // Adding the same mic again replaces its track; renaming the person relabels it.
    const again = add_mic_tracks(next, [mics[1]]);
    expect(again.tracks.filter((t) => t.micId === "m2")).toHaveLength(1);
    const renamed = update_person(again, "pp2", { name: "Mira" });
    const track = renamed.tracks.find((t) => t.micId === "m2")!;
    expect([track.label, track.clips[0].label]).toEqual(["Mic · Mira", "Mira · mic"]);
  });
});
