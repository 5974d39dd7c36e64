// Editing by text: the spoken words of the project as one list, and the time
// range that deleting a stretch of them cuts out of the timeline.

import type { ProjectDocument } from "../../project/types";
import { remove_range } from "../edits";

export interface TimedWord {
  text: string;
  start: number;
  end: number;
}

/** Every timed word of every clip, once per start time, in time order. */
export function timed_words(doc: ProjectDocument): TimedWord[] {
  const seen = new Set<number>();
  const out: TimedWord[] = [];
  for (const track of doc.tracks)
    for (const clip of track.clips)
      for (const w of clip.words ?? []) {
        if (seen.has(w.start)) continue;
        seen.add(w.start);
        out.push({ text: String(w.text ?? ""), start: w.start, end: w.end });
      }
  return out.sort((a, b) => a.start - b.start);
}

const PAD = 0.12;

/** Words c..l with a little air on each side: up to 0.12 s, never more than half the gap to a neighbour. */
export function cut_range(words: readonly TimedWord[], c: number, l: number): { from: number; to: number } {
  const [a, b] = c <= l ? [c, l] : [l, c];
  const lead = a > 0 ? Math.min(PAD, Math.max(0, words[a].start - words[a - 1].end) / 2) : PAD;
  const tail = b < words.length - 1 ? Math.min(PAD, Math.max(0, words[b + 1].start - words[b].end) / 2) : PAD;
  return { from: Math.max(0, words[a].start - lead), to: words[b].end + tail };
}

/** The project with words c..l cut out and the gap closed. */
export function cut_words(doc: ProjectDocument, words: readonly TimedWord[], c: number, l: number): ProjectDocument {
  const { from, to } = cut_range(words, c, l);
  return remove_range(doc, from, to, true);
}

