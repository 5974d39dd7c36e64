// The page's half of the render cache: which stretches of the timeline the
// live preview cannot draw smoothly, one export request and key per span, and
// the run that asks the back end to pre-render them while the preview rests.

import { useEffect, useRef, useState } from "react";
import { invoke_command } from "../app/bridge";
import { build_export_request } from "../export/request";
import { proxy_path } from "../media/proxies";
import { sorted_json } from "../project/document";
import type { Aspect, ProjectDocument, TimelineClip } from "../project/types";

export interface Span {
  start: number;
  end: number;
}
export interface ReadySpan extends Span {
  key: string;
  path: string;
}
export interface CacheItem extends Span {
  request: Record<string, unknown>;
  key: string;
}

const MAX_SPAN = 20;

function shows_picture(clip: TimelineClip): boolean {
  return !!clip.source?.hasVideo || !!clip.still || !!clip.adjustment;
}

function needs_rendering_on_main(clip: TimelineClip): boolean {
  const fix = (clip.fix ?? {}) as Record<string, unknown>;
  return (
    !!clip.adjustment ||
    clip.color !== undefined ||
    !!(fix.stabilize || fix.smoothSlow || fix.sharpen || fix.key) ||
    (clip.speed !== undefined && clip.speed !== 1) ||
    (clip.speedRamp?.length ?? 0) > 0 ||
    !!clip.transitionIn
  );
}

function transition_length(clip: TimelineClip): number {
  const d = (clip.transitionIn as { duration?: unknown } | undefined)?.duration;
  return typeof d === "number" && Number.isFinite(d) ? d : 0;
}

export function render_cache_spans(project: ProjectDocument): Span[] {
  const tracks = project.tracks.filter((t) => t.kind === "video" && !t.micId);
  const ranges: Span[] = [];
  tracks.forEach((track, i) => {
    for (const clip of track.clips) {
      if (clip.variant || !shows_picture(clip) || !(clip.end > clip.start)) continue;
      if (i === 0 && !needs_rendering_on_main(clip)) continue;
      ranges.push({ start: clip.start - transition_length(clip), end: clip.end });
    }
  });
  ranges.sort((a, b) => a.start - b.start);
  const merged: Span[] = [];
  for (const r of ranges) {
    const last = merged[merged.length - 1];
    if (last && r.start <= last.end + 0.05) last.end = Math.max(last.end, r.end);
    else merged.push({ start: Math.max(0, r.start), end: r.end });
  }
  const out: Span[] = [];
  for (const span of merged) {
    const length = span.end - span.start;
    if (length < 0.5) continue;
    const k = Math.ceil(length / MAX_SPAN);
    for (let i = 0; i < k; i++)
      out.push({ start: span.start + (length * i) / k, end: i === k - 1 ? span.end : span.start + (length * (i + 1)) / k });
  }
  return out;
}

type RequestClip = Record<string, unknown> & { start: number; end: number; path?: string };

export function unanimated_clip(clip: RequestClip): boolean {
  const empty = (v: unknown) => !Array.isArray(v) || v.length === 0;
  return (
    empty(clip.zoomKeys) &&
    empty(clip.motion) &&
    empty(clip.rotationKeys) &&
    empty(clip.opacityKeys) &&
    empty(clip.speedRamp) &&
    clip.cropPath == null &&
    !clip.fadeIn &&
    !clip.push &&
    clip.transitionIn == null
  );
}

export function span_request(
  base: Record<string, unknown>,
  span: Span,
  proxy: (path: string) => string | undefined,
): Record<string, unknown> {
  const clips = ((base.videoClips as RequestClip[] | undefined) ?? [])
    .filter((c) => c.end > span.start && (c.start < span.end || (c.transitionIn != null && c.start < span.end + 3)))
    .map((c) => {
      let out: RequestClip = c;
      if (!c.still && !c.alpha && typeof c.path === "string") {
        const p = proxy(c.path);
        if (p && p !== c.path) {
          out = { ...out, path: p };
          delete out.hdr;
        }
      }
      if (out.start < span.start && !out.adjust && unanimated_clip(out)) {
        const speed = typeof out.speed === "number" ? out.speed : 1;
        const inPoint = typeof out.inPoint === "number" ? out.inPoint : 0;
        out = { ...out, start: span.start, inPoint: inPoint + (span.start - out.start) * speed };
      }
      return out;
    });
  const request: Record<string, unknown> = {
    ...base,
    videoClips: clips,
    audioClips: [],
    textOverlays: [],
    captions: [],
    shapes: [],
    graphics: [],
    outputPath: "",
  };
  delete request.graphicJobs;
  delete request.look;
  return request;
}

/** The cyrb53 hash of a text with seed 0, written in base 36. */
export function cyrb53(text: string): string {
  let h1 = 0xdeadbeef;
  let h2 = 0x41c6ce57;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 2654435761);
    h2 = Math.imul(h2 ^ c, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return (4294967296 * (h2 & 2097151) + (h1 >>> 0)).toString(36);
}

// Keys are hashed in sorted order: a reopened project holds its nested records
// (grades, masks, crop paths) with sorted keys while edits append them, and the
// same picture must keep the same key across sessions.
export function span_key(request: unknown, span: Span): string {
  return cyrb53(sorted_json([request, span.start, span.end]));
}

const cache_clips = new Map<string, TimelineClip>();

/** The synthetic clip that plays a ready span's file; one object per key. */
export function cache_clip(key: string, path: string, start: number, end: number): TimelineClip {
  let clip = cache_clips.get(key);
  if (!clip) {
    clip = {
      id: `cache-${key}`,
      label: "Preview cache",
      start,
      end,
      inPoint: 0,
      volume: 0,
      source: { path, fileName: `${key}.mp4`, durationSec: end - start, hasVideo: true, hasAudio: false, sizeBytes: 0 },
    };
    cache_clips.set(key, clip);
  }
  return clip;
}

/** The ready span to mount at the playhead (1.5 s ahead), and whether it shows. */
export function active_cache_span(ready: readonly ReadySpan[], t: number, playing: boolean): { span?: ReadySpan; active: boolean } {
  const span = ready.find((s) => s.start - 1.5 <= t && t < s.end);
  return { span, active: !!span && playing && t >= span.start };
}

// ---- the run ------------------------------------------------------------------------

export type CacheInvoke = <T>(command: string, args: Record<string, unknown>) => Promise<T>;

/**
 * One scheduling run: prune to the current keys, then render each missing span
 * in order. Stops on "full" or on any failure naming FFmpeg; other failures
 * leave that span live. The ready map only learns keys whose file exists.
 */
export class CacheRun {
  cancelled = false;
  constructor(
    private readonly items: readonly CacheItem[],
    private readonly ready: Map<string, string>,
    private readonly onReady: () => void,
    private readonly invoke: CacheInvoke = invoke_command,
  ) {}

  async run(): Promise<void> {
    const keys = this.items.map((i) => i.key);
    try {
      await this.invoke("prune_render_cache", { keep: keys });
    } catch {
      // an unpruned folder still serves
    }
    // A pruned file must not stay in the map: keep only current keys.
    for (const key of [...this.ready.keys()]) if (!keys.includes(key)) this.ready.delete(key);
    for (const item of this.items) {
      if (this.cancelled) return;
      if (this.ready.has(item.key)) continue;
      try {
        const path = await this.invoke<string>("render_cache", {
          request: item.request,
          start: item.start,
          end: item.end,
          key: item.key,
        });
        if (this.cancelled) return;
        this.ready.set(item.key, path);
        this.onReady();
      } catch (error) {
        const text = error instanceof Error ? error.message : String(error);
        if (text === "full" || text.includes("FFmpeg")) return;
      }
    }
  }

  cancel(): void {
    if (this.cancelled) return;
    this.cancelled = true;
    void this.invoke("cancel_render_cache", {}).catch(() => undefined);
  }
}

export type RequestBuilder = (project: ProjectDocument, aspect: string) => Record<string, unknown>;

/** The whole project's draft export request, the base of every span's request. */
export const draft_export_request: RequestBuilder = (project, aspect) =>
  build_export_request(project, aspect as Aspect, { quality: "draft", outputPath: "" });

/**
 * The work of `cache_items` in steps: the spans, the whole project's request, then one span's
 * request and key a step. The return value is the items.
 */
export function* cache_item_steps(project: ProjectDocument, aspect: string, build_request: RequestBuilder): Generator<void, CacheItem[]> {
  const spans = render_cache_spans(project);
  if (spans.length === 0) return [];
  yield;
  const base = build_request(project, aspect);
  const items: CacheItem[] = [];
  for (const span of spans) {
    yield;
    const request = span_request(base, span, (p) => {
      const q = proxy_path(p);
      return q === p ? undefined : q;
    });
    items.push({ ...span, request, key: span_key(request, span) });
  }
  return items;
}

/** One item per span to pre-render: its own request (proxies swapped in) and key. */
export function cache_items(project: ProjectDocument, aspect: string, build_request: RequestBuilder): CacheItem[] {
  const steps = cache_item_steps(project, aspect, build_request);
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

/** The longest run of span work between two frames. */
const SLICE_MS = 4;

/** Runs `steps` in slices while the page is idle (between frames where it can tell), then hands over the result. */
function run_when_idle<T>(steps: Generator<void, T>, done: (value: T) => void): () => void {
  let handle: number | undefined;
  const later = (work: () => void) =>
    typeof requestIdleCallback === "function" ? requestIdleCallback(work, { timeout: 1000 }) : window.setTimeout(work, 0);
  const work = () => {
    handle = undefined;
    const until = performance.now() + SLICE_MS;
    for (;;) {
      const step = steps.next();
      if (step.done) return done(step.value);
      if (performance.now() >= until) break;
    }
    handle = later(work);
  };
  handle = later(work);
  return () => {
    if (handle === undefined) return;
    if (typeof cancelIdleCallback === "function") cancelIdleCallback(handle);
    else clearTimeout(handle);
  };
}

const SPANS_AFTER_MS = 300;
const NO_ITEMS: CacheItem[] = [];

/**
 * The ready spans of a preview. `build_request` makes the draft export
 * request of the whole project; without one nothing is scheduled.
 */
export function use_render_cache(
  project: ProjectDocument,
  aspect: string,
  busy: boolean,
  build_request: RequestBuilder | undefined,
): ReadySpan[] {
  const ready = useRef(new Map<string, string>()).current;
  const [, setVersion] = useState(0);

  // The spans are worked out after a pause in editing, not on every edit, in slices while the
  // page is idle and not while it plays: the whole project's request and the spans' keys cost as
  // much as its clip count, and a key press or a frame of playback would wait for them. Spans
  // count only for the project they were worked out for: read here rather than cleared by an
  // effect, so an edit draws the preview once, not a second time to forget them.
  const [found, setFound] = useState<{ project: ProjectDocument; aspect: string; build: RequestBuilder; items: CacheItem[] } | null>(null);
  const current = found !== null && found.project === project && found.aspect === aspect && found.build === build_request;
  const items = current ? found.items : NO_ITEMS;
  useEffect(() => {
    if (!build_request || busy || current) return;
    let stop = () => {};
    const timer = setTimeout(() => {
      stop = run_when_idle(cache_item_steps(project, aspect, build_request), (list) => setFound({ project, aspect, build: build_request, items: list }));
    }, SPANS_AFTER_MS);
    return () => {
      clearTimeout(timer);
      stop();
    };
  }, [project, aspect, build_request, busy, current]);

  useEffect(() => {
    if (busy || items.length === 0) return;
    const run = new CacheRun(items, ready, () => setVersion((v) => v + 1));
    const timer = setTimeout(() => void run.run(), 2000);
    return () => {
      clearTimeout(timer);
      run.cancel();
    };
  }, [items, busy, ready]);

  return items.filter((i) => ready.has(i.key)).map((i) => ({ start: i.start, end: i.end, key: i.key, path: ready.get(i.key)! }));
}
