// The face-share pass of the reel finders: pick twice the wanted number of
// moments, ask which of them show a face, and pick again with those shares.

import { face_presence } from "./client";

export interface FaceSpan {
  start: number;
  end: number;
  share: number;
}

/**
 * `pick(multiplier, faces)` picks moments; the pass calls it with 2 and no
 * faces, measures the face share of each moment's range, and answers its
 * pick with 1 and those spans. Without picture, or when the measuring fails,
 * it answers the pick with 1 and no faces.
 */
export async function face_share_pass<T extends { start: number; end: number }>(
  media: { path: string; hasVideo?: boolean },
  pick: (multiplier: number, faces?: FaceSpan[]) => T[] | Promise<T[]>,
): Promise<T[]> {
  if (!media.path || media.hasVideo === false) return pick(1);
  const spans = (await pick(2)).map((m) => [m.start, m.end] as [number, number]);
  let shares: number[];
  try {
    shares = await face_presence(media.path, spans);
  } catch {
    return pick(1);
  }
  const faces = spans.map(([start, end], i) => ({ start, end, share: typeof shares[i] === "number" ? shares[i] : 0 }));
  return pick(1, faces);
}
