// Chapters found from what is said: the transcript in time bins, boundaries
// where the topic words change most, titles from each chapter's own words;
// and the chapter list for a video description.

import type { ProjectDocument } from "../project/types";
import { multicam_time_map, rozovav_multicam, rozovav_state, timeline_time_of, type RozovavChapter } from "./multicam";

const STOP_WORDS = new Set(
  (
    "about above after again against also although always among another anyone anything around because been before being below between both " +
    "cannot could didn does doing done down during each either else enough even ever every first from further gonna gotta have having here hers " +
    "herself himself into itself just know kind kinda like little lot made make many maybe mean might more most much must myself never next once " +
    "only other ours ourselves over own pretty quite rather really right said same says should since some something sort still such sure take " +
    "than thank thanks that their theirs them themselves then there these they thing things think this those though through thought today " +
    "together too totally under until very want wanted was way well were what whatever when where whether which while who whole whom whose why " +
    "will with within without would yeah year years yes you your yours yourself yourselves actually basically going good great guess honestly " +
    "okay people probably stuff talk talking tell time told went come came back feel felt look looking goes getting lots need needs saying seen " +
    "start started work works working"
  ).split(" "),
);

/** The topic words of a text: lower case, at least 4 letters, no stop words. */
export function chapter_words(text: string): string[] {
  const out: string[] = [];
  for (const raw of text.toLowerCase().split(/[^a-z']+/)) {
    const w = raw.replace(/'s$/, "").replace(/'/g, "");
    if (w.length >= 4 && !STOP_WORDS.has(w)) out.push(w);
  }
  return out;
}

function cosine(a: Map<string, number>, b: Map<string, number>): number {
  if (a.size === 0 || b.size === 0) return 0;
  let dot = 0;
  let na = 0;
  let nb = 0;
  for (const [w, x] of a) {
    na += x * x;
    dot += x * (b.get(w) ?? 0);
  }
  for (const x of b.values()) nb += x * x;
  return dot / Math.sqrt(na * nb);
}

function summed(bins: Map<string, number>[], indexes: number[]): Map<string, number> {
  const out = new Map<string, number>();
  for (const i of indexes) if (i >= 0 && i < bins.length) for (const [w, x] of bins[i]) out.set(w, (out.get(w) ?? 0) + x);
  return out;
}

const capital = (w: string) => w.charAt(0).toUpperCase() + w.slice(1);

export function find_chapters(words: readonly { text: string; start: number }[], wanted?: number): RozovavChapter[] {
  if (words.length === 0) return [];
  const n = words[0].start;
  const span = words[words.length - 1].start - n;
  if (span < 45) return [{ r: n, title: "Intro" }];
  const w = Math.min(30, Math.max(6, span / 30));
  const count = Math.ceil(span / w) + 1;
  const bins = Array.from({ length: count }, () => new Map<string, number>());
  for (const word of words) {
    const b = Math.min(count - 1, Math.max(0, Math.floor((word.start - n) / w)));
    for (const cw of chapter_words(word.text)) bins[b].set(cw, (bins[b].get(cw) ?? 0) + 1);
  }
  const sim = bins.map((_, b) => (b === 0 ? 1 : cosine(summed(bins, [b - 2, b - 1]), summed(bins, [b, b + 1]))));
  const depth = sim.map((own, b) => {
    if (b === 0) return 0;
    let left = own;
    for (let j = b - 1; j >= 0 && sim[j] >= left; j--) left = sim[j];
    let right = own;
    for (let j = b + 1; j < count && sim[j] >= right; j++) right = sim[j];
    return left - own + (right - own);
  });
  const u = wanted ?? Math.max(3, Math.min(12, Math.round(span / 360)));
  const d = Math.max(2, Math.floor(span / w / (2 * u)));
  const candidates: number[] = [];
  for (let b = d; b <= count - 2; b++) candidates.push(b);
  candidates.sort((a, b) => depth[b] - depth[a] || a - b);
  const taken: number[] = [];
  for (const b of candidates) {
    if (taken.length >= u - 1) break;
    if (taken.some((t) => Math.abs(t - b) < d)) continue;
    taken.push(b);
  }
  taken.sort((a, b) => a - b);
  const edges = [0, ...taken, count];
  const parts = edges.slice(0, -1).map((from, k) => {
    const list = [];
    for (let b = from; b < edges[k + 1]; b++) list.push(b);
    return summed(bins, list);
  });
  const spread = new Map<string, number>();
  for (const part of parts) for (const word of part.keys()) spread.set(word, (spread.get(word) ?? 0) + 1);
  const used = new Set<string>();
  const chapters: RozovavChapter[] = [{ r: n, title: "Intro" }];
  for (let k = 1; k < parts.length; k++) {
    const scored = [...parts[k]]
      .filter(([word, x]) => x >= 2 && !used.has(word))
      .map(([word, x]) => ({ word, score: x * Math.log(1 + parts.length / spread.get(word)!) }))
      .sort((a, b) => b.score - a.score);
    const best = scored.slice(0, 2).map((s) => s.word);
    for (const b of best) used.add(b);
    const title = best.length ? best.map(capital).join(" and ") : `Part ${k + 1}`;
    const at = n + edges[k] * w;
    const r = words.find((x) => x.start >= at)?.start ?? at;
    chapters.push({ r, title });
  }
  return chapters;
}

export interface TimelineChapter {
  t: number;
  title: string;
  /** Its place in the stored list. */
  index: number;
}

export function chapters_on_timeline(project: ProjectDocument): TimelineChapter[] {
  const group = rozovav_multicam(project);
  const chapters = rozovav_state(project).chapters;
  if (!group || !chapters?.length) return [];
  const map = multicam_time_map(project, group);
  const out: TimelineChapter[] = [];
  chapters.forEach((c, index) => {
    const t = timeline_time_of(map, c.r);
    if (t !== undefined) out.push({ t, title: c.title, index });
  });
  return out.sort((a, b) => a.t - b.t);
}

export function format_chapter_time(x: number): string {
  const s = Math.floor(Math.max(0, x));
  const h = Math.floor(s / 3600);
  const m = Math.floor(s / 60) % 60;
  const ss = String(s % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${ss}` : `${m}:${ss}`;
}

export function chapter_list_text(chapters: readonly { t: number; title: string }[]): string {
  const sorted = [...chapters].sort((a, b) => a.t - b.t);
  const lines: string[] = [];
  let last = 0;
  sorted.forEach((c, k) => {
    if (k === 0) {
      lines.push(`${format_chapter_time(0)} ${c.title}`);
      last = 0;
    } else if (c.t >= last + 10) {
      lines.push(`${format_chapter_time(c.t)} ${c.title}`);
      last = c.t;
    }
  });
  return lines.join("\n");
}
