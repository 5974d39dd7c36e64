// Timed words for the smart-edit tests: a text split at spaces, one word every
// `step` seconds from `start`, each `length` long.

import type { TimedWord } from "./moments";

export function spoken(text: string, start = 0, step = 0.5, length = 0.4, speaker?: string): TimedWord[] {
  return text
    .split(/\s+/u)
    .filter(Boolean)
    .map((w, i) => ({ text: w, start: start + i * step, end: start + i * step + length, ...(speaker ? { speaker } : {}) }));
}

/** The words given as [text, start, end] rows. */
export function timed(rows: readonly [string, number, number][]): TimedWord[] {
  return rows.map(([text, start, end]) => ({ text, start, end }));
}
