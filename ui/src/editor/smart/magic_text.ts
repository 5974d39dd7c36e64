// The Magic panel's wording: counts and lengths in its messages.

import { count_text } from "../../app/format";

export { count_text };

/** Rounded seconds below a minute, else whole minutes and the rounded remaining seconds. */
export function length_text(seconds: number): string {
  if (seconds < 60) return `${Math.round(seconds)} s`;
  const minutes = Math.floor(seconds / 60);
  return `${minutes} min ${Math.round(seconds - minutes * 60)} s`;
}

export function pauses_found_text(count: number, total: number, tight: boolean): string {
  if (count === 0) return tight ? "No pauses to remove. Your reel is already tight." : "No long pauses found. Try Tight in More settings.";
  return `We found ${count_text(count, "pause")} (${length_text(total)}).`;
}

/** The overall progress of finding pauses clip after clip. */
export function overall_percent(index: number, percent: number, clips: number): number {
  return clips > 0 ? (index * 100 + percent) / clips : 0;
}
