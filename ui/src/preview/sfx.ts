// Sound effects synthesised in the page (no audio files): each effect's
// samples are made once, mono at 48 kHz, and every play starts a new source.

import { first_track } from "../project/document";
import type { ProjectDocument, TimelineClip } from "../project/types";
import { audio_context } from "./gain";

export const SFX_RATE = 48000;
const TAU = 2 * Math.PI;
const noise = () => Math.random() * 2 - 1;

const TABLE: Record<string, { length: number; signal: (t: number) => number }> = {
  pop: { length: 0.15, signal: (t) => Math.sin(TAU * (900 - 2000 * t) * t) * Math.exp(-30 * t) * 0.8 },
  hit: {
    length: 0.9,
    signal: (t) =>
      (Math.sin(TAU * 50 * t + 6 * (1 - Math.exp(-25 * t))) * Math.exp(-5 * t) + 0.3 * noise() * Math.exp(-60 * t)) *
      0.9,
  },
  ding: {
    length: 1.4,
    signal: (t) => (Math.sin(TAU * 1320 * t) + 0.4 * Math.sin(TAU * 2640 * t)) * Math.exp(-4 * t) * 0.5,
  },
  riser: { length: 1.5, signal: (t) => Math.sin(TAU * (200 * t + 118.5185 * t ** 3)) * (t / 1.5) ** 2 * 0.6 },
  whoosh: { length: 0.7, signal: (t) => noise() * Math.sin((Math.PI * t) / 0.7) ** 2 * 0.7 },
};

export function sfx_length(name: string): number {
  return TABLE[name]?.length ?? 0.5;
}

/** The effect's samples, or none for a name outside the table. */
export function sfx_samples(name: string): Float32Array<ArrayBuffer> | undefined {
  const fx = TABLE[name];
  if (!fx) return undefined;
  const out = new Float32Array(Math.round(fx.length * SFX_RATE));
  for (let i = 0; i < out.length; i++) out[i] = fx.signal(i / SFX_RATE);
  return out;
}

const buffers = new Map<string, AudioBuffer>();

export function play_sfx(name: string, gain = 1, offset = 0): void {
  if (!TABLE[name]) return;
  const ctx = audio_context();
  if (!ctx) return;
  try {
    void ctx.resume().catch(() => undefined);
    let buffer = buffers.get(name);
    if (!buffer) {
      const samples = sfx_samples(name)!;
      buffer = ctx.createBuffer(1, samples.length, SFX_RATE);
      buffer.copyToChannel(samples, 0);
      buffers.set(name, buffer);
    }
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    const level = ctx.createGain();
    level.gain.value = gain;
    let head: AudioNode = source;
    if (name === "whoosh") {
      const low = ctx.createBiquadFilter();
      low.type = "lowpass";
      low.frequency.value = 2500;
      const high = ctx.createBiquadFilter();
      high.type = "highpass";
      high.frequency.value = 400;
      head = head.connect(low).connect(high);
    }
    head.connect(level).connect(ctx.destination);
    source.start(0, Math.max(0, offset));
  } catch {
    // no sound this time; the preview goes on
  }
}

/**
 * The effects whose start the playhead crossed from `previous` to `t`: only
 * during normal playback (forward by at most 0.5 s), never on a seek or a
 * backward move.
 */
export function sfx_crossings(doc: ProjectDocument, previous: number, t: number, playing: boolean): TimelineClip[] {
  if (!playing || !(t > previous) || t - previous > 0.5) return [];
  return (first_track(doc, "audio")?.clips ?? []).filter(
    (c) => typeof c.sfx === "string" && c.start > previous && c.start <= t,
  );
}
