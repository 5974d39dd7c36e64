// How loud a clip is over time: its volume or volume envelope times linear
// fades at its ends, and how the meters and faders show a gain. The preview's
// mix and the export request read the same arithmetic.

import type { TimelineClip, TimelineTrack } from "../../project/types";
import { source_time_at, timeline_time_at } from "../../project/ramp_math";

export const MAX_GAIN = 1.5;

const clamp_gain = (v: number) => Math.min(MAX_GAIN, Math.max(0, Number.isFinite(v) ? v : 0));

export interface LocalKey {
  /** Seconds from the clip's start on the timeline. */
  t: number;
  v: number;
}

/** The envelope's keys in clip-local timeline time (keys are stored in source time). */
export function volume_keys_local(clip: TimelineClip): LocalKey[] {
  return (clip.volumeKeys ?? [])
    .map((k) => ({ t: timeline_time_at(clip, k.t) - clip.start, v: clamp_gain(k.v) }))
    .sort((a, b) => a.t - b.t);
}

export function volume_at(clip: TimelineClip, t: number): number {
  const keys = volume_keys_local(clip);
  if (keys.length === 0) return clamp_gain(clip.volume ?? 1);
  if (t <= keys[0].t) return keys[0].v;
  const last = keys[keys.length - 1];
  if (t >= last.t) return last.v;
  for (let i = 1; i < keys.length; i++) {
    const a = keys[i - 1];
    const b = keys[i];
    if (t <= b.t) return a.v + ((b.v - a.v) * (t - a.t)) / Math.max(1e-9, b.t - a.t);
  }
  return last.v;
}

export function fade_gain(clip: TimelineClip, t: number): number {
  const length = clip.end - clip.start;
  const f = Math.min(length, clip.fadeIn ?? 0);
  const g = Math.min(length, clip.fadeOut ?? 0);
  let gain = 1;
  if (f > 0.01 && t < f) gain *= Math.max(0, t / f);
  if (g > 0.01 && length - t < g) gain *= Math.max(0, (length - t) / g);
  return gain;
}

/** The clip's gain at a timeline time. */
export function clip_gain_at(clip: TimelineClip, time: number): number {
  const t = time - clip.start;
  return volume_at(clip, t) * fade_gain(clip, t);
}

/** A key placed at a clip-local time, stored in source time so it stays on the material. */
export function volume_key(clip: TimelineClip, t: number, v: number): { t: number; v: number } {
  return { t: source_time_at(clip, clip.start + Math.max(0, t)), v: clamp_gain(v) };
}

/** How far a meter fills for a peak 0..1: a 60 dB scale. */
export function meter_fill(peak: number): number {
  if (!(peak > 0.001)) return 0;
  return Math.min(1, Math.max(0, 1 + (20 * Math.log10(peak)) / 60));
}

export function meter_reading(peak: number): string {
  return peak > 0.001 ? `${Math.round(20 * Math.log10(peak))} dB` : "silent";
}

export function gain_text(g: number): string {
  if (!(g > 0.001)) return "Off";
  const db = (20 * Math.log10(g)).toFixed(1);
  return `${g >= 1 ? "+" : ""}${db} dB`;
}

/** The level at the playhead: the loudest peak within ±0.1 s, times the clip's gain there. */
export function meter_peak(
  clip: TimelineClip,
  time: number,
  wave: { peaks: readonly number[]; peaksPerSec: number },
  extra_gain = 1,
): number {
  if (!(wave.peaksPerSec > 0) || time < clip.start || time >= clip.end) return 0;
  const source = source_time_at(clip, time);
  const a = Math.floor(source * wave.peaksPerSec);
  const reach = Math.max(1, Math.round(0.1 * wave.peaksPerSec));
  let peak = 0;
  for (let i = Math.max(0, a - reach); i <= a + reach && i < wave.peaks.length; i++) peak = Math.max(peak, wave.peaks[i]);
  return peak * clip_gain_at(clip, time) * extra_gain;
}

/** Whether a sound track is heard: not muted, and soloed when any sound track is. */
export function track_heard(track: TimelineTrack, tracks: readonly TimelineTrack[]): boolean {
  if (track.muted) return false;
  const any_solo = tracks.some((t) => (t.kind === "audio" || t.kind === "music") && t.solo);
  return !any_solo || Boolean(track.solo);
}

/** The verdict of a loudness check against a target. */
export function loudness_text(lufs: number | null, target: number): string {
  if (lufs === null) return "We didn't hear any sound.";
  const verdict =
    lufs < target - 2
      ? "Quieter than most videos: export brings it up."
      : lufs > target + 2
        ? "Louder than most videos: export brings it down."
        : "Right where it should be.";
  return `Your mix is ${lufs.toFixed(1)} LUFS. ${verdict}`;
}

/** A fade handle's new length from the pointer's distance in seconds, limited by the other fade. */
export function fade_length(distance: number, length: number, other: number): number {
  return Math.min(Math.max(0, length - other), Math.max(0, Math.round(distance * 10) / 10));
}
