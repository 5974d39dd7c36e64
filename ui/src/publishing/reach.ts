// What the chosen brand's accounts can take, as one warning, or nothing when
// every account takes the video and the file fits.

import type { VideoReach } from "./client";

export function reach_warning(reach: VideoReach, sizeBytes: number | null | undefined): string | null {
  const sentences: string[] = [];
  if (reach.video.length) sentences.push(`Can post this video to ${reach.video.join(", ")}.`);
  if (reach.noVideo.length) sentences.push(`${reach.noVideo.join(", ")} can't take video in Kestrow yet, so pick another account there.`);
  if (!reach.video.length && !reach.noVideo.length) sentences.push("This brand has no accounts connected in Kestrow yet.");
  if (reach.maxVideoBytes !== null && reach.maxVideoBytes !== undefined && typeof sizeBytes === "number" && sizeBytes > reach.maxVideoBytes)
    sentences.push(`This file is larger than ${Math.floor(reach.maxVideoBytes / 1_000_000)} MB, the most these accounts take.`);
  const warn = reach.noVideo.length > 0 || reach.video.length === 0 || sentences.length >= 2;
  return warn ? sentences.join(" ") : null;
}
