import { afterEach, describe, expect, it } from "vitest";
import { set_timecode_rate } from "../editor/timecode";
import {
  CLOCK_PRIO,
  DRIFT,
  audio_needs_seek,
  element_starting,
  element_timeline_time,
  frame_tolerance,
  media_clock,
  media_starting,
  register_clock_source,
  reset_clock_for_tests,
  video_needs_seek,
  type ClockElement,
} from "./clock";

/** A media element whose state the test sets by hand. */
const fake_element = (currentTime: number, paused = false, readyState = 4): ClockElement => ({ currentTime, paused, readyState });

afterEach(() => {
  reset_clock_for_tests();
  set_timecode_rate(30);
});

describe("media_clock", () => {
  it("follows the voice, falls back to the music when the voice stalls, and answers nothing without a source", () => {
    const voice = fake_element(3.0);
    const music = fake_element(13.2);
    register_clock_source(() => ({ t: element_timeline_time(music, (m) => m - 10, 0, 60), prio: CLOCK_PRIO.music }));
    const unregister = register_clock_source(() => ({ t: element_timeline_time(voice, (m) => m, 0, 60), prio: CLOCK_PRIO.voice }));
    expect(media_clock()).toBe(3.0);
    voice.readyState = 1; // stalled: less than current data
    expect(media_clock()).toBeCloseTo(3.2);
    voice.readyState = 4;
    voice.paused = true;
    expect(media_clock()).toBeCloseTo(3.2);
    unregister();
    reset_clock_for_tests();
    expect(media_clock()).toBeUndefined();
  });

  it("takes the first registered source on equal priority and skips silent ones", () => {
    register_clock_source(() => ({ t: undefined, prio: CLOCK_PRIO.voice }));
    register_clock_source(() => ({ t: 1, prio: CLOCK_PRIO.silentPicture }));
    register_clock_source(() => ({ t: 2, prio: CLOCK_PRIO.silentPicture }));
    expect(media_clock()).toBe(1);
  });
});

describe("element_starting", () => {
  it.each([
    ["no element", null, false],
    ["placed and not started", fake_element(5, true), true],
    ["placed, playing, without current data", fake_element(5, false, 1), true],
    ["playing", fake_element(5), false],
    ["placed after its clip", fake_element(8, true), false],
  ])("%s", (_, element, expected) => {
    expect(element_starting(element, (m) => m + 2, 5, 10)).toBe(expected);
  });

  it("any source still starting holds the media's start", () => {
    register_clock_source(() => ({ t: undefined, prio: CLOCK_PRIO.music }));
    expect(media_starting()).toBe(false);
    register_clock_source(() => ({ t: undefined, prio: CLOCK_PRIO.voice, starting: true }));
    expect(media_starting()).toBe(true);
  });
});

describe("element_timeline_time", () => {
  it.each([
    ["no element", null, undefined],
    ["paused", fake_element(5, true), undefined],
    ["no current data", fake_element(5, false, 1), undefined],
    ["inside", fake_element(5), 7],
    ["just before the start", fake_element(2.96), 4.96],
    ["too early", fake_element(2.9), undefined],
    ["at the end", fake_element(8), undefined],
  ])("%s", (_, element, expected) => {
    expect(element_timeline_time(element, (m) => m + 2, 5, 10)).toBe(expected);
  });
});

describe("drift limits", () => {
  it("uses 0.45 of a frame for a new clip and paused video, 0.25 s for a playing one", () => {
    expect(frame_tolerance()).toBeCloseTo(0.015);
    set_timecode_rate(25);
    expect(frame_tolerance()).toBeCloseTo(0.018);
    set_timecode_rate(30);
    const cases: [number, boolean, boolean, boolean][] = [
      [0.014, false, false, false],
      [0.016, false, false, true],
      [0.016, true, true, true],
      [0.2, true, false, false],
      [0.26, true, false, true],
    ];
    for (const [drift, playing, newly, seek] of cases) expect(video_needs_seek(10, 10 + drift, playing, newly)).toBe(seek);
  });

  it("lets audio drift by its limit while playing and 0.05 s while paused", () => {
    expect(audio_needs_seek(1, 1.29, true, DRIFT.audio)).toBe(false);
    expect(audio_needs_seek(1, 1.31, true, DRIFT.audio)).toBe(true);
    expect(audio_needs_seek(1, 1.07, true, DRIFT.trackAudio)).toBe(false);
    expect(audio_needs_seek(1, 1.09, true, DRIFT.trackAudio)).toBe(true);
    expect(audio_needs_seek(1, 1.06, false, DRIFT.audio)).toBe(true);
  });
});
