// One-tap mix presets and the ducking switch.

import type { ProjectDocument } from "../project/types";

export interface MixPreset {
  id: "louder" | "balanced" | "under";
  label: string;
  icon: string;
  voice: number;
  music: number;
}

export const MIX_PRESETS: readonly MixPreset[] = [
  { id: "louder", label: "Louder", icon: "volume", voice: 1, music: 0.6 },
  { id: "balanced", label: "Balanced", icon: "headphones", voice: 0.9, music: 0.35 },
  { id: "under", label: "Music under voice", icon: "voiceover", voice: 1, music: 0.15 },
];

export const DUCK_AMOUNT = 12;

/** Music clips take the music level; clips with sound on video and audio tracks take the voice level. */
export function apply_mix_preset(doc: ProjectDocument, preset: MixPreset): ProjectDocument {
  const tracks = doc.tracks.map((t) => {
    if (t.kind === "music") return { ...t, clips: t.clips.map((c) => ({ ...c, volume: preset.music })) };
    if (t.kind === "video" || t.kind === "audio")
      return { ...t, clips: t.clips.map((c) => (c.source?.hasAudio ? { ...c, volume: preset.voice } : c)) };
    return t;
  });
  return { ...doc, tracks, updatedAt: Date.now() };
}

/** Presets need something to mix: a clip on a track other than text and captions. */
export const can_mix = (doc: ProjectDocument) =>
  doc.tracks.some((t) => t.kind !== "text" && t.kind !== "captions" && t.clips.length > 0);

export function set_duck(doc: ProjectDocument, on: boolean): ProjectDocument {
  return { ...doc, duck: on ? DUCK_AMOUNT : 0, updatedAt: Date.now() };
}

export const is_ducking = (doc: ProjectDocument) => typeof doc.duck === "number" && doc.duck > 0;
