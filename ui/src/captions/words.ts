// Caption lines as text: the user's custom words and corrections, fitting
// lines to a length, the one key word per line, and the caption editor's text
// operations. Everything here is pure.

export interface CaptionWord {
  text: string;
  start: number;
  end: number;
  em?: boolean;
  [key: string]: unknown;
}

/** A timed line of speech, in the seconds of its media file or of the timeline. */
export interface Segment {
  start: number;
  end: number;
  text: string;
  words: CaptionWord[];
  /** The clip's label when it says more than the text, such as the speaker's name before it. */
  label?: string;
}

export interface CaptionFix {
  heard: string;
  write: string;
}

// ---- the custom words list ---------------------------------------------------------------

export function parse_caption_words(text: string): { words: string[]; fixes: CaptionFix[] } {
  const words: string[] = [];
  const fixes: CaptionFix[] = [];
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (!line) continue;
    const fix = /^(.*?)\s*(?:->|→|=)\s*(.*)$/.exec(line);
    if (fix && fix[1].trim() && fix[2].trim()) fixes.push({ heard: fix[1].trim(), write: fix[2].trim() });
    else words.push(line);
  }
  return { words, fixes };
}

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const whole_word = (s: string) => new RegExp(`(?<![\\p{L}\\p{M}\\p{N}])${escape(s)}(?![\\p{L}\\p{M}\\p{N}])`, "giu");

function apply_to_text(text: string, list: { words: string[]; fixes: CaptionFix[] }): string {
  let out = text;
  for (const fix of list.fixes) out = out.replace(whole_word(fix.heard), () => fix.write);
  for (const word of list.words) out = out.replace(whole_word(word), () => word);
  return out;
}

/** Corrections, then the preferred spelling of every listed word, on line texts and on each word's text. */
export function apply_caption_words(segments: Segment[], text: string): Segment[] {
  const list = parse_caption_words(text);
  if (!list.words.length && !list.fixes.length) return segments;
  let changed = false;
  const out = segments.map((seg) => {
    const seg_text = apply_to_text(seg.text, list);
    let words_changed = false;
    const words = seg.words.map((w) => {
      const t = apply_to_text(w.text, list);
      if (t === w.text) return w;
      words_changed = true;
      return { ...w, text: t };
    });
    if (seg_text === seg.text && !words_changed) return seg;
    changed = true;
    return { ...seg, text: seg_text, words: words_changed ? words : seg.words };
  });
  return changed ? out : segments;
}

// ---- line length and key words -------------------------------------------------------------

const joined = (words: readonly CaptionWord[]) =>
  words
    .map((w) => w.text.trim())
    .join(" ");

export function fit_caption_lines(segments: Segment[], max: number): Segment[] {
  if (!max || max < 8) return segments;
  const out: Segment[] = [];
  for (const seg of segments) {
    if (!seg.words.length || joined(seg.words).length <= max) {
      out.push(seg);
      continue;
    }
    const groups: CaptionWord[][] = [];
    let group: CaptionWord[] = [];
    for (const w of seg.words) {
      if (group.length && joined([...group, w]).length > max) {
        groups.push(group);
        group = [];
      }
      group.push(w);
      if (/[,.!?;:।]$/.test(w.text.trim()) && joined(group).length >= max * 0.5) {
        groups.push(group);
        group = [];
      }
    }
    if (group.length) groups.push(group);
    if (groups.length >= 2) {
      const last = groups[groups.length - 1];
      const before = groups[groups.length - 2];
      if (last.length === 1 && joined([...before, ...last]).length <= max * 1.25) {
        groups.splice(groups.length - 2, 2, [...before, ...last]);
      }
    }
    for (const g of groups) out.push({ start: g[0].start, end: g[g.length - 1].end, text: joined(g), words: g });
  }
  return out;
}

export const KEY_WORDS = new Set(
  "never always free secret money mistake best worst only first biggest easy fast million crore lakh lakhs crores percent stop start truth simple important wrong right love hate why how paisa sabse kabhi galti raaz pehla asaan सबसे कभी पैसा गलती राज़ पहला आसान ज़रूरी करोड़ लाख सर्वात कधीच चूक पहिला सोपं महत्त्वाचं".split(
    " ",
  ),
);

const STOP_WORDS = new Set(
  "about after again also because before being could does doing every going gonna have just know like make really should something their there these thing think those through today want what when where which while would your".split(
    " ",
  ),
);

const normal = (text: string) => text.toLowerCase().replace(/[^\p{L}\p{M}\p{N}₹$%]/gu, "");

export function mark_key_words(segments: Segment[]): Segment[] {
  let changed = false;
  const out = segments.map((seg) => {
    if (seg.words.length < 4) return seg;
    const forms = seg.words.map((w) => normal(w.text));
    let at = forms.findIndex((f) => /[0-9₹$%]/.test(f));
    if (at < 0) at = forms.findIndex((f) => KEY_WORDS.has(f) || KEY_WORDS.has(f.normalize("NFC")));
    if (at < 0) {
      let best = 6;
      forms.forEach((f, i) => {
        const length = [...f].length;
        if (length > best && !STOP_WORDS.has(f)) {
          best = length;
          at = i;
        }
      });
    }
    if (at < 0) return seg;
    changed = true;
    return { ...seg, words: seg.words.map((w, i) => (i === at ? { ...w, em: true } : w)) };
  });
  return changed ? out : segments;
}

// ---- the caption editor's operations ------------------------------------------------------------

const MIN_WORD = 0.05;

/** A caption line's words after its text is edited: the new text split at white space; the same
 *  number of words keeps each word's times (and its other marks), another number spreads the words
 *  evenly over the line. The caption editor, the inspector and dubbing all re-time through this. */
export function retime_caption_text(
  line: { start: number; end: number; words?: readonly { start: number; end: number }[] },
  text: string,
): { text: string; words: CaptionWord[] } {
  const parts = text.split(/\s+/).filter(Boolean);
  const old = line.words ?? [];
  if (parts.length === old.length) return { text: parts.join(" "), words: old.map((w, i) => ({ ...w, text: parts[i] })) };
  const step = (line.end - line.start) / Math.max(1, parts.length);
  return {
    text: parts.join(" "),
    words: parts.map((p, i) => ({ text: p, start: line.start + i * step, end: line.start + (i + 1) * step })),
  };
}

export function edit_segment_text(seg: Segment, text: string): Segment {
  const { text: joined, words } = retime_caption_text(seg, text);
  return { ...seg, text: joined, words };
}

export function join_segments(segments: Segment[], i: number): Segment[] {
  if (i < 0 || i >= segments.length - 1) return segments;
  const a = segments[i];
  const b = segments[i + 1];
  const words = [...a.words, ...b.words];
  const text = words.length ? joined(words) : `${a.text} ${b.text}`;
  const out = segments.slice();
  out.splice(i, 2, { start: a.start, end: b.end, text, words });
  return out;
}

export function split_segment(segments: Segment[], i: number, n: number): Segment[] {
  const seg = segments[i];
  if (!seg || n < 1 || n >= seg.words.length) return segments;
  const first = seg.words.slice(0, n);
  const rest = seg.words.slice(n);
  const out = segments.slice();
  out.splice(
    i,
    1,
    { start: seg.start, end: first[first.length - 1].end, text: joined(first), words: first },
    { start: rest[0].start, end: seg.end, text: joined(rest), words: rest },
  );
  return out;
}

/** The number of words wholly before the cursor. */
export function word_index_at(text: string, cursor: number): number {
  let count = 0;
  for (const m of text.matchAll(/\S+/g)) if ((m.index ?? 0) + m[0].length < cursor) count++;
  return count;
}

export function move_word_boundary(seg: Segment, k: number, t: number): Segment {
  const n = seg.words.length;
  if (!n || k < 0 || k > n) return seg;
  const words = seg.words.map((w) => ({ ...w }));
  if (k === 0) words[0].start = Math.min(t, words[0].end - MIN_WORD);
  else if (k === n) words[n - 1].end = Math.max(t, words[n - 1].start + MIN_WORD);
  else {
    const at = Math.min(Math.max(t, words[k - 1].start + MIN_WORD), words[k].end - MIN_WORD);
    words[k - 1].end = at;
    words[k].start = at;
  }
  return { ...seg, words, start: words[0].start, end: words[n - 1].end };
}

function find_pattern(find: string): RegExp | null {
  const needle = find.trim();
  return needle ? new RegExp(escape(needle), "gi") : null;
}

export function count_matches(segments: readonly Segment[], find: string): number {
  const pattern = find_pattern(find);
  if (!pattern) return 0;
  return segments.reduce((n, seg) => n + (seg.text.match(pattern)?.length ?? 0), 0);
}

export function find_replace_captions(
  segments: Segment[],
  find: string,
  replace: string,
): { segments: Segment[]; count: number } {
  const pattern = find_pattern(find);
  if (!pattern) return { segments, count: 0 };
  let count = 0;
  const out = segments.map((seg) => {
    const hits = seg.text.match(pattern)?.length ?? 0;
    if (!hits) return seg;
    count += hits;
    return edit_segment_text(seg, seg.text.replace(pattern, () => replace));
  });
  return { segments: count ? out : segments, count };
}
