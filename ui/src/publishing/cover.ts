// Choosing the frame to suggest as a reel's cover: the sharpest, best-exposed
// one, the two end frames counting less (fades and black frames sit there).
// Scoring is split from loading so the measure is testable without a canvas.

/** Width of the copy a frame is scored on: a few thousand pixels per frame. */
export const SCORE_WIDTH = 64;
const END_FRAME_WEIGHT = 0.6;

export interface RgbaPicture {
  width: number;
  height: number;
  /** RGBA bytes, row by row. */
  data: ArrayLike<number>;
}

/** Sharpness (mean absolute Laplacian of the luma) times how close the mean luma is to mid-grey. */
export function frame_score({ width, height, data }: RgbaPicture): number {
  const count = width * height;
  if (count <= 0) return 0;
  const luma = new Float64Array(count);
  let total = 0;
  for (let i = 0; i < count; i++) {
    const value = 0.299 * data[i * 4] + 0.587 * data[i * 4 + 1] + 0.114 * data[i * 4 + 2];
    luma[i] = value;
    total += value;
  }
  const mean = total / count;
  let edges = 0;
  for (let y = 1; y < height - 1; y++)
    for (let x = 1; x < width - 1; x++) {
      const i = y * width + x;
      edges += Math.abs(4 * luma[i] - luma[i - 1] - luma[i + 1] - luma[i - width] - luma[i + width]);
    }
  return (edges / count) * (0.3 + 1 - Math.min(1, Math.abs(mean - 130) / 130));
}

function load_picture(address: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    // frames come from the local-file route on the page's own origin, so the canvas stays readable
    image.crossOrigin = "anonymous";
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("The frame couldn't be loaded."));
    image.src = address;
  });
}

/** The score of one frame picture, drawn 64 pixels wide; fails when it can't be loaded or drawn. */
export async function score_cover_frame(address: string): Promise<number> {
  const image = await load_picture(address);
  const width = SCORE_WIDTH;
  const height = Math.max(1, Math.round((image.naturalHeight / Math.max(1, image.naturalWidth)) * width));
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (!context) throw new Error("There is no drawing surface.");
  context.drawImage(image, 0, 0, width, height);
  return frame_score(context.getImageData(0, 0, width, height));
}

/** The index of the frame to suggest; a frame that can't be scored counts 0. */
export async function pick_cover_frame(addresses: readonly string[], score: (address: string) => Promise<number> = score_cover_frame): Promise<number> {
  if (addresses.length < 3) return 0;
  const scores = await Promise.all(addresses.map((address) => score(address).then((s) => (Number.isFinite(s) ? s : 0), () => 0)));
  scores[0] *= END_FRAME_WEIGHT;
  scores[scores.length - 1] *= END_FRAME_WEIGHT;
  let best = 0;
  for (let i = 1; i < scores.length; i++) if (scores[i] > scores[best]) best = i;
  return scores[best] > 0 ? best : Math.floor(addresses.length / 3);
}

/** The middle of the chosen frame's stretch of the video, or null without a choice, frames or length. */
export function cover_time_sec(chosen: number | null, frameCount: number, durationSec: number): number | null {
  if (chosen === null || frameCount <= 0 || !durationSec) return null;
  return ((chosen + 0.5) * durationSec) / frameCount;
}
