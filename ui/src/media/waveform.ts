// Waveform peaks for the timeline and the mixer: fetched once per media file
// per run and shared by every view that draws the file.
import { useEffect, useState } from "react";
import { invoke_command } from "../app/bridge";

/** Peaks 0..1 (one per slice of `1 / peaksPerSec` seconds, from the file's start). */
export interface WaveformPeaks {
  peaks: number[];
  peaksPerSec: number;
}

interface WaveformAnswer {
  peaksPerSec: number;
  peaks: number[];
}

export interface WaveformMedia {
  path: string;
  durationSec?: number;
  hasAudio?: boolean;
}

const EMPTY: WaveformPeaks = { peaks: [], peaksPerSec: 0 };
const loads = new Map<string, Promise<WaveformPeaks>>();

// The rate the back end answers is the one its peaks are cut at; it differs
// from count ÷ probed duration whenever the sound is shorter or longer than
// the file's probed duration, so consumers place peaks by it.
export function load_waveform(media: WaveformMedia): Promise<WaveformPeaks> {
  const known = loads.get(media.path);
  if (known) return known;
  const duration = Number.isFinite(media.durationSec) ? (media.durationSec as number) : 0;
  const load = invoke_command<WaveformAnswer>("media_waveform", { path: media.path, durationSec: duration }).then(
    (answer) => ({ peaks: answer.peaks.map((p) => p / 255), peaksPerSec: answer.peaksPerSec }),
  );
  loads.set(media.path, load);
  // A failed load is forgotten so that the next call asks again.
  load.catch(() => {
    if (loads.get(media.path) === load) loads.delete(media.path);
  });
  return load;
}

/** The peak covering `seconds` of the file, or 0 outside the peaks. */
export function peak_at(wave: WaveformPeaks, seconds: number): number {
  if (!(wave.peaksPerSec > 0) || !(seconds >= 0)) return 0;
  return wave.peaks[Math.floor(seconds * wave.peaksPerSec)] ?? 0;
}

/**
 * The peaks of the media given now; empty while loading, without sound, after a
 * failure, or while the stored answer belongs to another file.
 */
export function use_waveform(media: WaveformMedia | null | undefined): WaveformPeaks {
  const [stored, setStored] = useState<{ path: string; wave: WaveformPeaks } | null>(null);
  const path = media?.hasAudio ? media.path : null;
  const duration = media?.durationSec;
  useEffect(() => {
    if (path === null) return;
    let live = true;
    load_waveform({ path, durationSec: duration, hasAudio: true }).then(
      (wave) => live && setStored({ path, wave }),
      () => live && setStored({ path, wave: EMPTY }),
    );
    return () => {
      live = false;
    };
  }, [path, duration]);
  return path !== null && stored?.path === path ? stored.wave : EMPTY;
}

/** Forgets every load (tests). */
export function reset_waveforms_for_tests(): void {
  loads.clear();
}
