import { describe, expect, it } from "vitest";
import { reach_warning } from "./reach";

describe("reach warning", () => {
  it.each([
    ["all take video and the file fits", { video: ["Instagram", "YouTube"], noVideo: [], maxVideoBytes: 300_000_000 }, 1000, null],
    ["no platforms", { video: [], noVideo: [], maxVideoBytes: null }, 1000, "This brand has no accounts connected in Kestrow yet."],
    [
      "some can't take video",
      { video: ["Instagram", "YouTube"], noVideo: ["LinkedIn", "X"], maxVideoBytes: null },
      1000,
      "Can post this video to Instagram, YouTube. LinkedIn, X can't take video in Kestrow yet, so pick another account there.",
    ],
    [
      "a file too large",
      { video: ["Instagram"], noVideo: [], maxVideoBytes: 300_999_999 },
      400_000_000,
      "Can post this video to Instagram. This file is larger than 300 MB, the most these accounts take.",
    ],
    ["an unknown size", { video: ["Instagram"], noVideo: [], maxVideoBytes: 10 }, null, null],
  ])("%s", (_name, reach, size, warning) => {
    expect(reach_warning(reach, size)).toBe(warning);
  });
});
