// Filler words, stutters and false starts found in the caption words, and
// their removal through the range cut.

import type { ProjectDocument, Word } from "../../project/types";
import { cut_ranges, type TimeRange } from "./cuts";

export type FillerLanguage = "en" | "hi";

export interface FillerKind {
  id: string;
  label: string;
  lang?: FillerLanguage;
  phrases: readonly string[];
  contextual?: boolean;
  optIn?: boolean;
}

export const FILLER_KINDS: readonly FillerKind[] = [
  { id: "um", label: "Um / hmm", lang: "en", phrases: ["um", "umm", "ummm", "hmm", "hm", "mm", "mmm"] },
  { id: "uh", label: "Uh / er", lang: "en", phrases: ["uh", "uhh", "uhm", "er", "erm", "ah", "ahh"] },
  { id: "like", label: "Like", lang: "en", phrases: ["like"], contextual: true },
  { id: "you-know", label: "You know", lang: "en", phrases: ["you know"] },
  { id: "i-mean", label: "I mean", lang: "en", phrases: ["i mean"] },
  { id: "basically", label: "Basically", lang: "en", phrases: ["basically"] },
  { id: "actually", label: "Actually", lang: "en", phrases: ["actually"], optIn: true },
  { id: "literally", label: "Literally", lang: "en", phrases: ["literally"], optIn: true },
  { id: "kind-of", label: "Kind of / sort of", lang: "en", phrases: ["kind of", "sort of", "kinda"], optIn: true },
  { id: "aa", label: "Aa / hmm", lang: "hi", phrases: ["aa", "aaa", "हम्म", "अ", "आ"] },
  { id: "matlab", label: "Matlab", lang: "hi", phrases: ["matlab", "मतलब"] },
  { id: "haan", label: "Haan", lang: "hi", phrases: ["haan", "haa", "हाँ", "हां"], contextual: true },
  { id: "yaani", label: "Yaani", lang: "hi", phrases: ["yaani", "yani", "यानी"] },
  { id: "aisa-hai", label: "Aisa hai ki", lang: "hi", phrases: ["aisa hai ki", "ऐसा है कि"], optIn: true },
  { id: "toh", label: "Toh", lang: "hi", phrases: ["toh", "तो"], optIn: true, contextual: true },
  { id: "acha", label: "Acha", lang: "hi", phrases: ["acha", "accha", "achha", "अच्छा"], optIn: true },
  { id: "repeat", label: "Repeated words", phrases: [] },
  { id: "false-start", label: "False starts", phrases: [] },
];

const LIKE_EXCEPTIONS: ReadonlySet<string> = new Set([
  "i", "you", "we", "they", "he", "she", "it", "would", "do", "does", "did", "don't", "didn't", "i'd", "you'd",
  "look", "looks", "looked", "feel", "feels", "felt", "seem", "seems", "sound", "sounds", "something", "anything",
  "nothing", "more", "less", "much", "just", "exactly", "most", "really",
]);

const SHORT_WORDS: ReadonlySet<string> = new Set([
  "i", "the", "a", "an", "we", "it", "and", "so", "but", "to", "that", "this", "my", "is", "main", "hum", "ki",
  "ke", "ka", "ko", "jo", "ye", "wo", "yeh", "woh", "toh",
]);

export interface FillerSettings {
  languages: readonly FillerLanguage[];
  enabled: readonly string[];
}

export interface FillerMatch {
  kind: string;
  from: number;
  to: number;
  text: string;
  start: number;
  end: number;
}

export interface CaptionWord extends Word {
  text: string;
}

const NOT_KEY = /[^\p{L}\p{M}\p{N}']/gu;

/** Lower case with everything but letters, combining marks, digits and the apostrophe removed. */
export function filler_key(text: string): string {
  return text.toLowerCase().replace(NOT_KEY, "");
}

export function default_filler_settings(languages: readonly FillerLanguage[]): FillerSettings {
  const enabled = FILLER_KINDS.filter((k) => k.lang && languages.includes(k.lang) && !k.optIn).map((k) => k.id);
  return { languages, enabled: [...enabled, "repeat", "false-start"] };
}

/** The panel's language choice. */
export function filler_languages(choice: "English" | "Hindi" | "Both"): FillerLanguage[] {
  return choice === "English" ? ["en"] : choice === "Hindi" ? ["hi"] : ["en", "hi"];
}

/** Every caption word of every caption clip, one per distinct start, in time order. */
export function transcript_words(project: ProjectDocument): CaptionWord[] {
  const by_start = new Map<number, CaptionWord>();
  for (const track of project.tracks) {
    if (track.kind !== "captions") continue;
    for (const clip of track.clips)
      for (const w of clip.words ?? []) if (!by_start.has(w.start)) by_start.set(w.start, { ...w, text: String(w.text ?? "") });
  }
  return [...by_start.values()].sort((a, b) => a.start - b.start);
}

const ends_with_mark = (text: string) => text.length > 0 && ",.!?…".includes(text[text.length - 1]);
const DASH_END = /[-—–]$/u;

export function find_fillers(words: readonly CaptionWord[], settings: FillerSettings): FillerMatch[] {
  const enabled = new Set(settings.enabled);
  const phrases: { kind: FillerKind; keys: string[] }[] = [];
  for (const kind of FILLER_KINDS)
    if (kind.lang && settings.languages.includes(kind.lang) && enabled.has(kind.id))
      for (const p of kind.phrases) phrases.push({ kind, keys: p.split(" ").map(filler_key) });
  phrases.sort((a, b) => b.keys.length - a.keys.length);
  // The phrases that can start at a word, by that word's key, longest first.
  const by_first = new Map<string, typeof phrases>();
  for (const p of phrases) by_first.set(p.keys[0], [...(by_first.get(p.keys[0]) ?? []), p]);

  // Transcripts repeat their words, so each text's key is worked out once.
  const known = new Map<string, string>();
  const keys = words.map((w) => {
    let key = known.get(w.text);
    if (key === undefined) known.set(w.text, (key = filler_key(w.text)));
    return key;
  });
  const texts = words.map((w) => w.text.trim());
  const gap = (a: number, b: number) =>
    a < 0 || b < 0 || a >= words.length || b >= words.length ? Infinity : words[b].start - words[a].end;
  const at_pause = (a: number, b: number) =>
    gap(a - 1, a) > 0.25 || gap(b, b + 1) > 0.25 || ends_with_mark(a > 0 ? texts[a - 1] : ".") || ends_with_mark(texts[b]);
  const matches: FillerMatch[] = [];
  const record = (kind: string, from: number, to: number) =>
    matches.push({ kind, from, to, text: texts.slice(from, to + 1).join(" "), start: words[from].start, end: words[to].end });

  let i = 0;
  while (i < words.length) {
    const phrase = by_first.get(keys[i])?.find((p) => p.keys.every((k, j) => keys[i + j] === k));
    if (phrase) {
      const to = i + phrase.keys.length - 1;
      const after_exception = phrase.kind.id === "like" && i > 0 && LIKE_EXCEPTIONS.has(keys[i - 1]);
      if (!after_exception && (!phrase.kind.contextual || at_pause(i, to))) {
        record(phrase.kind.id, i, to);
        i = to + 1;
        continue;
      }
    }
    if (enabled.has("false-start") && DASH_END.test(texts[i]) && i < words.length - 1) {
      record("false-start", i, i);
    } else if (enabled.has("repeat") && keys[i]) {
      const g = gap(i, i + 1);
      if (keys[i + 1] === keys[i] && g < 0.8 && (SHORT_WORDS.has(keys[i]) || g > 0.15)) {
        record("repeat", i, i);
      } else if (i + 3 < words.length && keys[i] === keys[i + 2] && keys[i + 1] === keys[i + 3] && gap(i + 1, i + 2) < 0.8) {
        record("repeat", i, i + 1);
        i += 2;
        continue;
      }
    }
    i++;
  }
  return matches;
}

/** Matches per kind with every kind of the languages switched on. */
export function count_fillers(words: readonly CaptionWord[], languages: readonly FillerLanguage[]): Record<string, number> {
  const all = FILLER_KINDS.filter((k) => !k.lang || languages.includes(k.lang)).map((k) => k.id);
  const counts: Record<string, number> = {};
  for (const m of find_fillers(words, { languages, enabled: all })) counts[m.kind] = (counts[m.kind] ?? 0) + 1;
  return counts;
}

/** The time ranges that remove the matches, each with a little air taken from the gaps around it. */
export function filler_ranges(words: readonly CaptionWord[], settings: FillerSettings): TimeRange[] {
  const sorted = [...words].sort((a, b) => a.start - b.start);
  return find_fillers(sorted, settings).map((m) => {
    const before = m.from > 0 ? Math.max(0, Math.min(0.15, (sorted[m.from].start - sorted[m.from - 1].end) / 2)) : 0.15;
    const after = m.to < sorted.length - 1 ? Math.max(0, Math.min(0.15, (sorted[m.to + 1].start - sorted[m.to].end) / 2)) : 0.15;
    return { start: m.start - before, end: m.end + after };
  });
}

export function remove_fillers(project: ProjectDocument, words: readonly CaptionWord[], settings: FillerSettings): ProjectDocument {
  return cut_ranges(project, filler_ranges(words, settings));
}
