// For tests: how far pieces cut from a clip drift from the frames the whole clip showed.

import type { TimelineClip } from "../project/types";
import { source_time_at } from "./ramps";

/**
 * The largest difference in source time between each piece and the whole clip
 * at the same timeline time (a piece shifted by `shift` seconds is compared
 * with the whole clip `shift` seconds later).
 */
export function frame_drift(whole: TimelineClip, pieces: TimelineClip[], shift = 0): number {
  let worst = 0;
  for (const piece of pieces) {
    for (let i = 0; i <= 20; i++) {
      const t = piece.start + ((piece.end - piece.start) * i) / 20;
      worst = Math.max(worst, Math.abs(source_time_at(piece, t) - source_time_at(whole, t + shift)));
    }
  }
  return worst;
}
