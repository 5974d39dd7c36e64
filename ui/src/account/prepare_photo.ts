// Turns the framed picture into the small square photo that is uploaded.

import { OUTPUT_SIZE, VIEW_SIZE, type Offset } from "./crop";

export const PREPARE_FAILED = "We couldn't prepare that photo. Try another one.";
const QUALITY = 0.86;

function encode(canvas: HTMLCanvasElement, type: string): Promise<Blob | null> {
  return new Promise((resolve) => {
    try {
      canvas.toBlob((blob) => resolve(blob), type, QUALITY);
    } catch {
      resolve(null);
    }
  });
}

/** A 256×256 WebP of what the view shows, else a JPEG when the web view can't write WebP. */
export async function prepare_photo(picture: CanvasImageSource, offset: Offset, scale: number): Promise<Blob> {
  const canvas = document.createElement("canvas");
  canvas.width = OUTPUT_SIZE;
  canvas.height = OUTPUT_SIZE;
  const context = canvas.getContext("2d");
  if (!context) throw new Error(PREPARE_FAILED);
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = "high";
  const side = VIEW_SIZE / scale;
  context.drawImage(picture, -offset.x / scale, -offset.y / scale, side, side, 0, 0, OUTPUT_SIZE, OUTPUT_SIZE);
  const webp = await encode(canvas, "image/webp");
  if (webp && webp.type === "image/webp") return webp;
  const jpeg = await encode(canvas, "image/jpeg");
  if (!jpeg) throw new Error(PREPARE_FAILED);
  return jpeg;
}
