// Which catalogue items a list shows, and how their details read.

import type { LibraryItem } from "./catalog";

export type Tempo = "slow" | "medium" | "fast";

export const TEMPOS: { id: Tempo; tip: string; fits: (bpm: number) => boolean }[] = [
  { id: "slow", tip: "Under 95 BPM", fits: (bpm) => bpm < 95 },
  { id: "medium", tip: "95 to 125 BPM", fits: (bpm) => bpm >= 95 && bpm <= 125 },
  { id: "fast", tip: "Over 125 BPM", fits: (bpm) => bpm > 125 },
];

export interface LibraryFilter {
  kind: "music" | "sfx";
  q: string;
  mood: string | null;
  tempo: Tempo | null;
  /** The "short" chip: under a minute for music, 2 s for sound effects. */
  maxSeconds: number | null;
}

export const short_limit = (kind: "music" | "sfx") => (kind === "music" ? 60 : 2);

export function filter_library(items: readonly LibraryItem[], f: LibraryFilter): LibraryItem[] {
  const q = f.q.trim().toLowerCase();
  const tempo = f.tempo ? TEMPOS.find((t) => t.id === f.tempo) : undefined;
  return items.filter((i) => {
    if (i.kind !== f.kind) return false;
    if (f.mood && i.mood !== f.mood) return false;
    if (q && ![i.title, i.mood, i.genre ?? "", i.author].some((s) => s.toLowerCase().includes(q))) return false;
    if (f.maxSeconds !== null && i.duration > f.maxSeconds) return false;
    if (f.kind === "music" && tempo && !(i.bpm && tempo.fits(i.bpm))) return false;
    return true;
  });
}

/** The distinct moods of one kind, in order of first appearance. */
export function moods_of(items: readonly LibraryItem[], kind: "music" | "sfx"): string[] {
  return [...new Set(items.filter((i) => i.kind === kind).map((i) => i.mood))];
}

export const mood_label = (mood: string) => (mood === "ui" ? "UI" : mood.charAt(0).toUpperCase() + mood.slice(1));

/** 4.0s below ten seconds, 1:05 from ten seconds on. */
export function duration_text(seconds: number): string {
  if (seconds < 10) return `${seconds.toFixed(1)}s`;
  const whole = Math.round(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

export function item_details(i: LibraryItem): string {
  return [i.mood, i.genre, i.bpm ? `${i.bpm} BPM` : undefined, duration_text(i.duration)].filter(Boolean).join(" · ");
}
