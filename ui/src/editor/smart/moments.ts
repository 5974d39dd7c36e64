// Timed words → sentences → ranked reel candidates. `find_moments` is pure;
// a `MomentFinder` answers the same for a transcript that only grows (a plan
// that listens chunk by chunk), keeping what earlier words settled.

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

/**
 * Groups words into sentences as they are appended. Every sentence but the
 * last is settled for good: a sentence closes on its own last word or on the
 * word after it, so later words can only grow the last one.
 */
class SentenceGrouper {
  readonly closed: Sentence[] = [];
  /** Words of the sentence still open. */
  open: TimedWord[] = [];
  private previous: TimedWord | undefined;

  add(words: readonly TimedWord[]): void {
    for (const word of words) {
      const previous = this.previous;
      if (previous) {
        const speakers_differ = previous.speaker !== undefined && word.speaker !== undefined && previous.speaker !== word.speaker;
        if (word.start - previous.end > 0.7 || speakers_differ) this.close();
      }
      this.open.push(word);
      if (ends_sentence(word.text) || this.open.length > 40) this.close();
      this.previous = word;
    }
  }

  private close(): void {
    if (this.open.length) this.closed.push(sentence_of(this.open));
    this.open = [];
  }
}

export function group_sentences(words: readonly TimedWord[]): Sentence[] {
  const grouper = new SentenceGrouper();
  grouper.add(words);
  return grouper.open.length ? [...grouper.closed, sentence_of(grouper.open)] : grouper.closed;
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

/** A copy of `values` with room for at least `size` entries (twice as many, so appends stay cheap). */
function grown(values: Float64Array<ArrayBuffer>, size: number): Float64Array<ArrayBuffer> {
  if (values.length >= size) return values;
  const out = new Float64Array(Math.max(size, 2 * values.length));
  out.set(values);
  return out;
}

/** Peaks per block of the energy tables; a power of two. */
const BLOCK = 32;

/**
 * Waveform peaks by position (a gap reads as silence) and the tables that
 * give a window's energy in constant time: running sums for the mean; for
 * the maximum, each peak's maximum to the start and to the end of its block
 * of 32, and the maxima of every run of 2^k whole blocks. Peaks written past
 * the end only extend the tables; a peak written earlier remakes them from
 * its block on.
 */
export class PeakTables {
  private values: Float64Array<ArrayBuffer> = new Float64Array(0);
  private count = 0;
  /** The tables are up to date for the peaks before this one. */
  private tabled = 0;
  private sums = new Float64Array(1);
  /** head[i]: the largest peak of i's block up to i; tail[i]: from i to the block's end. */
  private head = new Float64Array(0);
  private tail = new Float64Array(0);
  /** levels[k][j]: the largest peak of blocks j to j + 2^k - 1. */
  private readonly levels: Float64Array<ArrayBuffer>[] = [];

  set(from: number, values: ArrayLike<number>): void {
    if (values.length === 0) return;
    const end = from + values.length;
    this.values = grown(this.values, end);
    for (let i = 0; i < values.length; i++) this.values[from + i] = values[i];
    this.count = Math.max(this.count, end);
    this.tabled = Math.min(this.tabled, from);
  }

  private update(): void {
    const n = this.count;
    if (this.tabled >= n) return;
    const values = this.values;
    const sums = (this.sums = grown(this.sums, n + 1));
    for (let i = this.tabled; i < n; i++) sums[i + 1] = sums[i] + values[i];
    const head = (this.head = grown(this.head, n));
    const tail = (this.tail = grown(this.tail, n));
    const first_block = Math.floor(this.tabled / BLOCK);
    const blocks = Math.ceil(n / BLOCK);
    let level = (this.levels[0] = grown(this.levels[0] ?? new Float64Array(0), blocks));
    for (let b = first_block; b < blocks; b++) {
      const from = b * BLOCK;
      const to = Math.min(n, from + BLOCK);
      let max = -Infinity;
      for (let i = from; i < to; i++) head[i] = max = Math.max(max, values[i]);
      max = -Infinity;
      for (let i = to - 1; i >= from; i--) tail[i] = max = Math.max(max, values[i]);
      level[b] = max;
    }
    // A run that reaches a remade block is remade; a level new this time starts at 0.
    for (let k = 1; 1 << k <= blocks; k++) {
      const half = 1 << (k - 1);
      const size = blocks - 2 * half + 1;
      const below = level;
      level = this.levels[k] = grown(this.levels[k] ?? new Float64Array(0), size);
      for (let j = Math.max(0, first_block - 2 * half + 1); j < size; j++) level[j] = Math.max(below[j], below[j + half]);
    }
    this.tabled = n;
  }

  /** Energy of a source range, with the peaks spread evenly over `durationSec`. */
  reader(durationSec: number | undefined): (from: number, to: number) => number {
    const n = this.count;
    if (n === 0 || !durationSec || !(durationSec > 0)) return () => 0;
    this.update();
    const rate = n / durationSec;
    const { values, sums, head, tail, levels } = this;
    return (from: number, to: number) => {
      const first = Math.max(0, Math.floor(from * rate));
      const end = Math.min(n, Math.ceil(to * rate));
      if (end <= first) return 0;
      const last = end - 1;
      const a = Math.floor(first / BLOCK);
      const b = Math.floor(last / BLOCK);
      let max = -Infinity;
      if (a === b) {
        for (let i = first; i <= last; i++) max = Math.max(max, values[i]);
      } else {
        max = Math.max(tail[first], head[last]);
        if (a + 1 < b) {
          const k = 31 - Math.clz32(b - a - 1);
          max = Math.max(max, levels[k][a + 1], levels[k][b - (1 << k)]);
        }
      }
      return Math.min(1, 0.6 * ((sums[end] - sums[first]) / (end - first)) + 0.4 * max);
    };
  }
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

/** Candidate windows as parallel columns, grown as needed and reused from call to call. */
class WindowColumns {
  firsts = new Int32Array(0);
  /** Where the window's kept scoring is (see `SettledWindows`). */
  records = new Int32Array(0);
  starts = new Float64Array(0);
  ends = new Float64Array(0);
  /** The most the window can score; `scores` holds its score once worked out. */
  bounds = new Uint8Array(0);
  scores = new Uint8Array(0);
  masks = new Int32Array(0);

  /** Makes room for window `i`. */
  make(i: number): void {
    if (i < this.firsts.length) return;
    const size = Math.max(1024, 2 * i);
    const more = <T extends Int32Array | Float64Array | Uint8Array>(old: T, fresh: T): T => (fresh.set(old), fresh);
    this.firsts = more(this.firsts, new Int32Array(size));
    this.records = more(this.records, new Int32Array(size));
    this.bounds = more(this.bounds, new Uint8Array(size));
    this.starts = more(this.starts, new Float64Array(size));
    this.ends = more(this.ends, new Float64Array(size));
    this.scores = more(this.scores, new Uint8Array(size));
    this.masks = more(this.masks, new Int32Array(size));
  }
}

/**
 * What the sentences alone decide about each window (its last sentence, its
 * padded range before the source's end caps it, its points up to its pace,
 * the reasons known from them, whether it is a complete thought, its filler
 * points and whether two people speak), for the windows of the leading
 * opening sentences whose windows can no longer change. The points are kept
 * unrounded and the rest is added in the same order as a fresh window, so a
 * kept window scores exactly as a fresh one would.
 */
class SettledWindows {
  readonly columns = { t: [] as number[], start: [] as number[], end: [] as number[], score: [] as number[], mask: [] as number[], complete: [] as number[], fillers: [] as number[], pair: [] as number[] };
  /** How many opening sentences, from the first, have their windows kept. */
  starts = 0;
  /** at[e] to at[e + 1]: the kept windows that sentence e opens. */
  at: number[] = [0];
  private lengths = "";

  /** The kept windows for these shortest and longest spans; other spans start over. */
  for_lengths(minSec: number, maxSec: number): this {
    const lengths = `${minSec} ${maxSec}`;
    if (lengths !== this.lengths) {
      this.lengths = lengths;
      this.starts = 0;
      this.at = [0];
      this.drop_unsettled();
    }
    return this;
  }

  /** The next opening sentence's windows, which end at `to`, are settled. */
  keep(to: number): void {
    this.starts++;
    this.at.push(to);
  }

  /** Forgets the windows made for this call only. */
  drop_unsettled(): void {
    const size = this.at[this.starts];
    for (const column of Object.values(this.columns)) column.length = size;
  }
}

/**
 * The moment finder of a transcript that only grows: words and peaks are
 * added as they arrive, and `find` answers what `find_moments` answers for
 * everything added so far. The settled sentences, their word counts, what
 * the settled windows' sentences decide and the energy tables are kept
 * between calls; a call adds to each window only what the peaks and its own
 * options decide.
 */
export class MomentFinder {
  private readonly grouper = new SentenceGrouper();
  private readonly peaks = new PeakTables();
  /** Transcripts repeat their words, so each text's key is worked out once. */
  private readonly keys = new Map<string, string>();
  /** Per word, in the order added: 1 for a strong word, else 0; likewise for fillers. */
  private readonly strong: number[] = [];
  private readonly filler: number[] = [];
  /** Running word and filler counts over the settled sentences. */
  private readonly word_sums: number[] = [0];
  private readonly filler_sums: number[] = [0];
  /** Per settled sentence, the points and reasons it gives a window it opens, apart from how the sentence before it ended. */
  private readonly head_scores: number[] = [];
  private readonly head_masks: number[] = [];
  /** The candidate windows of a call, kept for the next so their room is made once. */
  private readonly columns = new WindowColumns();
  private readonly windows = new SettledWindows();
  /** The open last sentence as `find` last read it; undefined once more words came. */
  private last_open: Sentence | undefined;
  private shots_in: readonly number[] | undefined;
  private shots_sorted: Float64Array | undefined;

  add_words(words: readonly TimedWord[]): void {
    for (const w of words) {
      const key = this.key_of(w.text);
      this.strong.push(STRONG_WORDS.has(key) ? 1 : 0);
      this.filler.push(FILLER_WORDS.has(key) ? 1 : 0);
    }
    this.grouper.add(words);
    const closed = this.grouper.closed;
    for (let i = this.word_sums.length - 1; i < closed.length; i++) this.push_sums(this.word_sums, this.filler_sums, closed[i].words.length);
    for (let i = this.head_scores.length; i < closed.length; i++) this.push_head(this.head_scores, this.head_masks, closed[i]);
    this.last_open = undefined;
  }

  private push_head(scores: number[], masks: number[], sentence: Sentence): void {
    const text = sentence.text;
    const question = text.trim().endsWith("?");
    const number = /\d/u.test(text);
    const short = sentence.words.length >= 3 && sentence.words.length <= 12;
    scores.push(
      (question ? 18 : 0) + (number ? 10 : 0) + (text.includes("!") ? 6 : 0) - (CONNECTIVES.has(this.key_of(sentence.words[0].text)) ? 10 : 0) + (short ? 6 : 0),
    );
    masks.push((question ? QUESTION : 0) | (number ? NUMBER : 0) | (short ? SHORT : 0));
  }

  /** Peaks (0 to 1) from position `from` on; positions never given read as 0. */
  set_peaks(from: number, values: ArrayLike<number>): void {
    this.peaks.set(from, values);
  }

  private key_of(text: string): string {
    let key = this.keys.get(text);
    if (key === undefined) this.keys.set(text, (key = word_key(text)));
    return key;
  }

  private push_sums(word_sums: number[], filler_sums: number[], count: number): void {
    const at = word_sums[word_sums.length - 1];
    let fillers = 0;
    for (let j = 0; j < count; j++) fillers += this.filler[at + j];
    word_sums.push(at + count);
    filler_sums.push(filler_sums[filler_sums.length - 1] + fillers);
  }

  private sorted_shots(shots: readonly number[] | undefined): Float64Array | undefined {
    if (!shots || shots.length === 0) return undefined;
    if (shots !== this.shots_in) {
      this.shots_in = shots;
      this.shots_sorted = Float64Array.from(shots).sort();
    }
    return this.shots_sorted;
  }

  /** The moments of everything added so far; `options.peaks` is not read (see `set_peaks`). */
  find(options: Omit<MomentOptions, "peaks"> = {}): Moment[] {
    const minSec = options.minSec ?? 15;
    const maxSec = options.maxSec ?? 60;
    const count = options.count ?? 6;
    const targetSec = options.targetSec ?? 32;
    const { durationSec, faces } = options;
    // The open last sentence may still grow: it is read afresh, after the settled ones.
    let sentences = this.grouper.closed;
    let word_sums = this.word_sums;
    let filler_sums = this.filler_sums;
    let head_scores = this.head_scores;
    let head_masks = this.head_masks;
    const open = this.grouper.open;
    if (open.length) {
      this.last_open ??= sentence_of([...open]);
      sentences = [...sentences, this.last_open];
      word_sums = [...word_sums];
      filler_sums = [...filler_sums];
      this.push_sums(word_sums, filler_sums, open.length);
      head_scores = [...head_scores];
      head_masks = [...head_masks];
      this.push_head(head_scores, head_masks, this.last_open);
    }
    const n = sentences.length;
    if (n === 0) return [];
    // strong_words[word_sums[i] + j]: whether word j of sentence i is a strong word
    const strong_words = this.strong;
    const energy = this.peaks.reader(durationSec);
    const shots = this.sorted_shots(options.shots);
    // A window is scored in two steps: what its sentences alone decide (kept
    // for the windows of settled opening sentences, see `Windows`), then what
    // this call's peaks, length, shots and faces add.
    const kept_windows = this.windows.for_lengths(minSec, maxSec);
    const w = kept_windows.columns;
    const settled = this.grouper.closed.length;
    // The most points a face can add to a window.
    let face_most = 0;
    for (const f of faces ?? []) face_most = Math.max(face_most, Math.round((f.share - 0.5) * 20));
    let made = 0;
    const columns = this.columns;
    // Opening words counted per sentence of the opening (the first 3 s of a window).
    const open_words: number[] = [];
    const open_strong: number[] = [];

    for (let e = 0; e < n; e++) {
      let from: number;
      let to: number;
      if (e < kept_windows.starts) {
        from = kept_windows.at[e];
        to = kept_windows.at[e + 1];
      } else {
        from = w.t.length;
        const first = sentences[e];
        const previous = e > 0 ? sentences[e - 1] : undefined;
        const limit = first.start + 3;
        open_words.length = 0;
        open_strong.length = 0;
        let words_so_far = 0;
        let strong_so_far = 0;
        for (let s = e; s < n && sentences[s].start < limit; s++) {
          const words = sentences[s].words;
          const at = word_sums[s];
          for (let j = 0; j < words.length; j++) {
            if (words[j].start < limit) {
              words_so_far++;
              strong_so_far += strong_words[at + j];
            }
          }
          open_words.push(words_so_far);
          open_strong.push(strong_so_far);
        }
        const clean_start = !previous || previous.complete;
        // What the window's first sentence alone decides.
        const fixed = 30 + head_scores[e] - (clean_start ? 0 : 20);
        const fixed_mask = head_masks[e];
        let start = Math.max(0, first.start - 0.15);
        if (previous) start = Math.max(start, (previous.end + first.start) / 2);

        // The window's distinct speakers: the first two, and whether there were more.
        let one: string | undefined;
        let two: string | undefined;
        let more = false;
        const heard_speaker = (speaker: string | undefined) => {
          if (!speaker || speaker === one || speaker === two) return;
          if (one === undefined) one = speaker;
          else if (two === undefined) two = speaker;
          else more = true;
        };
        let t = e;
        for (; t < n && sentences[t].end - first.start < minSec; t++) heard_speaker(sentences[t].speaker);
        for (; t < n && sentences[t].end - first.start <= maxSec; t++) {
          const last = sentences[t];
          heard_speaker(last.speaker);
          const next = t + 1 < n ? sentences[t + 1] : undefined;
          let end = last.end + 0.25;
          if (next) end = Math.min(end, (last.end + next.start) / 2);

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
          const complete = clean_start && clean_end;
          if (complete) mask |= COMPLETE;
          const pair = two !== undefined && !more;
          if (pair) mask |= TWO_SPEAKERS;
          w.t.push(t);
          w.start.push(start);
          w.end.push(end);
          w.score.push(score);
          w.mask.push(mask);
          w.complete.push(complete ? 1 : 0);
          w.fillers.push(Math.round((all ? (filler_sums[t + 1] - filler_sums[e]) / all : 0) * 80));
          w.pair.push(pair ? 1 : 0);
        }
        to = w.t.length;
        // Once the sentence that ended the loop is settled, later words can't change these windows
        // (a window's opening counts only its own sentences).
        if (e === kept_windows.starts && t < settled) kept_windows.keep(to);
      }

      for (let i = from; i < to; i++) {
        const start = w.start[i];
        let end = w.end[i];
        if (durationSec !== undefined) end = Math.min(end, durationSec);
        // The most the window can score: all of the energy points, the best face share, no shot change.
        let most = w.score[i] + 17;
        if (w.complete[i]) most += 8;
        most -= w.fillers[i];
        most -= Math.round(Math.abs(end - start - targetSec) / (targetSec / 8));
        most += face_most;
        if (w.pair[i]) most += 4;
        columns.make(made);
        columns.firsts[made] = e;
        columns.records[made] = i;
        columns.starts[made] = start;
        columns.ends[made] = end;
        columns.bounds[made] = Math.min(99, Math.max(1, Math.round(most)));
        made++;
      }
    }

    const { firsts, records, starts, ends, bounds, scores, masks } = columns;
    const score_window = (m: number) => {
      const i = records[m];
      const start = starts[m];
      const end = ends[m];
      let score = w.score[i];
      let mask = w.mask[i];
      const level = energy(start, end);
      if (level > 0.45) {
        score += Math.round((level - 0.45) * 30);
        mask |= ENERGY;
      }
      if (w.complete[i]) score += 8;
      score -= w.fillers[i];
      score -= Math.round(Math.abs(end - start - targetSec) / (targetSec / 8));
      if (shots) {
        const changes = count_between(shots, start + 0.5, end - 0.5);
        if (changes > 0) score -= Math.min(15, 6 * changes);
        else mask |= ONE_SHOT;
      }
      const share = faces ? face_share_at(faces, start, end) : undefined;
      if (share !== undefined) {
        score += Math.round((share - 0.5) * 20);
        if (share >= 0.75) mask |= FACE;
      }
      if (w.pair[i]) score += 4;
      scores[m] = Math.min(99, Math.max(1, Math.round(score)));
      masks[m] = mask;
    };

    // The windows best bound first, in the order they were made (bounds are whole numbers 1..99).
    const at = new Int32Array(101);
    for (let m = 0; m < made; m++) at[bounds[m]]++;
    for (let score = 99, from = 0; score >= 1; score--) {
      const here = at[score];
      at[score] = from;
      from += here;
    }
    const order = new Int32Array(made);
    for (let m = 0; m < made; m++) order[at[bounds[m]]++] = m;
    // Windows are taken best score first, earlier made first on equal scores, unless they come
    // within a second of one taken. A window is scored only when its bound reaches the score
    // being taken: once every window whose bound reaches a score is scored, that score's windows
    // are all known, so the windows that could never be taken are never scored.
    const found: number[][] = Array.from({ length: 100 }, () => []);
    const kept: number[] = [];
    for (let score = 99, o = 0; score >= 1 && kept.length < count; score--) {
      for (; o < made && bounds[order[o]] === score; o++) {
        score_window(order[o]);
        found[scores[order[o]]].push(order[o]);
      }
      for (const m of found[score].sort((x, y) => x - y)) {
        if (kept.length >= count) break;
        if (kept.some((k) => starts[m] < ends[k] + 1 && ends[m] > starts[k] - 1)) continue;
        kept.push(m);
      }
    }
    // Titles and ids only for the kept ones: they do not affect the ranking.
    const moments = kept.map((m) => {
      const window = sentences.slice(firsts[m], w.t[records[m]] + 1);
      return {
        id: make_id("mo"),
        title: moment_title(window),
        start: starts[m],
        end: ends[m],
        hookScore: scores[m],
        reasons: reason_texts(masks[m]),
        sentences: window,
      };
    });
    kept_windows.drop_unsettled();
    return moments;
  }
}

export function find_moments(words: readonly TimedWord[], options: MomentOptions = {}): Moment[] {
  const finder = new MomentFinder();
  finder.add_words(words);
  if (options.peaks) finder.set_peaks(0, options.peaks);
  return finder.find(options);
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
