import { describe, expect, it } from "vitest";
import type { Moment } from "../editor/smart/moments";
import { build_episode_reel, episode_reel_file_name, episode_reel_project, trim_reel, type EpisodeReelPlan } from "./episode_reels";
import { rozovav_state, update_rozovav } from "./multicam";
import { studio_episode } from "./test_episode";
import { transcript_on_timeline } from "./transcript";

describe("episode reel file names", () => {
  it.each([
    ["Talk #12", 0, "Talk #12 - Reel 1.mp4"],
    ['<>:"/\\|?*', 0, "Episode - Reel 1.mp4"],
    [" A/B: test?\u0007\n ", 2, "AB test - Reel 3.mp4"],
    [undefined, 1, "Episode - Reel 2.mp4"],
  ])("%j", (name, index, file) => {
    expect(episode_reel_file_name(name, index)).toBe(file);
  });
});

describe("trimming a planned reel", () => {
  it.each([
    [{ start: 10, end: 16 }, "start", 5, { start: 11, end: 16 }],
    [{ start: 10, end: 40 }, "start", -5, { start: 5, end: 40 }],
    [{ start: 2, end: 40 }, "start", -5, { start: 0, end: 40 }],
    [{ start: 10, end: 16 }, "end", -5, { start: 10, end: 15 }],
    [{ start: 10, end: 98 }, "end", 5, { start: 10, end: 100 }],
  ] as const)("%j %s %i", (range, edge, step, out) => {
    expect(trim_reel(range, edge, step, 100)).toEqual(out);
  });
});

describe("episode reel projects", () => {
  const people = [
    { id: "pp1", name: "Host", role: "Host", angle: 1 },
    { id: "pp2", name: "Guest", role: "Guest", angle: 2 },
  ];
  const transcript = [
    { text: "Welcome", start: 10, end: 10.5, speaker: "pp1" },
    { text: "back.", start: 10.6, end: 11, speaker: "pp1" },
    { text: "Thanks!", start: 12, end: 12.4, speaker: "pp2" },
    { text: "after", start: 30, end: 30.5, speaker: "pp2" },
  ];
  const episode = () => ({ ...update_rozovav(studio_episode([0, 0.5, 1]), { people, wideAngle: 0, transcript }), name: "A".repeat(70) });
  const moment: Moment = { id: "m1", title: "Welcome back", start: 9.5, end: 20, hookScore: 50, reasons: [], sentences: [] };

  it("is the episode cut to the moment, with its words as captions, as a 9:16 reel", () => {
    const doc = episode();
    const reel = episode_reel_project(doc, transcript_on_timeline(doc, transcript), people, moment, moment.title, 1, 3, 100);
    expect([reel.name, reel.subtitle, reel.aspect, reel.captionStyle]).toEqual([`${"A".repeat(70)} · Welcome`, "Reel 2 of 3", "9:16", "bold-pop"]);
    expect(reel.name!.length).toBe(80);
    expect(reel.rozovav).toBeUndefined();
    expect(reel.id).not.toBe(doc.id);
    const captions = reel.tracks.find((t) => t.kind === "captions")!.clips;
    expect(captions.map((c) => [c.label, +c.start.toFixed(3)])).toEqual([["Host: Welcome back.", 0.5], ["Guest: Thanks!", 2.5]]);
    expect(reel.tracks.find((t) => t.kind === "video")!.clips.map((c) => [c.start, +c.end.toFixed(3)])).toEqual([[0, 10.5]]);
  });

  it("shows the chosen camera and font", () => {
    const plan: EpisodeReelPlan = { moments: [moment], trims: { m1: { start: 10, end: 16 } }, exported: {}, opts: { m1: { view: "follow:1", font: "inter" } } };
    const reel = build_episode_reel(episode(), plan, moment, 0, 100);
    const [clip] = reel.tracks.find((t) => t.kind === "video")!.clips;
    expect([(clip.multi as { angle: number }).angle, clip.end, reel.captionFont]).toEqual([2, 6, "inter"]);
    expect(rozovav_state(episode()).people).toHaveLength(2);
  });
});
