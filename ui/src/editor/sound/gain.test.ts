import { describe, expect, it } from "vitest";
import { clip, media } from "../../project/fixture";
import type { TimelineTrack } from "../../project/types";
import {
  clip_gain_at, fade_gain, fade_length, gain_text, loudness_text, meter_fill, meter_peak, meter_reading, track_heard,
  volume_at, volume_key, volume_keys_local,
} from "./gain";

describe("volume and fades", () => {
  it("clamps a plain volume to 150 %", () => {
    expect(volume_at(clip("a", 0, 2, { volume: 2 }), 1)).toBe(1.5);
    expect(volume_at(clip("a", 0, 2), 1)).toBe(1);
  });

  it("places keys stored in source time on the timeline, and interpolates between them", () => {
    const c = media("a", 10, 14, { speed: 2, volumeKeys: [{ t: 3, v: 1 }, { t: 1, v: 0.5 }] });
    expect(volume_keys_local(c)).toEqual([{ t: 0.5, v: 0.5 }, { t: 1.5, v: 1 }]);
    expect(volume_at(c, 1)).toBeCloseTo(0.75);
    expect(volume_at(c, 0)).toBe(0.5);
    expect(volume_at(c, 3)).toBe(1);
    // a new key at clip-local 1 s lands at source 2 s
    expect(volume_key(c, 1, 9)).toEqual({ t: 2, v: 1.5 });
  });

  it.each([
    // clip 0..1 with 0.8 s in and 0.5 s out
    [0, 0],
    [0.4, 0.5],
    [0.75, 0.75 / 0.8 * 0.5],
    [1, 0],
  ])("fade gain at %s is %s", (t, g) => {
    expect(fade_gain(clip("a", 0, 1, { fadeIn: 0.8, fadeOut: 0.5 }), t)).toBeCloseTo(g);
  });

  it("ignores fades of 0.01 s or less and multiplies fades by the envelope", () => {
    expect(fade_gain(clip("a", 0, 1, { fadeIn: 0.01 }), 0)).toBe(1);
    expect(clip_gain_at(clip("a", 5, 7, { volume: 0.5, fadeIn: 1 }), 5.5)).toBeCloseTo(0.25);
  });

  it("limits a fade handle so the two fades never pass the clip's length", () => {
    expect(fade_length(0.84, 1, 0.5)).toBe(0.5);
    expect(fade_length(0.34, 1, 0.5)).toBe(0.3);
    expect(fade_length(-1, 1, 0)).toBe(0);
  });
});

describe("meters and gain text", () => {
  it.each([
    [0.5, 0.9, "-6 dB"],
    [1, 1, "0 dB"],
    [0.001, 0, "silent"],
    [0.0005, 0, "silent"],
    [0.001001, 0, "-60 dB"],
  ])("peak %s fills %s and reads %s", (peak, fill, reading) => {
    expect(meter_fill(peak)).toBeCloseTo(fill, 3);
    expect(meter_reading(peak)).toBe(reading);
  });

  it.each([
    [0, "Off"],
    [0.001, "Off"],
    [1, "+0.0 dB"],
    [1.5, "+3.5 dB"],
    [0.5, "-6.0 dB"],
  ])("gain %s reads %s", (g, text) => expect(gain_text(g)).toBe(text));

  it("reads the loudest peak within a tenth of a second, by the answer's peaks per second", () => {
    const wave = { peaksPerSec: 20, peaks: Array.from({ length: 100 }, (_, i) => (i === 43 ? 0.8 : 0.1)) };
    const c = media("a", 10, 15, { inPoint: 1, volume: 0.5 });
    // timeline 11.1 → source 2.1 → index 42; ±2 peaks reaches 43
    expect(meter_peak(c, 11.1, wave)).toBeCloseTo(0.4);
    expect(meter_peak(c, 11.1, wave, 2)).toBeCloseTo(0.8);
    expect(meter_peak(c, 16, wave)).toBe(0);
  });

  it("silences every sound track but the soloed ones, and muted ones always", () => {
    const t = (label: string, extra: Partial<TimelineTrack> = {}): TimelineTrack => ({ kind: "music", label, clips: [], ...extra });
    const tracks = [t("a", { solo: true }), t("b"), { ...t("c"), kind: "audio" as const }, t("d", { solo: true, muted: true })];
    expect(tracks.map((x) => track_heard(x, tracks))).toEqual([true, false, false, false]);
    const none = [t("a"), t("b", { muted: true })];
    expect(none.map((x) => track_heard(x, none))).toEqual([true, false]);
  });

  it.each([
    [null, "We didn't hear any sound."],
    [-17.1, "Your mix is -17.1 LUFS. Quieter than most videos: export brings it up."],
    [-15, "Your mix is -15.0 LUFS. Right where it should be."],
    [-11.5, "Your mix is -11.5 LUFS. Louder than most videos: export brings it down."],
  ])("a loudness of %s reads %s", (lufs, text) => expect(loudness_text(lufs, -14)).toBe(text));
});
