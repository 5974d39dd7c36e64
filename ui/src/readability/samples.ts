// Where the readability check looks: moments of each text clip and caption,
// thinned evenly to a limit, and where each text sits on the frame.

import type { ProjectDocument, TimelineClip } from "../project/types";

export type SampleKind = "text" | "captions";

export interface SamplePoint {
  kind: SampleKind;
  clip: TimelineClip;
  /** Timeline seconds. */
  time: number;
}

export interface SampleOptions {
  /** Only this clip. */
  clipId?: string;
  /** At most this many points (48 unless given). */
  limit?: number;
}

export const DEFAULT_LIMIT = 48;

/** What a text or caption clip says: its text, else its label, trimmed. */
export function clip_words(clip: TimelineClip): string {
  const text = typeof clip.text === "string" && clip.text.trim() ? clip.text : typeof clip.label === "string" ? clip.label : "";
  return text.trim();
}

function candidates(project: ProjectDocument, kind: SampleKind, clipId: string | undefined): TimelineClip[] {
  return project.tracks
    .filter((t) => t.kind === kind)
    .flatMap((t) => t.clips)
    .filter((c) => c.end > c.start && clip_words(c) !== "" && !c.sticker && !c.shape && !c.graphic && (clipId === undefined || c.id === clipId))
    .sort((a, b) => a.start - b.start);
}

/** k items spread evenly over the list, first and last kept; a list of k or fewer stays whole. */
export function thin<T>(items: readonly T[], k: number): T[] {
  const n = items.length;
  if (n <= k) return [...items];
  if (k <= 0) return [];
  const out: T[] = [];
  for (let i = 0; i < k; i++) out.push(items[Math.round((i * (n - 1)) / Math.max(1, k - 1))]);
  return out;
}

export function readability_samples(project: ProjectDocument, options: SampleOptions = {}): SamplePoint[] {
  const limit = options.limit ?? DEFAULT_LIMIT;
  const text: SamplePoint[] = [];
  for (const clip of candidates(project, "text", options.clipId)) {
    const length = clip.end - clip.start;
    const at = length > 2 ? [0.25, 0.75] : [0.5];
    for (const f of at) text.push({ kind: "text", clip, time: clip.start + f * length });
  }
  const captions: SamplePoint[] = candidates(project, "captions", options.clipId).map((clip) => ({ kind: "captions", clip, time: (clip.start + clip.end) / 2 }));
  const kept = thin(text, Math.ceil(limit / 2));
  return [...kept, ...thin(captions, limit - kept.length)];
}

export interface TextBox {
  x: number;
  y: number;
  w: number;
  h: number;
}

/**
 * Where a text is drawn, as fractions of the frame: its width from the number
 * of UTF-16 units, wrapped to at most three lines across 88 % of the frame.
 * `size` is the letter height over the frame height; `aspect` is width over height.
 */
export function text_box(text: string, size: number, aspect: number, anchor: { y: number; bottom: boolean }, align?: string): TextBox {
  const o = (text.length * 0.6 * size) / aspect;
  const lines = Math.min(3, Math.max(1, Math.ceil(o / 0.88)));
  const w = Math.min(0.88, o) + 0.02;
  const h = lines * 1.3 * size + 0.01;
  const x = align === "left" ? 0.06 : align === "right" ? 0.94 - w : 0.5 - w / 2;
  const y = anchor.bottom ? anchor.y - h : anchor.y - h / 2;
  return { x, y, w, h };
}
