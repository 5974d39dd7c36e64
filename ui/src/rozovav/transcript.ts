// The episode's one transcript: written from the first camera's sound, its
// words snapped onto the onset of speech and labelled with who talks from the
// talk levels; placed on the timeline, and turned into cuts and caption lines.

import { get_settings } from "../app/stores/settings";
import { chosen_language, default_quality, transcribe_video_words } from "../captions/client";
import type { ProjectDocument, TimelineClip } from "../project/types";
import {
  multicam_time_map,
  rozovav_multicam,
  type MultiClip,
  rozovav_state,
  update_rozovav,
  type RozovavPerson,
  type RozovavWord,
} from "./multicam";
import { other_speaker_ranges, type TalkRun } from "../editor/smart/cuts";
import { make_edit_id, ripple_delete_ranges, type Range } from "./ripple";
import { loudest_row_at, NO_CAMERAS, rozovav_level_grid, type LevelGrid, type RowsKind } from "./switching";

export interface TimelineWord {
  i: number;
  text: string;
  start: number;
  end: number;
  speaker?: string;
}

const EPS = 1e-6;

function shortest(grid: LevelGrid): number {
  return grid.rows.length ? Math.min(...grid.rows.map((r) => r.length)) : 0;
}

// ---- writing and labelling ----------------------------------------------------------------

export type Progress = (percent: number, step: string) => void;

/** Every word of a media file, filler words kept (the speech model of the caption language). */
export async function transcribe_source(file: { path: string; durationSec?: number }, progress: Progress, signal?: AbortSignal) {
  const language = chosen_language(get_settings().captionLanguage);
  return transcribe_video_words(file, progress, language, default_quality(language), signal, true);
}

/** The person each row stands for: the people for mic rows; for camera rows the person on it, else the camera itself. */
export function people_of_rows(project: ProjectDocument, kind: RowsKind): RozovavPerson[] {
  const { people } = rozovav_state(project);
  if (kind === "people") return people;
  const group = rozovav_multicam(project);
  return (group?.angles ?? []).map(
    (_, i) => people.find((p) => p.angle === i) ?? { id: `cam${i}`, name: `Camera ${i + 1}`, role: "" },
  );
}

export async function write_rozovav_transcript(project: ProjectDocument, progress: Progress, signal?: AbortSignal): Promise<ProjectDocument> {
  const group = rozovav_multicam(project);
  if (!group) throw new Error(NO_CAMERAS);
  const ref = group.angles[0];
  const heard = await transcribe_source(ref.source, progress, signal);
  const words: RozovavWord[] = heard.map((w) => ({ text: w.text, start: w.start - ref.offset, end: w.end - ref.offset }));
  progress(99, "Working out who said what…");
  let transcript = words;
  try {
    const { grid, kind } = await rozovav_level_grid(project);
    transcript = label_speakers(snap_words_to_speech(words, grid), grid, people_of_rows(project, kind));
  } catch {
    // Without levels the words stay unlabelled; the transcript itself is good.
  }
  return update_rozovav(project, { transcript });
}

/** Per step of the grid: whether anyone is heard, where that sound ends, and the next step with sound. */
function audibility(grid: LevelGrid) {
  const n = shortest(grid);
  const heard = new Uint8Array(n);
  for (const row of grid.rows) for (let k = 0; k < n; k++) if ((row[k] ?? 0) >= 0.2) heard[k] = 1;
  const sound_end = new Int32Array(n + 1);
  const next_heard = new Int32Array(n + 1);
  sound_end[n] = n;
  next_heard[n] = n;
  for (let k = n - 1; k >= 0; k--) {
    sound_end[k] = heard[k] ? sound_end[k + 1] : k;
    next_heard[k] = heard[k] ? k : next_heard[k + 1];
  }
  return { n, heard, sound_end, next_heard };
}

export function snap_words_to_speech<W extends { start: number; end: number }>(words: readonly W[], grid: LevelGrid, look = 6): W[] {
  const { n, heard, sound_end, next_heard } = audibility(grid);
  const step = (x: number) => Math.round((x - grid.start) * grid.rate);
  let prev_end = -Infinity;
  return words.map((w) => {
    let o = Math.max(w.start, prev_end);
    let s = step(o);
    const c = step(w.start + look);
    const limit = Math.min(c, n);
    if (s >= 0 && s < n && heard[s]) {
      // A sound too short for the word (a click, a breath) is passed over for the next one.
      const e = sound_end[s];
      if ((e - s) / grid.rate < 0.4 * (w.end - w.start) && e < n && next_heard[e] < limit) s = next_heard[e];
    } else if (s < n) {
      const j = next_heard[Math.max(s, 0)];
      s = j < limit ? j : limit;
    }
    if (s < n && s < c) o = Math.max(o, grid.start + s / grid.rate);
    const end = Math.max(o + 0.1, w.end);
    prev_end = end;
    return o === w.start && end === w.end ? w : { ...w, start: o, end };
  });
}

export function label_speakers<W extends { start: number; end: number; speaker?: string }>(
  words: readonly W[],
  grid: LevelGrid,
  people: readonly (RozovavPerson | undefined)[],
): W[] {
  const step = (x: number) => Math.round((x - grid.start) * grid.rate);
  const n = shortest(grid);
  const winner = new Int32Array(n);
  for (let k = 0; k < n; k++) winner[k] = loudest_row_at(grid, k);
  const wins = new Array<number>(grid.rows.length);
  const named: (string | undefined)[] = words.map((w) => {
    wins.fill(0);
    for (let k = Math.max(0, step(w.start)); k <= Math.min(n - 1, step(w.end)); k++) if (winner[k] >= 0) wins[winner[k]]++;
    let best = -1;
    for (let r = 0; r < wins.length; r++) if (wins[r] > 0 && (best < 0 || wins[r] > wins[best])) best = r;
    return best >= 0 ? people[best]?.id : undefined;
  });
  // The nearest labelled neighbour on each side.
  const before: number[] = [];
  let last = -1;
  for (let i = 0; i < words.length; i++) {
    before.push(last);
    if (named[i] !== undefined) last = i;
  }
  const after: number[] = new Array(words.length);
  last = -1;
  for (let i = words.length - 1; i >= 0; i--) {
    after[i] = last;
    if (named[i] !== undefined) last = i;
  }
  return words.map((w, i) => {
    let speaker = named[i];
    if (speaker === undefined) {
      const p = before[i];
      const q = after[i];
      const gap_p = p >= 0 ? w.start - words[p].end : Infinity;
      const gap_q = q >= 0 ? words[q].start - w.end : Infinity;
      if (p >= 0 && gap_p <= gap_q) speaker = named[p];
      else if (q >= 0) speaker = named[q];
    }
    if (speaker === undefined || speaker === w.speaker) return w;
    return { ...w, speaker };
  });
}

// ---- on the timeline ----------------------------------------------------------------------

export function transcript_on_timeline(project: ProjectDocument, transcript: readonly RozovavWord[] | undefined): TimelineWord[] {
  const group = rozovav_multicam(project);
  if (!group || !transcript?.length) return [];
  const map = multicam_time_map(project, group).sort((a, b) => a.r0 - b.r0);
  const out: TimelineWord[] = [];
  transcript.forEach((w, i) => {
    let lo = 0;
    let hi = map.length - 1;
    let at = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (map[mid].r0 <= w.start + EPS) {
        at = mid;
        lo = mid + 1;
      } else hi = mid - 1;
    }
    let entry = undefined;
    for (let j = at; j >= 0 && j >= at - 3; j--)
      if (map[j].r1 - EPS > w.start) {
        entry = map[j];
        break;
      }
    if (!entry) return;
    const start = entry.t0 + (w.start - entry.r0) / entry.speed;
    const end = Math.max(start + 0.02, entry.t0 + (Math.min(w.end, entry.r1) - entry.r0) / entry.speed);
    const word: TimelineWord = { i, text: w.text, start, end };
    if (w.speaker !== undefined) word.speaker = w.speaker;
    out.push(word);
  });
  return out.sort((a, b) => a.start - b.start);
}

/** The word under the time (by its place in the list), or −1. */
export function segment_at(words: readonly TimelineWord[], t: number): number {
  let lo = 0;
  let hi = words.length - 1;
  let at = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (words[mid].start <= t) {
      at = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  return at >= 0 && t < words[at].end + 0.15 ? at : -1;
}

// ---- cuts ---------------------------------------------------------------------------------

const FILLER = /^(u+m+|u+h+m*|e+r+m*|a+h+|h+m+|m+h*m+|e+h+)$/;

export function is_filler_word(text: string): boolean {
  return FILLER.test(text.toLowerCase().replace(/[^a-z']/g, ""));
}

export function ranges_of_segments(words: readonly TimelineWord[], selected: ReadonlySet<number>): Range[] {
  const out: Range[] = [];
  words.forEach((w, k) => {
    if (!selected.has(w.i)) return;
    const next = words[k + 1];
    out.push([w.start, next && next.start - w.end < 0.6 ? next.start : w.end]);
  });
  return out;
}

export function pause_ranges(words: readonly TimelineWord[], least = 1, kept = 0.4): Range[] {
  const out: Range[] = [];
  for (let k = 0; k + 1 < words.length; k++) {
    const a = words[k];
    const b = words[k + 1];
    if (b.start - a.end > least) out.push([a.end + kept / 2, b.start - kept / 2]);
  }
  return out;
}

// ---- keeping one person ----------------------------------------------------------------

export const NO_CAMERA_FOR_PERSON = "Pick which camera shows this person in Cameras first.";

/** Who wins each step, as runs named by row index. */
export function speaker_runs(grid: LevelGrid): TalkRun[] {
  const n = shortest(grid);
  const runs: TalkRun[] = [];
  let current: TalkRun | null = null;
  let last = -1;
  for (let k = 0; k < n; k++) {
    const w = loudest_row_at(grid, k);
    const t = grid.start + k / grid.rate;
    if (w >= 0 && w === last && current) current.end = t + 1 / grid.rate;
    else if (w >= 0) {
      current = { start: t, end: t + 1 / grid.rate, speakerId: String(w) };
      runs.push(current);
    } else current = null;
    last = w;
  }
  return runs;
}

/** Timeline ranges where someone other than the row's person talks. */
export function other_speaker_timeline_ranges(project: ProjectDocument, grid: LevelGrid, row: number): Range[] {
  const group: MultiClip | undefined = rozovav_multicam(project);
  const n = shortest(grid);
  if (!group || n === 0) return [];
  const common = other_speaker_ranges(speaker_runs(grid), String(row), grid.start, grid.start + n / grid.rate);
  const out: Range[] = [];
  for (const e of multicam_time_map(project, group)) {
    for (const r of common) {
      const a = Math.max(r.start, e.r0);
      const b = Math.min(r.end, e.r1);
      if (b > a) out.push([e.t0 + (a - e.r0) / e.speed, e.t0 + (b - e.r0) / e.speed]);
    }
  }
  return out;
}

/** Ranges clipped to [from, to] and made relative to `from`; slivers are dropped. */
export function clip_ranges_to_window(ranges: readonly Range[], from: number, to: number): Range[] {
  return ranges.flatMap(([a, b]): Range[] => {
    const s = Math.max(a, from);
    const e = Math.min(b, to);
    return e - s > 0.001 ? [[s - from, e - from]] : [];
  });
}

/** The row of the level grid that stands for a person: their mic, else their camera. */
export function person_row(project: ProjectDocument, kind: RowsKind, index: number): number | undefined {
  return kind === "people" ? index : rozovav_state(project).people[index]?.angle;
}

export async function keep_only_person(project: ProjectDocument, index: number): Promise<ProjectDocument> {
  const { grid, kind } = await rozovav_level_grid(project);
  const row = person_row(project, kind, index);
  if (row === undefined) throw new Error(NO_CAMERA_FOR_PERSON);
  return ripple_delete_ranges(project, other_speaker_timeline_ranges(project, grid, row));
}

// ---- caption lines ------------------------------------------------------------------------

export interface CaptionLine extends TimelineClip {
  text: string;
  words: { text: string; start: number; end: number }[];
}

export function transcript_caption_lines(words: readonly TimelineWord[], people: readonly RozovavPerson[]): CaptionLine[] {
  const groups: TimelineWord[][] = [];
  let line: TimelineWord[] = [];
  let chars = 0;
  for (const w of words) {
    const text = w.text.trim();
    const prev = line[line.length - 1];
    if (prev && (w.start - prev.end > 0.7 || w.speaker !== prev.speaker || chars + text.length > 42 || line.length >= 7)) {
      groups.push(line);
      line = [];
      chars = 0;
    }
    line.push(w);
    chars += text.length + 1;
    if (/[.?!]$/.test(text)) {
      groups.push(line);
      line = [];
      chars = 0;
    }
  }
  if (line.length) groups.push(line);
  return groups.map((g) => {
    const text = g.map((w) => w.text.trim()).join(" ");
    const name = people.find((p) => p.id === g[0].speaker)?.name;
    const start = g[0].start;
    return {
      id: make_edit_id("c"),
      label: name ? `${name}: ${text}` : text,
      text,
      start,
      end: Math.max(g[g.length - 1].end, start + 0.6),
      words: g.map((w) => ({ text: w.text.trim(), start: w.start, end: w.end })),
    };
  });
}

// ---- reading -------------------------------------------------------------------------------

export interface TranscriptParagraph {
  start: number;
  speaker?: string;
  text: string;
}

/** Timeline words as paragraphs: a new one when the speaker changes or after a pause longer than `gap`. */
export function transcript_paragraphs(words: readonly TimelineWord[], gap = 2): TranscriptParagraph[] {
  const out: TranscriptParagraph[] = [];
  let last: TimelineWord | undefined;
  for (const w of words) {
    const text = w.text.trim();
    if (!text) continue;
    const current = out[out.length - 1];
    if (current && last && w.speaker === last.speaker && w.start - last.end <= gap) current.text += ` ${text}`;
    else out.push({ start: w.start, speaker: w.speaker, text });
    last = w;
  }
  return out;
}
