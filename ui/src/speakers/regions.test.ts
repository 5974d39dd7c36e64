import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../app/bridge", async (load) => ({ ...(await load<typeof import("../app/bridge")>()), invoke_command: vi.fn() }));

import { invoke_command } from "../app/bridge";
import { get_tasks } from "../app/stores";
import type { TimelineClip } from "../project/types";
import { face_regions, follow_object, keep_only_ranges, pin_keys, pin_style, with_face_regions } from "./regions";
import type { Region, SpeechSegment } from "./types";

const invoke = vi.mocked(invoke_command);

describe("keep_only_ranges", () => {
  const seg = (start: number, end: number, speakerId: number | null): SpeechSegment => ({ start, end, speakerId });
  it.each<[string, SpeechSegment[], number, number, [number, number][]]>([
    ["a brief 0.4 s answer stays", [seg(0, 5, 1), seg(5.2, 5.6, 2), seg(6, 10, 1)], 0, 10, []],
    ["a longer answer is cut, 0.15 s inside the gap", [seg(0, 5, 1), seg(5.1, 5.9, 2), seg(6, 10, 1)], 0, 10, [[5.15, 5.85]]],
    ["short answers add up", [seg(0, 5, 1), seg(5.1, 5.4, 2), seg(5.5, 5.8, 3), seg(6, 10, 1)], 0, 10, [[5.15, 5.85]]],
    ["the edges of the range are cut exactly", [seg(0, 2, 2), seg(2, 6, 1), seg(6, 9, 2)], 1, 8, [[1, 1.85], [6.15, 8]]],
    ["unnamed speech never counts", [seg(0, 5, 1), seg(5, 6, null), seg(6, 10, 1)], 0, 10, []],
    ["segments out of order are taken by start", [seg(6, 10, 1), seg(5.1, 5.9, 2), seg(0, 5, 1)], 0, 10, [[5.15, 5.85]]],
  ])("%s", (_name, segments, from, to, cuts) => {
    const got = keep_only_ranges(segments, 1, from, to);
    expect(got).toHaveLength(cuts.length);
    got.forEach(([a, b], i) => {
      expect(a).toBeCloseTo(cuts[i][0], 9);
      expect(b).toBeCloseTo(cuts[i][1], 9);
    });
  });
});

describe("face regions", () => {
  it("grows each box into a blur key and skips tracks without boxes", () => {
    const regions = face_regions([
      { id: 7, speakerId: 1, boxes: [{ t: 1, x: 0.5, y: 0.2, w: 0.1, h: 0.1, score: 0.9 }, { t: 2, x: 0, y: 0, w: 0.9, h: 0.9 }] },
      { id: 8, speakerId: 2, boxes: [] },
    ]);
    expect(regions.map((r) => [r.id, r.kind, r.blur])).toEqual([["face-7", "face", true]]);
    const [k, edge] = regions[0].keys;
    expect(k.t).toBe(1);
    expect([k.x, k.y, k.w, k.h].map((v) => +v.toFixed(9))).toEqual([0.485, 0.18, 0.13, 0.14]);
    expect([edge.x, edge.y, edge.w, edge.h]).toEqual([0, 0, 1, 1]);
  });

  it("replaces only the face regions of a clip", () => {
    const object: Region = { id: "obj-1", kind: "object", blur: false, keys: [] };
    const old_face: Region = { id: "face-1", kind: "face", blur: true, keys: [] };
    const clip = { id: "c", label: "", start: 0, end: 1, objects: [old_face, object] } as TimelineClip;
    const fresh: Region = { id: "face-2", kind: "face", blur: true, keys: [] };
    expect(with_face_regions(clip, [fresh]).map((r) => r.id)).toEqual(["obj-1", "face-2"]);
  });
});

describe("pinning text to a region", () => {
  // A wide clip at double speed, cropped to a tall slice from x 0.25 to 0.75.
  const clip = {
    id: "v",
    label: "",
    start: 10,
    end: 20,
    inPoint: 2,
    speed: 2,
    source: { path: "/m.mp4", width: 1920, height: 1080 },
    cropPath: { mode: "active_speaker", aspect: "9:16", layout: "single", keyframes: [{ t: 0, rects: [{ x: 0.25, y: 0, w: 0.5, h: 1 }] }] },
  } as TimelineClip;
  const text = { id: "t", label: "", start: 11, end: 13 } as TimelineClip;
  const region: Region = {
    id: "obj-x",
    kind: "object",
    blur: false,
    keys: [2, 4, 8.09, 8.2].map((t) => ({ t, x: 0.3, y: 0.4, w: 0.15, h: 0.2 })),
  };

  it("times keys in the text clip, places their centres in the output frame and drops keys outside", () => {
    const keys = pin_keys(region, clip, text, "9:16");
    expect(keys.map((k) => +k.t.toFixed(9))).toEqual([0, 2.045]);
    expect(keys[0].x).toBeCloseTo(0.25, 9);
    expect(keys[0].y).toBeCloseTo(0.5, 9);
  });

  it("uses the centred fit without a crop path", () => {
    const plain = { ...clip, cropPath: undefined } as TimelineClip;
    const [k] = pin_keys(region, plain, text, "9:16");
    expect(k.x).toBeCloseTo(0.375, 9);
    expect(k.y).toBeCloseTo(0.5 + (0.5 - 0.5) * (9 / 16) / (16 / 9), 9);
  });

  it("adds a pin to the default text style and removes it with an empty list", () => {
    const style = pin_style(undefined, [{ t: 0, x: 0.5, y: 0.5 }]);
    expect(style).toEqual({ preset: "subtitle", y: 0.7, size: 0.045, color: "#F5F4F0", align: "center", pin: [{ t: 0, x: 0.5, y: 0.5 }] });
    expect(pin_style(style, [])).not.toHaveProperty("pin");
  });
});

describe("follow_object", () => {
  beforeEach(() => {
    window.__KAVRA_SHELL__ = { kind: "desktop", label: "main" };
  });
  afterEach(() => {
    invoke.mockReset();
    delete window.__KAVRA_SHELL__;
  });

  const clip = {
    id: "v",
    label: "",
    start: 0,
    end: 10,
    inPoint: 5,
    source: { path: "/m.mp4", durationSec: 60, width: 1920, height: 1080 },
    cropPath: { mode: "centre", aspect: "9:16", layout: "single", keyframes: [{ t: 0, rects: [{ x: 0.25, y: 0, w: 0.5, h: 1 }] }] },
  } as TimelineClip;

  it("starts nothing for a box thinner than 0.005", async () => {
    expect(await follow_object(clip, "9:16", 1, { x: 0.1, y: 0.1, w: 0.004, h: 0.3 })).toBeUndefined();
    expect(invoke).not.toHaveBeenCalled();
  });

  it("refuses a clip without a file", async () => {
    await expect(follow_object({ ...clip, source: undefined }, "9:16", 1, { x: 0, y: 0, w: 0.2, h: 0.2 })).rejects.toBe(
      "This clip has no video to follow.",
    );
  });

  it("asks for the box in source fractions over the rest of the clip and keeps the answer as an object region", async () => {
    invoke.mockResolvedValue([
      { t: 6, x: 0.3, y: 0.4, w: 0.1, h: 0.2, score: 1 },
      { t: 6.1, x: 0.31, y: 0.4, w: 0.1, h: 0.2, score: 0.9 },
    ]);
    const region = await follow_object(clip, "9:16", 1, { x: 0.2, y: 0.4, w: 0.2, h: 0.2 });
    const [name, args] = invoke.mock.calls[0] as [string, Record<string, unknown>];
    expect(name).toBe("track_object");
    expect(args).toMatchObject({ path: "/m.mp4", from: 6, to: 15, width: 1920, height: 1080 });
    const r = args.rect as { x: number; y: number; w: number; h: number };
    expect([r.x, r.y, r.w, r.h].map((v) => +v.toFixed(9))).toEqual([0.35, 0.4, 0.1, 0.2]);
    expect(region!.kind).toBe("object");
    expect(region!.id).toMatch(/^obj-[0-9a-z]+$/);
    expect(region!.keys[1]).toEqual({ t: 6.1, x: 0.31, y: 0.4, w: 0.1, h: 0.2 });
    expect(get_tasks()).toEqual([]);
  });
});
