// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from "vitest";
import { clip, get, media, project, spans } from "../project/fixture";
import { frame_drift } from "./frame_check";
import {
  NOT_OVER_VIDEO,
  RAMP_PRESETS,
  active_ramp_preset,
  add_ramp_key,
  apply_ramp,
  apply_ramp_with_sound,
  constant_ramp,
  freeze_frame,
  freeze_message,
  ramp_length,
  ramp_message,
  ramp_speed_at,
  ramp_time_factor,
  remove_ramp_key,
  scale_ramp_keys,
  source_span,
  source_time_at,
  speed_curve_points,
  speed_lane_height,
  speed_lane_speed,
  split_with_ramps,
  timeline_time_at,
} from "./ramps";

vi.mock("../app/bridge", () => ({ invoke_command: vi.fn() }));
const { invoke_command } = await import("../app/bridge");
const render_still = vi.mocked(invoke_command);

const preset = (id: string) => RAMP_PRESETS.find((p) => p.id === id)!.keys;

describe("ramp arithmetic", () => {
  it("clamps key speeds and interpolates between keys", () => {
    expect(ramp_speed_at([{ t: 0, speed: 20 }], 0.5)).toBe(10);
    expect(ramp_speed_at([{ t: 0, speed: 0.01 }], 0.5)).toBe(0.1);
    expect(ramp_speed_at([{ t: 0.2, speed: 1 }, { t: 0.6, speed: 3 }], 0.4)).toBeCloseTo(2, 9);
    expect(ramp_speed_at([{ t: 0.2, speed: 1 }, { t: 0.6, speed: 3 }], 0.9)).toBe(3);
    expect(ramp_speed_at(undefined, 0.3)).toBe(1);
    expect(ramp_time_factor([])).toBe(1);
  });

  it("source and timeline times invert each other over a ramp", () => {
    const c = clip("v", 2, 12, { inPoint: 5, speedRamp: preset("bullet") });
    const span = source_span(c);
    expect(source_time_at(c, 2)).toBe(5);
    expect(source_time_at(c, 12)).toBeCloseTo(5 + span, 6);
    for (const t of [2.5, 4, 7.7, 11]) expect(timeline_time_at(c, source_time_at(c, t))).toBeCloseTo(t, 6);
    const plain = clip("w", 1, 5, { inPoint: 2, speed: 2 });
    expect([source_time_at(plain, 3), timeline_time_at(plain, 6), source_span(plain)]).toEqual([6, 3, 8]);
  });

  it("maps the speed lane scale both ways", () => {
    expect([speed_lane_height(10), speed_lane_height(1), speed_lane_height(0.1), speed_lane_height(50)]).toEqual([0, 50, 100, 0]);
    expect([speed_lane_speed(0), speed_lane_speed(0.5), speed_lane_speed(1)]).toEqual([10, 1, 0.1]);
    expect(constant_ramp(1)).toBeUndefined();
    expect(constant_ramp(2)).toEqual([{ t: 0, speed: 2 }, { t: 1, speed: 2 }]);
  });
});

describe("apply_ramp", () => {
  const doc = () =>
    project({
      video: [media("v", 0, 10, { linkId: "l", speed: 1 }), media("v2", 10, 12)],
      audio: [media("a", 0, 10, { linkId: "l" }), media("a2", 11, 13)],
      music: [media("m", 10, 20)],
      text: [clip("t", 11, 12)],
      extra: [{ kind: "video", id: "tv", label: "Video 2", locked: true, clips: [clip("lk", 10, 11)] }],
    });

  it("keeps the material, changes the length and slides what follows on video and audio tracks", () => {
    const next = apply_ramp(doc(), "v", preset("smooth-in"));
    const v = get(next, "v");
    const length = 10 * ramp_time_factor(preset("smooth-in"));
    expect(v.end).toBeCloseTo(length, 9);
    expect(v).not.toHaveProperty("speed");
    expect(source_span(v)).toBeCloseTo(10, 9);
    expect(get(next, "a").speedRamp).toEqual(preset("smooth-in"));
    const d = length - 10;
    expect(get(next, "v2").start).toBeCloseTo(10 + d, 9);
    expect(get(next, "a2").start).toBeCloseTo(11 + d, 9);
    expect(get(next, "lk").start).toBeCloseTo(10 + d, 9);
    expect([get(next, "m").start, get(next, "t").start]).toEqual([10, 11]);
  });

  it("no keys bring the clip back to speed 1 over the same material", () => {
    const ramped = apply_ramp(doc(), "v", preset("hero"));
    const back = apply_ramp(ramped, "v", undefined);
    expect(get(back, "v")).not.toHaveProperty("speedRamp");
    expect(get(back, "v").end).toBeCloseTo(10, 9);
    expect(get(back, "v2").start).toBeCloseTo(10, 9);
    expect(apply_ramp(ramped, "nope", undefined)).toBe(ramped);
  });

  it("ramps the separate sound under a camera clip, cut to its span", () => {
    const d = project({ video: [media("cam", 2, 6)], audio: [media("snd", 0, 10)] });
    const next = apply_ramp_with_sound(d, "cam", constant_ramp(2));
    expect(spans(next, "video")).toEqual([[2, 4]]);
    expect(spans(next, "audio")).toEqual([[0, 2], [2, 4], [6 - 2, 10 - 2]]);
    const middle = next.tracks[3].clips[1];
    expect(middle.speedRamp).toEqual(constant_ramp(2));
    expect(middle.inPoint).toBe(2);
    expect(source_span(middle)).toBeCloseTo(4, 9);
  });

  it("slowed sound clips inside the span follow one another instead of stacking", () => {
    const d = project({ video: [media("cam", 0, 4)], audio: [media("s1", 0, 2), media("s2", 2, 4), media("after", 4, 5)] });
    const next = apply_ramp_with_sound(d, "cam", constant_ramp(0.5));
    expect(spans(next, "video")).toEqual([[0, 8]]);
    expect(spans(next, "audio")).toEqual([[0, 4], [4, 8], [8, 9]]);
  });
});

describe("split_with_ramps", () => {
  it("divides a bullet ramp at its middle so both pieces show the frames they showed", () => {
    const whole = media("v", 0, 10, { speedRamp: preset("bullet"), inPoint: 3 });
    const doc = project({ video: [whole] });
    const middle = timeline_time_at(whole, 3 + source_span(whole) / 2);
    const { document, id } = split_with_ramps(doc, "v", middle);
    const left = get(document, "v");
    const right = get(document, id!);
    expect(left.speedRamp?.[left.speedRamp.length - 1]).toEqual({ t: 1, speed: expect.closeTo(0.3, 6) });
    expect(right.speedRamp?.[0]).toEqual({ t: 0, speed: expect.closeTo(0.3, 6) });
    expect(left.speedRamp?.map((k) => k.t)).toEqual([0, expect.closeTo(0.7, 6), expect.closeTo(0.9, 6), 1]);
    expect(right.speedRamp?.map((k) => k.t)).toEqual([0, expect.closeTo(0.1, 6), expect.closeTo(0.3, 6), 1]);
    expect(right.inPoint).toBeCloseTo(3 + source_span(whole) / 2, 3);
    expect(frame_drift(whole, [left, right])).toBeLessThan(0.005);
  });

  it("leaves constant speed on both pieces without ramps", () => {
    const doc = project({ video: [media("v", 0, 10, { speed: 2, inPoint: 1 })] });
    const { document, id } = split_with_ramps(doc, "v", 4);
    expect(get(document, id!)).toMatchObject({ speed: 2, inPoint: 9 });
    expect(get(document, id!)).not.toHaveProperty("speedRamp");
    expect(split_with_ramps(doc, "v", 0.1)).toEqual({ document: doc });
  });
});

describe("freeze_frame", () => {
  beforeEach(() => render_still.mockClear());
  const doc = () =>
    project({
      video: [media("v", 0, 10, { speed: 2, inPoint: 1, color: { preset: "warm" } })],
      audio: [media("a", 0, 10)],
      text: [clip("t", 6, 7)],
      music: [media("m", 6, 9)],
    });

  it("holds the frame and pushes video and audio along, not text or music", async () => {
    render_still.mockResolvedValue("/cache/stills/x.png");
    const next = await freeze_frame(doc(), "v", 5, 2);
    expect(render_still).toHaveBeenCalledWith("render_still", { path: "/media/v.mp4", time: 11 });
    expect(next.tracks[2].clips.map((c) => [c.label, c.start, c.end])).toEqual([
      ["v", 0, 5],
      ["Freeze frame", 5, 7],
      ["v", 7, 12],
    ]);
    expect(next.tracks[2].clips[1]).toMatchObject({ still: { path: "/cache/stills/x.png" }, color: { preset: "warm" } });
    expect(spans(next, "audio")).toEqual([[0, 10]]);
    expect([get(next, "t").start, get(next, "m").start]).toEqual([6, 6]);
  });

  it("reports the back end's sentence and refuses a playhead off the clip", async () => {
    render_still.mockRejectedValueOnce("We couldn't grab that frame. Try a slightly different spot.");
    await expect(freeze_frame(doc(), "v", 5, 2)).rejects.toThrow("We couldn't grab that frame. Try a slightly different spot.");
    await expect(freeze_frame(doc(), "v", 11, 2)).rejects.toThrow(NOT_OVER_VIDEO);
    await expect(freeze_frame(doc(), "a", 5, 2)).rejects.toThrow(NOT_OVER_VIDEO);
  });

  it("too near an edge to split, holds the frame at that edge instead of over the clip", async () => {
    render_still.mockResolvedValue("/s.png");
    const next = await freeze_frame(doc(), "v", 9.9, 1);
    expect(spans(next, "video")).toEqual([[0, 10], [10, 11]]);
  });
});

describe("speed panel and lane helpers", () => {
  it("names the active preset, the length a choice gives and its message", () => {
    const c = media("v", 0, 10, { speedRamp: preset("hero") });
    expect(active_ramp_preset(c)).toBe("hero");
    expect(active_ramp_preset(media("w", 0, 10))).toBe("normal");
    expect(active_ramp_preset(media("w", 0, 10, { speedRamp: [{ t: 0, speed: 3 }] }))).toBeUndefined();
    const plain = media("w", 0, 10);
    const length = ramp_length(plain, preset("smooth-in"));
    expect(length).toBeCloseTo(10 * ramp_time_factor(preset("smooth-in")), 9);
    expect(ramp_message("Smooth in", 12.34)).toBe("Smooth in added. The clip is now 12.3 s.");
    expect(ramp_message(undefined, 10)).toBe("Back to normal speed.");
    expect(freeze_message(2)).toBe("Froze the picture for 2 s.");
  });

  it("draws the curve across the clip and scales keys within limits", () => {
    const points = speed_curve_points(media("v", 0, 10, { speedRamp: preset("smooth-out") }));
    expect(points).toHaveLength(41);
    expect(points[0]).toEqual({ x: 0, y: speed_lane_height(1.6) });
    expect(points[40].x).toBeCloseTo(100, 6);
    expect(speed_curve_points(media("v", 0, 10, { speed: 2 }))[20].y).toBeCloseTo(speed_lane_height(2), 9);
    expect(scale_ramp_keys([{ t: 0, speed: 0.5 }, { t: 1, speed: 4 }], 3)).toEqual([{ t: 0, speed: 1.5 }, { t: 1, speed: 10 }]);
  });
});

it("lane keys: adding one at the pointer, and removing one of two removes the ramp", () => {
  const c = media("v", 0, 10, { speedRamp: [{ t: 0, speed: 1 }, { t: 1, speed: 3 }] });
  const keys = add_ramp_key(c, timeline_time_at(c, source_span(c) / 2));
  expect(keys).toEqual([{ t: 0, speed: 1 }, { t: expect.closeTo(0.5, 3), speed: 2 }, { t: 1, speed: 3 }]);
  expect(remove_ramp_key(keys, 1)).toEqual([{ t: 0, speed: 1 }, { t: 1, speed: 3 }]);
  expect(remove_ramp_key([{ t: 0, speed: 1 }, { t: 1, speed: 3 }], 0)).toBeUndefined();
});
