// The preview's media clock: the timeline time read back from whichever
// playing element has the highest priority, so the playhead follows the sound
// the user hears rather than wall-clock time.

import { timecode_rate } from "../editor/timecode";

export const CLOCK_PRIO = { voice: 3, music: 2, silentPicture: 1 } as const;
export type ClockPrio = (typeof CLOCK_PRIO)[keyof typeof CLOCK_PRIO];

export interface ClockReading {
  t: number | undefined;
  prio: number;
  /** Told to play where the playhead is, but not playing yet (its sound is still starting). */
  starting?: boolean;
}
export type ClockSource = () => ClockReading;

// Registration order decides ties, so a Set (insertion-ordered) is enough.
const sources = new Set<{ read: ClockSource }>();

export function register_clock_source(read: ClockSource): () => void {
  const entry = { read };
  sources.add(entry);
  return () => {
    sources.delete(entry);
  };
}

export function media_clock(): number | undefined {
  let best: ClockReading | undefined;
  for (const { read } of sources) {
    const r = read();
    if (r.t === undefined || !Number.isFinite(r.t)) continue;
    if (!best || r.prio > best.prio) best = r;
  }
  return best?.t;
}

/** Whether a source is about to tell the time: playback waits for it rather than run ahead of the sound. */
export function media_starting(): boolean {
  for (const { read } of sources) if (read().starting) return true;
  return false;
}

/** Forgets every source (tests). */
export function reset_clock_for_tests(): void {
  sources.clear();
}

/** What `element_timeline_time` reads of a media element. */
export interface ClockElement {
  paused: boolean;
  readyState: number;
  currentTime: number;
}

export function element_timeline_time(
  element: ClockElement | null | undefined,
  map: (media: number) => number,
  start: number,
  end: number,
): number | undefined {
  if (!element || element.paused || element.readyState < 2) return undefined;
  const t = map(element.currentTime);
  if (t < start - 0.05 || t >= end) return undefined;
  return t;
}

/** Whether an element placed within its span is yet to play (not started, or without current data). */
export function element_starting(
  element: ClockElement | null | undefined,
  map: (media: number) => number,
  start: number,
  end: number,
): boolean {
  if (!element || !(element.paused || element.readyState < 2)) return false;
  const t = map(element.currentTime);
  return t >= start - 0.05 && t < end;
}

// ---- how far an element may drift before it is moved -----------------------------

/** The frame tolerance q: 0.45 of a frame at the timecode rate. */
export function frame_tolerance(rate = timecode_rate()): number {
  return 0.45 / rate;
}

export const DRIFT = {
  mainVideoPlaying: 0.25,
  audio: 0.3,
  trackAudio: 0.08,
  pausedAudio: 0.05,
} as const;

/** Whether the main video must seek: a newly shown clip is placed to a frame, a playing one may drift. */
export function video_needs_seek(current: number, target: number, playing: boolean, newly_shown: boolean): boolean {
  const limit = playing && !newly_shown ? DRIFT.mainVideoPlaying : frame_tolerance();
  return Math.abs(current - target) > limit;
}

/** Whether an audio element must seek: `drift` while playing, 0.05 s while paused. */
export function audio_needs_seek(current: number, target: number, playing: boolean, drift: number): boolean {
  return Math.abs(current - target) > (playing ? drift : DRIFT.pausedAudio);
}
