import { describe, expect, it } from "vitest";
import type { Moment } from "../editor/smart/moments";
import { moment, test_ids } from "./fixture";
import {
  clean_reel_title,
  free_reel_path,
  grow_reels,
  length_options,
  merge_reels,
  new_planned_reel,
  plan_eligible,
  plan_size,
  reel_file_name,
  type GrowInput,
  type PlannedReel,
} from "./plan";

const ids = test_ids;

function reel(m: Moment, extra: Partial<PlannedReel> = {}): PlannedReel {
  return { ...new_planned_reel(m, "9:16", 1, ids), ...extra };
}

describe("plan size and eligibility", () => {
  it.each([
    [120, 3],
    [600, 7],
    [3 * 3600, 12],
    [180, 3],
  ])("%s s of video plans %s reels", (seconds, size) => {
    expect(plan_size(seconds)).toBe(size);
  });

  it.each([
    [{ hasVideo: true, hasAudio: true, durationSec: 179 }, false],
    [{ hasVideo: true, hasAudio: true, durationSec: 180 }, true],
    [{ hasVideo: true, hasAudio: false, durationSec: 600 }, false],
    [{ hasVideo: false, hasAudio: true, durationSec: 600 }, false],
  ])("%j eligible: %s", (media, eligible) => {
    expect(plan_eligible(media)).toBe(eligible);
  });

  it.each([
    [15, 6, 12],
    [30, 12, 24],
    [60, 24, 48],
    [90, 36, 72],
  ])("reels of up to %s s last %s s or more, aiming at %s s", (length, min, target) => {
    expect(length_options(length)).toEqual({ minSec: min, maxSec: length, targetSec: target });
  });
});

describe("growing the reels while listening", () => {
  const input = (heard: number, extra: Partial<GrowInput> = {}): GrowInput => ({
    size: 6,
    heard,
    durationSec: 600,
    length: 60,
    aspect: "9:16",
    ...extra,
  });

  it("waits for a moment that ends less than 5 s before the heard point", () => {
    const finder = () => [moment(10, 196), moment(100, 150)];
    // 200 s of 600 heard: a third of six reels.
    const grown = grow_reels([], input(200), finder, ids);
    expect(grown.map((r) => [r.moment.start, r.moment.end])).toEqual([[100, 150]]);
    const later = grow_reels([], input(201), () => [moment(10, 196), moment(100, 150)], ids);
    expect(later.map((r) => r.moment.start)).toEqual([10, 100]);
  });

  it("asks only for what was heard, and never replaces or overlaps a planned reel", () => {
    const existing = [reel(moment(100, 150, 40))];
    const seen: unknown[] = [];
    const grown = grow_reels(
      existing,
      input(300, { shots: [4] }),
      (options) => {
        seen.push(options);
        return [moment(120, 170, 90), moment(150.5, 190, 80), moment(200, 250, 70), moment(10, 60, 60)];
      },
      ids,
    );
    expect(seen[0]).toMatchObject({ durationSec: 300, count: 4, minSec: 24, maxSec: 60, targetSec: 48, shots: [4] });
    expect(grown[0]).toBe(existing[0]);
    expect(grown.slice(1).map((r) => r.moment.start)).toEqual([200, 10]);
  });

  it("answers the same list when the plan already holds its share", () => {
    const existing = [reel(moment(100, 150))];
    expect(grow_reels(existing, input(100), () => [moment(0, 50)], ids)).toBe(existing);
  });
});

describe("merging moments into reels", () => {
  const fresh = (m: Moment) => new_planned_reel(m, "9:16", 1, ids);

  it("reuses a reel within 0.5 s at both ends with its id and choices", () => {
    const old = reel(moment(10, 40, 30), { aspect: "1:1", captionStyle: null, selected: false });
    const near = moment(10.4, 39.6, 80);
    const far = moment(10.6, 40, 80);
    const [kept] = merge_reels([old], [near], 3, fresh);
    expect(kept).toMatchObject({ id: old.id, aspect: "1:1", captionStyle: null, selected: false, moment: near });
    const [other] = merge_reels([old], [far], 3, fresh);
    expect(other.id).not.toBe(old.id);
    expect(other.aspect).toBe("9:16");
  });

  it("keeps reels with work in them unchanged and never overlaps them", () => {
    const kept = [
      reel(moment(100, 140, 10), { projectId: "p1" }),
      reel(moment(300, 340, 20), { outputPath: "/x.mp4" }),
      reel(moment(500, 540, 30), { edited: true }),
      reel(moment(700, 740, 40), { analysisId: "a1" }),
    ];
    const loose = reel(moment(900, 940, 5));
    const moments = [moment(120, 160, 99), moment(340.5, 380, 98), moment(0, 40, 60), moment(900, 940, 50), moment(1000, 1040, 45)];
    const merged = merge_reels([...kept, loose], moments, 6, fresh);
    expect(merged.length).toBe(6);
    for (const k of kept) expect(merged).toContain(k);
    expect(merged.map((r) => r.moment.hookScore)).toEqual([...merged.map((r) => r.moment.hookScore)].sort((a, b) => b - a));
    expect(merged.map((r) => r.moment.start).sort((a, b) => a - b)).toEqual([0, 100, 300, 500, 700, 900]);
    expect(merged.find((r) => r.moment.start === 900)!.id).toBe(loose.id);
  });

  it("holds every kept reel even when they outnumber the plan", () => {
    const kept = [1, 2, 3, 4].map((i) => reel(moment(i * 100, i * 100 + 30, i), { projectId: `p${i}` }));
    expect(merge_reels(kept, [moment(900, 930, 99)], 3, fresh).map((r) => r.moment.hookScore)).toEqual([4, 3, 2, 1]);
  });
});

describe("reel file names", () => {
  it.each([
    [1, "Why we quit", "01 Why we quit.mp4"],
    [12, "What: a \"test\"? <yes>/no\\maybe|*", "12 What a test yesnomaybe.mp4"],
    [1, "", "01 Reel.mp4"],
    [1, "…?*", "01 Reel.mp4"],
    [3, "tab\there\u0000 and\nnew\u007fline", "03 tab here and newline.mp4"],
    [2, "  lots   of\u00a0 space  ", "02 lots of space.mp4"],
  ])("reel %s titled %j is %j", (position, title, name) => {
    expect(reel_file_name(position, title)).toBe(name);
  });

  it("keeps the first 60 characters of the cleaned title", () => {
    expect(clean_reel_title("x".repeat(80))).toBe("x".repeat(60));
  });

  it("adds (2), (3) … while a name is taken, past the first twenty asked about", async () => {
    const join = (folder: string, name: string) => `${folder}/${name}`;
    const in_folder = (taken: Set<string>) => async (paths: string[]) => paths.map((p) => taken.has(p));
    const taken = new Set(["/out/01 Reel.mp4", "/out/01 Reel (2).mp4"]);
    expect(await free_reel_path("/out", "01 Reel.mp4", undefined, in_folder(taken), join)).toBe("/out/01 Reel (3).mp4");
    expect(await free_reel_path("/out", "02 Reel.mp4", undefined, in_folder(taken), join)).toBe("/out/02 Reel.mp4");
    // the reel's own earlier export is written over
    expect(await free_reel_path("/out", "01 Reel.mp4", "/out/01 Reel.mp4", in_folder(taken), join)).toBe("/out/01 Reel.mp4");
    const crowded = new Set(["/out/01 Reel.mp4", ...Array.from({ length: 25 }, (_, i) => `/out/01 Reel (${i + 2}).mp4`)]);
    expect(await free_reel_path("/out", "01 Reel.mp4", undefined, in_folder(crowded), join)).toBe("/out/01 Reel (27).mp4");
  });
});
