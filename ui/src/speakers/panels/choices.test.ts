// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { clip } from "../../project/fixture";
import { clip_view } from "../framing";
import type { CameraChoice, CropPath, ReframeAnalysis } from "../types";
import {
  CAMERA_NEEDS_SPEAKERS,
  CAMERA_UPDATED,
  NAMES_LOCAL_NOTE,
  NAMES_SAVED_NOTE,
  name_to_save,
  names_note,
  offers_keep_only,
  people_question,
  place_label,
  region_rows,
  rename_speaker,
  replan_camera,
  swap_label,
  toggle_both,
} from "./choices";

function analysis(speakers: { id: number; label: string; embedding?: number[] }[]): ReframeAnalysis {
  return {
    analysisId: "a1",
    sourcePath: "/m/pod.mp4",
    sourceWidth: 1920,
    sourceHeight: 1080,
    inPoint: 0,
    outPoint: 60,
    sampleFps: 8,
    speakers: speakers.map((s) => ({ talkTimeSec: 10, ...s })),
    faceTracks: [],
    speechSegments: [],
  };
}

describe("the view a clip shows", () => {
  it.each([
    ["active_speaker", "talking"],
    ["follow_speaker", "follow"],
    ["follow_subject", "follow"],
    ["split_two", "both"],
    ["centre", "centre"],
    ["something else", "centre"],
  ])("a crop path of mode %s shows %s", (mode, view) => {
    expect(clip_view(clip("v", 0, 5, { cropPath: { mode, aspect: "9:16", layout: "single", keyframes: [{ t: 0, rects: [] }] } }))).toBe(view);
  });
  it("a clip without a crop path is centred", () => expect(clip_view(clip("v", 0, 5))).toBe("centre"));
});

describe("the people picker", () => {
  it.each([
    ["adds the first choice", [], 1, [1]],
    ["adds a second choice after the first", [1], 2, [1, 2]],
    ["a third choice replaces the older of the two", [1, 2], 3, [2, 3]],
    ["tapping a chosen person lets them go", [1, 2], 1, [2]],
    ["tapping the only chosen person empties the choice", [2], 2, []],
  ])("%s", (_, chosen, id, after) => expect(toggle_both(chosen, id)).toEqual(after));

  it.each([
    ["follow", 3, "Who should we follow?"],
    ["both", 3, "Pick the two people to show"],
    ["both", 2, "Top and bottom"],
    ["talking", 2, undefined],
    ["centre", 2, undefined],
  ] as const)("asks in %s with %i speakers: %s", (view, n, question) => expect(people_question(view, n)).toBe(question));

  it.each([
    ["16:9", "Left", "Right", "Swap left and right"],
    ["9:16", "Top", "Bottom", "Swap top and bottom"],
    ["1:1", "Top", "Bottom", "Swap top and bottom"],
  ])("places the chosen two by shape %s", (aspect, first, second, swap) => {
    expect([place_label(aspect, 0), place_label(aspect, 1), swap_label(aspect)]).toEqual([first, second, swap]);
  });

  it("offers to keep one speaker only when one of several is followed", () => {
    const path = (ids: number[]) => ({ mode: "follow_speaker", aspect: "9:16", layout: "single", keyframes: [], speakerIds: ids }) as CropPath;
    const two = analysis([{ id: 1, label: "A" }, { id: 2, label: "B" }]);
    expect(offers_keep_only("follow", path([1]), two)).toBe(true);
    expect(offers_keep_only("both", path([1]), two)).toBe(false);
    expect(offers_keep_only("follow", path([1]), analysis([{ id: 1, label: "A" }]))).toBe(false);
    expect(offers_keep_only("follow", path([]), two)).toBe(false);
  });
});

describe("planning the camera again", () => {
  const steady: CameraChoice = { smoothness: 0.2, switchSpeed: 0.4, locked: false };
  const locked: CameraChoice = { ...steady, locked: true };
  const planned = { mode: "active_speaker", aspect: "9:16", layout: "single", keyframes: [] } as CropPath;

  it.each([
    ["a held analysis", () => analysis([]), () => Promise.resolve(null), CAMERA_UPDATED, true],
    ["an earlier analysis from the back end", () => undefined, () => Promise.resolve(analysis([])), CAMERA_UPDATED, true],
    ["no analysis at all", () => undefined, () => Promise.resolve(null), CAMERA_NEEDS_SPEAKERS, false],
    ["a failed look-up", () => undefined, () => Promise.reject(new Error("gone")), CAMERA_NEEDS_SPEAKERS, false],
  ])("with %s", async (_, held, earlier, message, plans) => {
    const plan = vi.fn(async () => planned);
    const out = await replan_camera(steady, locked, { held, earlier, plan });
    expect(out?.message).toBe(message);
    expect(plan).toHaveBeenCalledTimes(plans ? 1 : 0);
    if (plans) expect(plan.mock.calls[0]).toEqual([expect.anything(), locked]);
  });

  it("does nothing when the camera did not change", async () => {
    const plan = vi.fn(async () => planned);
    expect(await replan_camera(steady, { ...steady }, { held: () => analysis([]), earlier: async () => null, plan })).toBeUndefined();
    expect(plan).not.toHaveBeenCalled();
  });
});

describe("names", () => {
  it("remembers a speaker with a face, then relabels the held analysis", async () => {
    let held = analysis([{ id: 1, label: "Speaker 1", embedding: [0.1, 0.2] }, { id: 2, label: "Speaker 2" }]);
    const remember = vi.fn(async () => ({ id: "p1" }));
    await rename_speaker(held, 1, "Asha", { remember, update: (change) => (held = change(held)) });
    expect(remember).toHaveBeenCalledWith("Asha", [0.1, 0.2]);
    expect(held.speakers.map((s) => s.label)).toEqual(["Asha", "Speaker 2"]);
  });

  it("only relabels a speaker without a face, and keeps the label when remembering fails", async () => {
    let held = analysis([{ id: 1, label: "Speaker 1", embedding: [0.3] }, { id: 2, label: "Speaker 2" }]);
    const update = (change: (a: ReframeAnalysis) => ReframeAnalysis) => (held = change(held));
    const remember = vi.fn(async () => {
      throw "We couldn't save that name.";
    });
    await rename_speaker(held, 2, "Ravi", { remember, update });
    expect(remember).not.toHaveBeenCalled();
    await expect(rename_speaker(held, 1, "Asha", { remember, update })).rejects.toBe("We couldn't save that name.");
    expect(held.speakers.map((s) => s.label)).toEqual(["Speaker 1", "Ravi"]);
  });

  it.each([
    ["  Asha  ", "Speaker 1", "Asha"],
    ["Speaker 1", "Speaker 1", undefined],
    ["   ", "Speaker 1", undefined],
    ["x".repeat(70), "Speaker 1", "x".repeat(60)],
  ])("saves %j over %j as %j", (typed, old, saved) => expect(name_to_save(typed, old)).toBe(saved));

  it("says where names are kept", () => {
    expect(names_note(analysis([{ id: 1, label: "A", embedding: [1] }, { id: 2, label: "B" }]))).toBe(NAMES_SAVED_NOTE);
    expect(names_note(analysis([{ id: 1, label: "A" }]))).toBe(NAMES_LOCAL_NOTE);
  });
});

describe("clip times", () => {
  const c = clip("v", 10, 20, { inPoint: 30, speed: 2 });

  it("lists regions by kind and number with their timeline span", () => {
    const rows = region_rows(c, [
      { id: "face-3", kind: "face", blur: true, keys: [{ t: 30, x: 0, y: 0, w: 0.1, h: 0.1 }, { t: 40, x: 0, y: 0, w: 0.1, h: 0.1 }] },
      { id: "obj-1", kind: "object", blur: false, keys: [{ t: 32, x: 0, y: 0, w: 0.1, h: 0.1 }] },
      { id: "face-4", kind: "face", blur: false, keys: [] },
    ]);
    expect(rows.map((r) => r.text)).toEqual(["Face 1 · 0:10.0–0:15.0", "Object 1 · 0:11.0–0:11.0", "Face 2"]);
  });
});
