// @vitest-environment node
import { afterEach, describe, expect, it } from "vitest";
import { parse_time, safe_margins, seconds_text, set_timecode_rate, timecode, timecode_parts, timecode_rate } from "./timecode";

afterEach(() => set_timecode_rate(30));

describe("timecode", () => {
  it.each([
    [75.5, 30, ["00:", "01:15:15"]],
    [3, 30, ["00:00:", "03:00"]],
    [3600 + 120 + 3 + 4 / 25, 25, ["", "01:02:03:04"]],
    [-2, 30, ["00:00:", "00:00"]],
  ])("%s s at %s fps", (t, r, parts) => {
    expect(timecode_parts(t, r)).toEqual(parts);
    expect(timecode(t, r)).toBe(parts.join(""));
  });

  it.each([
    [29.97, 30],
    [undefined, 30],
    [0, 30],
    [Number.NaN, 30],
    [24, 24],
    [59.94, 60],
  ])("a project fps of %s gives a rate of %s", (fps, rate) => {
    set_timecode_rate(fps);
    expect(timecode_rate()).toBe(rate);
  });

  it.each([
    [75.5, "1:15.5"],
    [3, "0:03.0"],
    [59.96, "1:00.0"],
    [3725.25, "1:02:05.3"],
  ])("seconds text of %s is %s", (t, text) => {
    expect(seconds_text(t)).toBe(text);
  });
});

describe("parse_time", () => {
  it.each([
    ["90", 10, 90],
    ["1:30", 10, 90],
    ["1:02:03", 10, 62.1],
    ["1:00:00:15", 0, 3600.5],
    ["+2s", 10, 12],
    ["-15f", 10, 9.5],
    ["0;05", 0, 5],
    ["2.5s", 0, 2.5],
    ["-20", 10, 0],
    ["1.01", 0, 1],
  ])("%s from %s is %s", (text, now, value) => {
    expect(parse_time(text, now, 30)).toBeCloseTo(value, 9);
  });

  it.each(["abc", "", "+", "1:2:3:4:5", "1:x", "5m"])("%j is not a time", (text) => {
    expect(parse_time(text, 4, 30)).toBeUndefined();
  });
});

it("safe margins by aspect", () => {
  expect(safe_margins("9:16")).toEqual({ top: 0.1, bottom: 0.2, right: 0.12, left: 0 });
  expect(safe_margins("4:5").left).toBeCloseTo(0.03125, 9);
  expect(safe_margins("16:9")).toEqual({ top: 0, bottom: 0, left: 0, right: 0 });
});
