import { describe, expect, it } from "vitest";
import { cover_time_sec, frame_score, pick_cover_frame, type RgbaPicture } from "./cover";

/** A grey picture from a luma function (R = G = B). */
function picture(width: number, height: number, luma: (x: number, y: number) => number): RgbaPicture {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      data[i] = data[i + 1] = data[i + 2] = luma(x, y);
      data[i + 3] = 255;
    }
  return { width, height, data };
}

const checker = (dark: number, light: number) => (x: number, y: number) => ((x + y) % 2 ? light : dark);

describe("cover frame scores", () => {
  it("is zero for a flat picture and grows with sharpness", () => {
    expect(frame_score(picture(8, 8, () => 130))).toBe(0);
    const soft = frame_score(picture(8, 8, (x) => 100 + x * 8));
    const sharp = frame_score(picture(8, 8, checker(80, 180)));
    expect(soft).toBeCloseTo(0, 9); // a straight ramp has no second derivative
    expect(sharp).toBeGreaterThan(100);
  });

  it("weighs exposure: the same edges score less in a dark picture", () => {
    const mid = frame_score(picture(8, 8, checker(80, 180)));
    const dark = frame_score(picture(8, 8, checker(0, 100)));
    // 36 inner pixels, each |4·L − 4 neighbours| = 400, over 64 pixels; mean 130 → weight 1.3, mean 50 → 0.3 + 1 − 80/130
    expect(mid).toBeCloseTo(((36 * 400) / 64) * 1.3, 6);
    expect(dark).toBeCloseTo(((36 * 400) / 64) * (1.3 - 80 / 130), 6);
  });
});

describe("picking the cover frame", () => {
  const frames = (n: number) => Array.from({ length: n }, (_, i) => `f${i}`);
  const scored = (scores: number[]) => (address: string) => Promise.resolve(scores[Number(address.slice(1))]);

  it.each([
    ["two frames: the first, unscored", frames(2), () => Promise.reject(new Error("unused")), 0],
    ["ten zero scores: a third of the way", frames(10), scored(Array(10).fill(0)), 3],
    ["end frames count 0.6", frames(4), scored([9, 5, 5.9, 9.5]), 2],
    ["the first of equal best", frames(5), scored([1, 7, 3, 7, 1]), 1],
    ["frames that can't be scored count 0", frames(3), (a: string) => (a === "f1" ? Promise.reject(new Error("gone")) : Promise.resolve(4)), 0],
  ])("%s", async (_name, list, score, index) => {
    expect(await pick_cover_frame(list, score)).toBe(index);
  });

  it.each([
    [0, 12, 60, 2.5],
    [11, 12, 60, 57.5],
    [null, 12, 60, null],
    [0, 0, 60, null],
    [0, 12, 0, null],
  ])("coverTimeSec of frame %j of %i over %i s is %j", (chosen, count, duration, time) => {
    expect(cover_time_sec(chosen, count, duration)).toBe(time);
  });
});
