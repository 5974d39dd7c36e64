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

const ENDERS = ".!?।";
const CLOSERS = "\"')]";

/** Whether a word ends with . ! ? or the danda, optionally followed by one closing quote or bracket. */
export function ends_sentence(text: string): boolean {
  const t = text.trimEnd();
  let i = t.length - 1;
  if (i >= 0 && CLOSERS.includes(t[i])) i--;
  return i >= 0 && ENDERS.includes(t[i]);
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

// A two-hour transcript gives tens of thousands of windows, so a window is a
// few numbers: its reasons are bits, turned into texts only for the kept ones.
const REASONS = [
  "Opens with a question",
  "Has a number",
  "Strong opening words",
  "Face on screen",
  "Short, punchy opening",
  "Fast, lively talk",
  "High energy",
  "Complete thought",
  "One continuous shot",
  "Back-and-forth between two speakers",
] as const;
const [QUESTION, NUMBER, STRONG, FACE, SHORT, FAST, ENERGY, COMPLETE, ONE_SHOT, TWO_SPEAKERS] = REASONS.map((_, i) => 1 << i);

function reason_texts(mask: number): string[] {
  const out: string[] = [];
  for (let i = 0; i < REASONS.length && out.length < 3; i++) if (mask & (1 << i)) out.push(REASONS[i]);
  return out;
}

/**
 * Window energies in constant time: peak sums from running totals, maxima from
 * a table of the maxima of every run of 2^k peaks, up to the longest window.
 */
function energy_reader(peaks: readonly number[] | undefined, durationSec: number | undefined, longest: number) {
  if (!peaks || peaks.length === 0 || !durationSec || !(durationSec > 0)) return () => 0;
  const n = peaks.length;
  const rate = n / durationSec;
  const sums = new Float64Array(n + 1);
  for (let i = 0; i < n; i++) sums[i + 1] = sums[i] + peaks[i];
  const levels: Float64Array[] = [Float64Array.from(peaks)];
  const widest = Math.min(n, Math.ceil(longest * rate) + 2);
  for (let width = 2; width <= widest; width *= 2) {
    const below = levels[levels.length - 1];
    const half = width / 2;
    const level = new Float64Array(n - width + 1);
    for (let i = 0; i < level.length; i++) level[i] = below[i] > below[i + half] ? below[i] : below[i + half];
    levels.push(level);
  }
  return (from: number, to: number) => {
    const first = Math.max(0, Math.floor(from * rate));
    const end = Math.min(n, Math.ceil(to * rate));
    if (end <= first) return 0;
    const k = Math.min(levels.length - 1, 31 - Math.clz32(end - first));
    let max = -Infinity;
    // A window longer than the table covers is read in table-sized steps.
    const w = 1 << k;
    for (let i = first; i < end; i += w) max = Math.max(max, levels[k][Math.min(i, end - w)]);
    return Math.min(1, 0.6 * ((sums[end] - sums[first]) / (end - first)) + 0.4 * max);
  };
}

/** How many sorted values lie strictly between from and to. */
function count_between(sorted: Float64Array, from: number, to: number): number {
  const first_at = (x: number, above: boolean) => {
    let lo = 0;
    let hi = sorted.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (above ? sorted[mid] <= x : sorted[mid] < x) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  return Math.max(0, first_at(to, false) - first_at(from, true));
}

export function find_moments(words: readonly TimedWord[], options: MomentOptions = {}): Moment[] {
  const minSec = options.minSec ?? 15;
  const maxSec = options.maxSec ?? 60;
  const count = options.count ?? 6;
  const targetSec = options.targetSec ?? 32;
  const { durationSec, faces } = options;
  const sentences = group_sentences(words);
  const n = sentences.length;
  if (n === 0) return [];

  // Transcripts repeat their words, so each text's key is worked out once.
  const keys = new Map<string, string>();
  const key_of = (text: string) => {
    let key = keys.get(text);
    if (key === undefined) keys.set(text, (key = word_key(text)));
    return key;
  };
  // Per-sentence facts summed once, so a window's pace and filler share cost nothing.
  const word_sums = new Float64Array(n + 1);
  const filler_sums = new Float64Array(n + 1);
  // strong[word_sums[i] + j]: whether word j of sentence i is a strong word
  const strong_words = new Uint8Array(words.length);
  for (let i = 0; i < n; i++) {
    let fillers = 0;
    sentences[i].words.forEach((w, j) => {
      const key = key_of(w.text);
      if (FILLER_WORDS.has(key)) fillers++;
      if (STRONG_WORDS.has(key)) strong_words[word_sums[i] + j] = 1;
    });
    word_sums[i + 1] = word_sums[i] + sentences[i].words.length;
    filler_sums[i + 1] = filler_sums[i] + fillers;
  }
  const energy = energy_reader(options.peaks, durationSec, maxSec + 1);
  const shots = options.shots && options.shots.length ? Float64Array.from(options.shots).sort() : undefined;

  // Candidates as parallel columns, in the order they are made.
  const firsts: number[] = [];
  const lasts: number[] = [];
  const starts: number[] = [];
  const ends: number[] = [];
  const scores: number[] = [];
  const masks: number[] = [];
  // Opening words counted per sentence of the opening (the first 3 s of a window).
  const open_words: number[] = [];
  const open_strong: number[] = [];

  for (let e = 0; e < n; e++) {
    const first = sentences[e];
    const previous = e > 0 ? sentences[e - 1] : undefined;
    const limit = first.start + 3;
    open_words.length = 0;
    open_strong.length = 0;
    let words_so_far = 0;
    let strong_so_far = 0;
    for (let s = e; s < n && sentences[s].start < limit; s++) {
      sentences[s].words.forEach((w, j) => {
        if (w.start < limit) {
          words_so_far++;
          strong_so_far += strong_words[word_sums[s] + j];
        }
      });
      open_words.push(words_so_far);
      open_strong.push(strong_so_far);
    }
    const text = first.text;
    const text_score = (text.trim().endsWith("?") ? 18 : 0) + (/\d/u.test(text) ? 10 : 0) + (text.includes("!") ? 6 : 0);
    const text_mask = (text.trim().endsWith("?") ? QUESTION : 0) | (/\d/u.test(text) ? NUMBER : 0);
    const clean_start = !previous || previous.complete;
    const first_words = first.words.length;
    // What the window's first sentence alone decides.
    let fixed = 30 + text_score;
    let fixed_mask = text_mask;
    if (!clean_start) fixed -= 20;
    if (CONNECTIVES.has(key_of(first.words[0].text))) fixed -= 10;
    if (first_words >= 3 && first_words <= 12) {
      fixed += 6;
      fixed_mask |= SHORT;
    }
    let start = Math.max(0, first.start - 0.15);
    if (previous) start = Math.max(start, (previous.end + first.start) / 2);

    const speakers = new Set<string>();
    let t = e;
    for (; t < n && sentences[t].end - first.start < minSec; t++) if (sentences[t].speaker) speakers.add(sentences[t].speaker as string);
    for (; t < n && sentences[t].end - first.start <= maxSec; t++) {
      const last = sentences[t];
      if (last.speaker) speakers.add(last.speaker);
      const next = t + 1 < n ? sentences[t + 1] : undefined;
      let end = last.end + 0.25;
      if (next) end = Math.min(end, (last.end + next.start) / 2);
      if (durationSec !== undefined) end = Math.min(end, durationSec);

      const opened = open_words.length ? Math.min(t - e, open_words.length - 1) : -1;
      const opening_words = opened >= 0 ? open_words[opened] : 0;
      const strong = opened >= 0 ? open_strong[opened] : 0;
      let score = fixed;
      let mask = fixed_mask;
      if (strong > 0) {
        score += Math.min(24, 8 * strong);
        mask |= STRONG;
      }
      if (opening_words >= 5 && opening_words <= 18) score += 8;
      const clean_end = last.complete;
      if (!clean_end) score -= 20;
      const span = last.end - first.start;
      const all = word_sums[t + 1] - word_sums[e];
      const pace = span > 0 ? all / span : 0;
      if (pace > 2.2) {
        score += Math.min(12, (pace - 2.2) * 10);
        mask |= FAST;
      }
      const level = energy(start, end);
      if (level > 0.45) {
        score += Math.round((level - 0.45) * 30);
        mask |= ENERGY;
      }
      if (clean_start && clean_end) {
        score += 8;
        mask |= COMPLETE;
      }
      score -= Math.round((all ? (filler_sums[t + 1] - filler_sums[e]) / all : 0) * 80);
      score -= Math.round(Math.abs(end - start - targetSec) / (targetSec / 8));
      if (shots) {
        const changes = count_between(shots, start + 0.5, end - 0.5);
        if (changes > 0) score -= Math.min(15, 6 * changes);
        else mask |= ONE_SHOT;
      }
      const share = face_share_at(faces, start, end);
      if (share !== undefined) {
        score += Math.round((share - 0.5) * 20);
        if (share >= 0.75) mask |= FACE;
      }
      if (speakers.size === 2) {
        score += 4;
        mask |= TWO_SPEAKERS;
      }
      firsts.push(e);
      lasts.push(t);
      starts.push(start);
      ends.push(end);
      scores.push(Math.min(99, Math.max(1, Math.round(score))));
      masks.push(mask);
    }
  }

  // Scores are whole numbers 1..99: buckets give the stable best-first order directly.
  const buckets: number[][] = Array.from({ length: 100 }, () => []);
  scores.forEach((score, i) => buckets[score].push(i));
  const kept: number[] = [];
  for (let score = 99; score >= 1 && kept.length < count; score--) {
    for (const i of buckets[score]) {
      if (kept.length >= count) break;
      if (kept.some((k) => starts[i] < ends[k] + 1 && ends[i] > starts[k] - 1)) continue;
      kept.push(i);
    }
  }
  // Titles and ids only for the kept ones: they do not affect the ranking.
  return kept.map((i) => {
    const window = sentences.slice(firsts[i], lasts[i] + 1);
    return {
      id: make_id("mo"),
      title: moment_title(window),
      start: starts[i],
      end: ends[i],
      hookScore: scores[i],
      reasons: reason_texts(masks[i]),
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
