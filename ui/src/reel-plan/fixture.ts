// Small builders for the reel plan's tests.

import type { Moment, MomentFinder, MomentOptions, TimedWord } from "../editor/smart/moments";

let counter = 0;
export const test_ids = (prefix: string) => `${prefix}${++counter}`;

export function moment(start: number, end: number, hookScore = 50, title = "A title"): Moment {
  return { id: test_ids("mo"), title, start, end, hookScore, reasons: [], sentences: [] };
}

/**
 * A moment finder that hands every word and peak so far to `find` on each
 * call, the way a plain `find_moments` is called: peaks (when any came) by
 * position, a gap read as 0.
 */
export function scripted_finder(
  find: (words: TimedWord[], options: MomentOptions) => Moment[],
): Pick<MomentFinder, "add_words" | "set_peaks" | "find"> {
  const words: TimedWord[] = [];
  const peaks: number[] = [];
  return {
    add_words: (more) => void words.push(...more),
    set_peaks: (from, values) => Array.from(values).forEach((v, i) => (peaks[from + i] = v)),
    find: (options = {}) => find(words, peaks.length ? { ...options, peaks: Array.from(peaks, (v) => v ?? 0) } : options),
  };
}
