// Timed words → sentences → ranked reel candidates. Everything here is pure:
// callers run `find_moments` again whenever more words arrive, so nothing is
// cached between calls.

import { normalize_project } from "../../project/document";
import { make_id } from "../../project/ids";
import type { MediaInfo, ProjectDocument, TimelineClip, TimelineTrack } from "../../project/types";

export interface TimedWord {
  text: string;
  start: number;
  end: number;
  speaker?: string;
  [key: string]: unknown;
}

export interface Sentence {
  text: string;
  start: number;
  end: number;
  words: TimedWord[];
  speaker?: string;
  complete: boolean;
}

export interface Moment {
  id: string;
  title: string;
  start: number;
  end: number;
  hookScore: number;
  reasons: string[];
  sentences: Sentence[];
}

export interface FaceSpan {
  start: number;
  end: number;
  share: number;
}

export interface MomentOptions {
  minSec?: number;
  maxSec?: number;
  count?: number;
  targetSec?: number;
  durationSec?: number;
  peaks?: readonly number[];
  shots?: readonly number[];
  faces?: readonly FaceSpan[];
}

const NOT_WORD = /[^\p{L}\p{M}\p{N}]/gu;

/** Lower case with everything but letters, combining marks and digits removed. */
export function word_key(text: string): string {
  return text.toLowerCase().replace(NOT_WORD, "");
}

export const STRONG_WORDS: ReadonlySet<string> = new Set([
  "secret", "mistake", "never", "always", "nobody", "everyone", "truth", "why", "how", "what", "stop", "best",
  "worst", "biggest", "only", "first", "last", "money", "crore", "lakh", "free", "you", "your", "imagine",
  "honestly", "actually", "story", "changed", "quit", "failed", "learned", "kyun", "kaise", "kya", "sach",
  "galti", "kabhi", "sabse", "paisa", "zindagi", "dhyan", "क्यों", "कैसे", "क्या", "सच", "गलती", "कभी", "सबसे",
  "पैसा", "ज़िंदगी", "राज़",
].map((w) => word_key(w)));

export const FILLER_WORDS: ReadonlySet<string> = new Set(
  ["um", "uh", "erm", "hmm", "like", "basically", "matlab", "haan", "acha", "toh", "यानी", "मतलब"].map((w) => word_key(w)),
);

const CONNECTIVES: ReadonlySet<string> = new Set(["and", "but", "so", "because", "which", "or", "then", "also", "aur", "lekin", "toh"]);

// A sentence ends with . ! ? or the danda, optionally followed by one closing quote or bracket.
const SENTENCE_END = /[.!?।]["')\]]?$/u;

export function ends_sentence(text: string): boolean {
  return SENTENCE_END.test(text.trim());
}

function sentence_of(words: TimedWord[]): Sentence {
  const text = words
    .map((w) => w.text.trim())
    .join(" ")
    .replace(/\s+(?=[,.!?।])/gu, "");
  const out: Sentence = {
    text,
    start: words[0].start,
    end: words[words.length - 1].end,
    words,
    complete: ends_sentence(words[words.length - 1].text),
  };
  if (words[0].speaker !== undefined) out.speaker = words[0].speaker;
  return out;
}

export function group_sentences(words: readonly TimedWord[]): Sentence[] {
  const out: Sentence[] = [];
  let current: TimedWord[] = [];
  const close = () => {
    if (current.length) out.push(sentence_of(current));
    current = [];
  };
  let previous: TimedWord | undefined;
  for (const word of words) {
    if (previous) {
      const speakers_differ = previous.speaker !== undefined && word.speaker !== undefined && previous.speaker !== word.speaker;
      if (word.start - previous.end > 0.7 || speakers_differ) close();
    }
    current.push(word);
    if (ends_sentence(word.text) || current.length > 40) close();
    previous = word;
  }
  close();
  return out;
}

export interface HookScore {
  score: number;
  reasons: string[];
}

function strong_count(words: readonly TimedWord[]): number {
  let n = 0;
  for (const w of words) if (STRONG_WORDS.has(word_key(w.text))) n++;
  return n;
}

function hook_from_count(text: string, word_count: number, strong: number): HookScore {
  let score = 0;
  const reasons: string[] = [];
  if (text.trim().endsWith("?")) {
    score += 18;
    reasons.push("Opens with a question");
  }
  if (/\d/u.test(text)) {
    score += 10;
    reasons.push("Has a number");
  }
  if (strong > 0) {
    score += Math.min(24, 8 * strong);
    reasons.push("Strong opening words");
  }
  if (word_count >= 5 && word_count <= 18) score += 8;
  if (text.includes("!")) score += 6;
  return { score, reasons };
}

export function hook_score(text: string, words: readonly TimedWord[]): HookScore {
  return hook_from_count(text, words.length, strong_count(words));
}

export function talk_pace(sentences: readonly Sentence[]): number {
  if (sentences.length === 0) return 0;
  const span = sentences[sentences.length - 1].end - sentences[0].start;
  if (!(span > 0)) return 0;
  let n = 0;
  for (const s of sentences) n += s.words.length;
  return n / span;
}

export function filler_share(sentences: readonly Sentence[]): number {
  let all = 0;
  let fillers = 0;
  for (const s of sentences)
    for (const w of s.words) {
      all++;
      if (FILLER_WORDS.has(word_key(w.text))) fillers++;
    }
  return all ? fillers / all : 0;
}

export function audio_energy(peaks: readonly number[] | undefined, durationSec: number | undefined, from: number, to: number): number {
  if (!peaks || peaks.length === 0 || !durationSec || !(durationSec > 0)) return 0;
  const rate = peaks.length / durationSec;
  const first = Math.max(0, Math.floor(from * rate));
  const end = Math.min(peaks.length, Math.ceil(to * rate));
  if (end <= first) return 0;
  let sum = 0;
  let max = -Infinity;
  for (let i = first; i < end; i++) {
    sum += peaks[i];
    if (peaks[i] > max) max = peaks[i];
  }
  return Math.min(1, 0.6 * (sum / (end - first)) + 0.4 * max);
}

export function count_shot_changes(shots: readonly number[] | undefined, from: number, to: number): number {
  if (!shots) return 0;
  let n = 0;
  for (const t of shots) if (from + 0.5 < t && t < to - 0.5) n++;
  return n;
}

export function face_share_at(faces: readonly FaceSpan[] | undefined, from: number, to: number): number | undefined {
  if (!faces) return undefined;
  const need = (to - from) / 2;
  let best: FaceSpan | undefined;
  let best_overlap = -Infinity;
  for (const f of faces) {
    const overlap = Math.min(to, f.end) - Math.max(from, f.start);
    if (overlap >= need && overlap >= best_overlap) {
      best = f;
      best_overlap = overlap;
    }
  }
  return best?.share;
}

// ---- titles ------------------------------------------------------------------

const LEADING_JUNK = /^[^\p{L}\p{M}\p{N}]+/u;
const TRAILING_JUNK = /[^\p{L}\p{M}\p{N}'’]+$/u;

function title_words(sentence: Sentence): string[] {
  const out: string[] = [];
  let previous_key: string | undefined;
  for (const w of sentence.words) {
    const cleaned = w.text.trim().replace(LEADING_JUNK, "").replace(TRAILING_JUNK, "");
    const key = word_key(cleaned);
    const stutter = previous_key !== undefined && key === previous_key;
    previous_key = key;
    if (!cleaned || FILLER_WORDS.has(key) || stutter) continue;
    out.push(cleaned);
  }
  return out;
}

export function moment_title(sentences: readonly Sentence[]): string {
  if (sentences.length === 0) return "";
  let words: string[] | undefined;
  for (const s of sentences.slice(0, 3)) {
    const cleaned = title_words(s);
    if (cleaned.length >= 3) {
      words = cleaned;
      break;
    }
  }
  words ??= title_words(sentences[0]);
  if (words.length === 0) return "";
  const text = words.slice(0, 9).join(" ") + (words.length > 9 ? "…" : "");
  return text.charAt(0).toUpperCase() + text.slice(1);
}

// ---- finding moments -----------------------------------------------------------

interface Candidate {
  first: number;
  last: number;
  start: number;
  end: number;
  hookScore: number;
  reasons: string[];
}

/** Range sums and maxima of the peaks, so each window reads its energy in constant time. */
function energy_reader(peaks: readonly number[] | undefined, durationSec: number | undefined) {
  if (!peaks || peaks.length === 0 || !durationSec || !(durationSec > 0)) return () => 0;
  const n = peaks.length;
  const rate = n / durationSec;
  const sums = new Float64Array(n + 1);
  for (let i = 0; i < n; i++) sums[i + 1] = sums[i] + peaks[i];
  const levels: Float64Array[] = [Float64Array.from(peaks)];
  for (let width = 2; width <= n; width *= 2) {
    const below = levels[levels.length - 1];
    const half = width / 2;
    const level = new Float64Array(n - width + 1);
    for (let i = 0; i < level.length; i++) level[i] = Math.max(below[i], below[i + half]);
    levels.push(level);
  }
  return (from: number, to: number) => {
    const first = Math.max(0, Math.floor(from * rate));
    const end = Math.min(n, Math.ceil(to * rate));
    if (end <= first) return 0;
    const k = Math.floor(Math.log2(end - first));
    const max = Math.max(levels[k][first], levels[k][end - (1 << k)]);
    return Math.min(1, 0.6 * ((sums[end] - sums[first]) / (end - first)) + 0.4 * max);
  };
}

function count_between(sorted: readonly number[], from: number, to: number): number {
  // first index with value > from, first index with value >= to
  const upper = (x: number, strict: boolean) => {
    let lo = 0;
    let hi = sorted.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (strict ? sorted[mid] <= x : sorted[mid] < x) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  return Math.max(0, upper(to, false) - upper(from, true));
}

export function find_moments(words: readonly TimedWord[], options: MomentOptions = {}): Moment[] {
  const minSec = options.minSec ?? 15;
  const maxSec = options.maxSec ?? 60;
  const count = options.count ?? 6;
  const targetSec = options.targetSec ?? 32;
  const { durationSec, shots, faces } = options;
  const sentences = group_sentences(words);
  const n = sentences.length;
  if (n === 0) return [];

  // Per-sentence facts summed once, so a window's pace and filler share cost nothing.
  const word_sums = new Float64Array(n + 1);
  const filler_sums = new Float64Array(n + 1);
  sentences.forEach((s, i) => {
    let fillers = 0;
    for (const w of s.words) if (FILLER_WORDS.has(word_key(w.text))) fillers++;
    word_sums[i + 1] = word_sums[i] + s.words.length;
    filler_sums[i + 1] = filler_sums[i] + fillers;
  });
  const energy = energy_reader(options.peaks, durationSec);
  const sorted_shots = shots && shots.length ? [...shots].sort((a, b) => a - b) : undefined;

  const candidates: Candidate[] = [];
  for (let e = 0; e < n; e++) {
    const first = sentences[e];
    const previous = e > 0 ? sentences[e - 1] : undefined;
    // The opening: words of the window that start within 3 s of its first sentence.
    const limit = first.start + 3;
    const opening: { sentence: number; strong: boolean }[] = [];
    for (let s = e; s < n && sentences[s].start < limit; s++)
      for (const w of sentences[s].words) if (w.start < limit) opening.push({ sentence: s, strong: STRONG_WORDS.has(word_key(w.text)) });
    const clean_start = !previous || previous.complete;
    const first_key = word_key(first.words[0].text);
    const first_words = first.words.length;
    let start = Math.max(0, first.start - 0.15);
    if (previous) start = Math.max(start, (previous.end + first.start) / 2);

    let t = e;
    while (t < n && sentences[t].end - first.start < minSec) t++;
    for (; t < n && sentences[t].end - first.start <= maxSec; t++) {
      const last = sentences[t];
      const next = t + 1 < n ? sentences[t + 1] : undefined;
      let end = last.end + 0.25;
      if (next) end = Math.min(end, (last.end + next.start) / 2);
      if (durationSec !== undefined) end = Math.min(end, durationSec);

      let opening_words = 0;
      let strong = 0;
      for (const o of opening)
        if (o.sentence <= t) {
          opening_words++;
          if (o.strong) strong++;
        }
      const hook = hook_from_count(first.text, opening_words, strong);
      let score = 30 + hook.score;
      const head = [...hook.reasons];
      const reasons: string[] = [];
      const clean_end = last.complete;
      if (!clean_start) score -= 20;
      if (!clean_end) score -= 20;
      if (CONNECTIVES.has(first_key)) score -= 10;
      if (first_words >= 3 && first_words <= 12) {
        score += 6;
        reasons.push("Short, punchy opening");
      }
      const span = last.end - first.start;
      const pace = span > 0 ? (word_sums[t + 1] - word_sums[e]) / span : 0;
      if (pace > 2.2) {
        score += Math.min(12, (pace - 2.2) * 10);
        reasons.push("Fast, lively talk");
      }
      const level = energy(start, end);
      if (level > 0.45) {
        score += Math.round((level - 0.45) * 30);
        reasons.push("High energy");
      }
      if (clean_start && clean_end) {
        score += 8;
        reasons.push("Complete thought");
      }
      const all = word_sums[t + 1] - word_sums[e];
      score -= Math.round((all ? (filler_sums[t + 1] - filler_sums[e]) / all : 0) * 80);
      score -= Math.round(Math.abs(end - start - targetSec) / (targetSec / 8));
      if (sorted_shots) {
        const changes = count_between(sorted_shots, start + 0.5, end - 0.5);
        if (changes > 0) score -= Math.min(15, 6 * changes);
        else reasons.push("One continuous shot");
      }
      const share = face_share_at(faces, start, end);
      if (share !== undefined) {
        score += Math.round((share - 0.5) * 20);
        if (share >= 0.75) head.push("Face on screen");
      }
      const speakers = new Set<string>();
      for (let s = e; s <= t; s++) if (sentences[s].speaker) speakers.add(sentences[s].speaker as string);
      if (speakers.size === 2) {
        score += 4;
        reasons.push("Back-and-forth between two speakers");
      }
      candidates.push({
        first: e,
        last: t,
        start,
        end,
        hookScore: Math.min(99, Math.max(1, Math.round(score))),
        reasons: [...new Set([...head, ...reasons])].slice(0, 3),
      });
    }
  }

  candidates.sort((a, b) => b.hookScore - a.hookScore);
  const kept: Candidate[] = [];
  for (const c of candidates) {
    if (kept.length >= count) break;
    if (kept.some((k) => c.start < k.end + 1 && c.end > k.start - 1)) continue;
    kept.push(c);
  }
  // Titles and ids only for the kept ones: they do not affect the ranking.
  return kept.map((c) => {
    const window = sentences.slice(c.first, c.last + 1);
    return {
      id: make_id("mo"),
      title: moment_title(window),
      start: c.start,
      end: c.end,
      hookScore: c.hookScore,
      reasons: c.reasons,
      sentences: window,
    };
  });
}

// ---- captions and projects ------------------------------------------------------

export function moment_captions(moment: Pick<Moment, "start" | "sentences">, offset = 0, perClip = 4): TimelineClip[] {
  const out: TimelineClip[] = [];
  const size = Math.max(1, Math.floor(perClip));
  for (const sentence of moment.sentences) {
    for (let i = 0; i < sentence.words.length; i += size) {
      const group = sentence.words.slice(i, i + size);
      const text = group.map((w) => w.text.trim()).join(" ");
      const shift = offset - moment.start;
      const raw_start = group[0].start + shift;
      out.push({
        id: make_id("c"),
        label: sentence.speaker ? `${sentence.speaker}: ${text}` : text,
        text,
        start: Math.max(0, raw_start),
        end: Math.max(raw_start + 0.2, group[group.length - 1].end + shift),
        words: group.map((w) => ({ text: w.text.trim(), start: w.start + shift, end: w.end + shift })),
      });
    }
  }
  return out;
}

export function moment_project(media: MediaInfo, moment: Moment, index: number, total: number): ProjectDocument {
  const length = moment.end - moment.start;
  const name = (media.fileName ?? media.path.split(/[\\/]/).pop() ?? "").replace(/\.[^.]*$/, "");
  const link = media.hasAudio ? make_id("l") : undefined;
  const video: TimelineClip = { id: make_id("v"), label: name, start: 0, end: length, inPoint: moment.start, source: media };
  if (link) video.linkId = link;
  const sound: TimelineClip[] = link
    ? [{ id: make_id("a"), label: `${name} · sound`, start: 0, end: length, inPoint: moment.start, source: media, linkId: link, volume: 1 }]
    : [];
  const title: TimelineClip = {
    id: make_id("t"),
    label: moment.title,
    text: moment.title,
    start: 0,
    end: Math.min(length, 3.5),
    style: { preset: "boxed", y: 0.18, size: 0.042, color: "#0B0B0F", align: "center" },
  };
  const tracks: TimelineTrack[] = [
    { kind: "video", label: "Video", clips: [video] },
    { kind: "audio", label: "Sound", clips: sound },
    { kind: "text", label: "Text", clips: [title] },
    { kind: "captions", label: "Captions", clips: moment_captions(moment) },
  ];
  return normalize_project({
    name: moment.title,
    subtitle: `Reel ${index + 1} of ${total}`,
    aspect: "9:16",
    tracks,
  } as unknown as ProjectDocument);
}
