import { describe, expect, it } from "vitest";
import { moments_count } from "./MomentsPanel";

describe("how many moments a video gives", () => {
  it.each([
    [120, 3],
    [600, 3],
    [1800, 6],
    [3600, 10],
    [3 * 3600, 10],
  ])("%s s gives %s", (seconds, count) => {
    expect(moments_count(seconds)).toBe(count);
  });
});
