// Moving regions on clips (blurred faces, followed objects), text that is
// pinned to one, and the cuts that keep one speaker alone.

import { aspect_ratio, crop_at } from "./crop";
import { clip_source_range, source_time } from "./framing";
import { track_object } from "./client";
import type { TimelineClip } from "../project/types";
import type { CropPath, FaceTrack, PinKey, Region, RegionKey, SpeechSegment } from "./types";

/**
 * The source ranges to cut so that only `speaker` talks in [from, to]: the
 * gaps between their sentences where someone else talks for 0.6 s or more,
 * less 0.15 s at each inner edge so the speaker's own words stay whole.
 */
export function keep_only_ranges(segments: readonly SpeechSegment[], speaker: number, from: number, to: number): [number, number][] {
  const own = segments.filter((s) => s.speakerId === speaker && s.end > from && s.start < to).sort((a, b) => a.start - b.start);
  const edges = [from, ...own.flatMap((s) => [s.start, s.end]), to];
  const others = segments.filter((s) => s.speakerId !== null && s.speakerId !== undefined && s.speakerId !== speaker);
  const cuts: [number, number][] = [];
  for (let i = 0; i + 1 < edges.length; i += 2) {
    const [a, b] = [edges[i], edges[i + 1]];
    if (!(b > a)) continue;
    let heard = 0;
    for (const s of others) heard += Math.max(0, Math.min(b, s.end) - Math.max(a, s.start));
    if (heard < 0.6) continue;
    const start = i === 0 ? a : a + 0.15;
    const end = i + 1 === edges.length - 1 ? b : b - 0.15;
    if (end > start) cuts.push([start, end]);
  }
  return cuts;
}

/** A blur region per face track with boxes, each box grown to cover hair and chin. */
export function face_regions(tracks: readonly FaceTrack[]): Region[] {
  const clamp = (v: number) => Math.min(Math.max(v, 0), 1);
  return tracks
    .filter((track) => track.boxes.length > 0)
    .map((track) => ({
      id: `face-${track.id}`,
      kind: "face" as const,
      blur: true,
      keys: track.boxes.map((b) => ({
        t: b.t,
        x: clamp(b.x - 0.15 * b.w),
        y: clamp(b.y - 0.2 * b.h),
        w: Math.min(1, 1.3 * b.w),
        h: Math.min(1, 1.4 * b.h),
      })),
    }));
}

/** The clip's regions with its face regions replaced by new ones; object regions stay. */
export function with_face_regions(clip: TimelineClip, faces: readonly Region[]): Region[] {
  const old = (clip.objects as Region[] | undefined) ?? [];
  return [...old.filter((r) => r.kind !== "face"), ...faces];
}

function source_ratio(clip: TimelineClip): number | undefined {
  const { width, height } = (clip.source ?? {}) as { width?: number; height?: number };
  return width && height && width > 0 && height > 0 ? width / height : undefined;
}

/**
 * A point of the source picture in the output frame at a source time: through
 * the crop path when the clip has one, else through the centred fit.
 */
export function source_to_output(clip: TimelineClip, aspect: string, t: number, x: number, y: number): { x: number; y: number } {
  const views = crop_at(clip.cropPath as CropPath | undefined, t);
  if (views.length > 0) {
    const inside = views.find((v) => x >= v.rect.x && x <= v.rect.x + v.rect.w && y >= v.rect.y && y <= v.rect.y + v.rect.h) ?? views[0];
    const { rect, panel } = inside;
    return {
      x: panel.x + ((x - rect.x) / Math.max(rect.w, 1e-9)) * panel.w,
      y: panel.y + ((y - rect.y) / Math.max(rect.h, 1e-9)) * panel.h,
    };
  }
  const s = source_ratio(clip);
  const r = aspect_ratio(aspect);
  if (!s || !r) return { x, y };
  // the whole picture fits inside the frame, bars on the short side
  return s > r ? { x, y: 0.5 + (y - 0.5) * (r / s) } : { x: 0.5 + (x - 0.5) * (s / r), y };
}

/** The inverse of source_to_output for a box drawn on the output frame (first panel when cropped). */
export function output_box_to_source(
  clip: TimelineClip,
  aspect: string,
  t: number,
  box: { x: number; y: number; w: number; h: number },
): { x: number; y: number; w: number; h: number } {
  const views = crop_at(clip.cropPath as CropPath | undefined, t);
  if (views.length > 0) {
    const cx = box.x + box.w / 2;
    const cy = box.y + box.h / 2;
    const inside = views.find((v) => cx >= v.panel.x && cx <= v.panel.x + v.panel.w && cy >= v.panel.y && cy <= v.panel.y + v.panel.h) ?? views[0];
    const { rect, panel } = inside;
    const sx = rect.w / panel.w;
    const sy = rect.h / panel.h;
    return { x: rect.x + (box.x - panel.x) * sx, y: rect.y + (box.y - panel.y) * sy, w: box.w * sx, h: box.h * sy };
  }
  const s = source_ratio(clip);
  const r = aspect_ratio(aspect);
  if (!s || !r) return { ...box };
  if (s > r) {
    const k = r / s;
    return { x: box.x, y: 0.5 + (box.y - 0.5) / k, w: box.w, h: box.h / k };
  }
  const k = s / r;
  return { x: 0.5 + (box.x - 0.5) / k, y: box.y, w: box.w / k, h: box.h };
}

/**
 * The pin of a text clip that follows a region of a video clip: the centre of
 * each key's box in the output frame, timed in the text clip's seconds; keys
 * more than 0.05 s outside the text clip go.
 */
export function pin_keys(region: Region, clip: TimelineClip, text: TimelineClip, aspect: string): PinKey[] {
  const speed = clip.speed && clip.speed > 0 ? clip.speed : 1;
  const length = text.end - text.start;
  const keys: PinKey[] = [];
  for (const key of region.keys) {
    const t = clip.start + (key.t - (clip.inPoint ?? 0)) / speed - text.start;
    if (t < -0.05 || t > length + 0.05) continue;
    const centre = source_to_output(clip, aspect, key.t, key.x + key.w / 2, key.y + key.h / 2);
    keys.push({ t, x: centre.x, y: centre.y });
  }
  return keys;
}

const PIN_STYLE = { preset: "subtitle", y: 0.7, size: 0.045, color: "#F5F4F0", align: "center" };

/** A text clip's style with a pin set (or removed, for an empty list). */
export function pin_style(style: Record<string, unknown> | undefined, keys: readonly PinKey[]): Record<string, unknown> {
  if (keys.length === 0) {
    if (!style || !("pin" in style)) return style ?? {};
    const { pin: _gone, ...rest } = style;
    return rest;
  }
  return { ...(style ?? PIN_STYLE), pin: keys.map((k) => ({ ...k })) };
}

/** The id of a new object region: "obj-" and the time in base 36. */
export function object_region_id(now: number = Date.now()): string {
  return `obj-${now.toString(36)}`;
}

/**
 * Follows what the user boxed on the output frame at a timeline time through
 * the rest of the clip; answers the new object region, or none for a box too
 * small to mean anything.
 */
export async function follow_object(
  clip: TimelineClip,
  aspect: string,
  time: number,
  box: { x: number; y: number; w: number; h: number },
): Promise<Region | undefined> {
  if (box.w < 0.005 || box.h < 0.005) return undefined;
  const path = clip.source?.path;
  if (!path) throw "This clip has no video to follow.";
  const from = source_time(clip, time);
  const to = Math.min(source_time(clip, clip.end), clip_source_range(clip).end);
  const rect = output_box_to_source(clip, aspect, from, box);
  const { width, height } = clip.source as { width?: number; height?: number };
  const boxes = await track_object({
    path,
    from,
    to,
    width: width && width > 0 ? width : 1920,
    height: height && height > 0 ? height : 1080,
    rect,
  });
  const keys: RegionKey[] = boxes.map((b) => ({ t: b.t, x: b.x, y: b.y, w: b.w, h: b.h }));
  return { id: object_region_id(), kind: "object", blur: false, keys };
}
