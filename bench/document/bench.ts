// Applies 1,000 timeline edits to a 500-clip document through the undo history,
// as the editor does, and reports the time per edit beside two references: a
// deep copy of the whole document (what an edit would cost if it copied
// everything instead of sharing unchanged tracks and clips) and the 16.7 ms of
// one frame at 60 Hz. Then times the automatic edits against the same
// references: 300 cut ranges on the 500-clip timeline, filler removal on a
// one-hour transcript and reel candidates from a two-hour one, and a reel
// template made into a project beside normalising that project.
//
// Run: cd ui && npm run bench:document

import { performance } from "node:perf_hooks";
import { media, project, clip } from "../../ui/src/project/fixture";
import type { ProjectDocument, TimelineClip } from "../../ui/src/project/types";
import {
  delete_clips,
  move_clips,
  place_clips,
  rate_stretch,
  remove_range,
  ripple_trim,
  roll_edit,
  slide_clip,
  slip_clip,
  split_everywhere,
  trim_edge,
} from "../../ui/src/editor/edits";
import { EditHistory } from "../../ui/src/editor/history";
import { RAMP_PRESETS, apply_ramp, split_with_ramps } from "../../ui/src/editor/ramps";
import { cut_ranges } from "../../ui/src/editor/smart/cuts";
import { default_filler_settings, remove_fillers, transcript_words } from "../../ui/src/editor/smart/fillers";
import { find_moments, type TimedWord } from "../../ui/src/editor/smart/moments";
import { normalize_project, serialize_project } from "../../ui/src/project/document";
import { handoff_files } from "../../ui/src/handoff/files";
import type { MediaInfo } from "../../ui/src/project/types";
import { apply_template } from "../../ui/src/templates/apply";
import { all_templates } from "../../ui/src/templates/catalogue";

const EDITS = 1000;
const FRAME_MS = 1000 / 60;

/** A small seeded generator so every run applies the same edits. */
function random(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

/** 200 video clips with linked sound, 60 music clips and 40 texts: 500 clips. */
function big_document(): ProjectDocument {
  const video: TimelineClip[] = [];
  const audio: TimelineClip[] = [];
  const music: TimelineClip[] = [];
  const text: TimelineClip[] = [];
  for (let i = 0; i < 200; i++) {
    const extra = { inPoint: 5, length: 60, linkId: `l${i}`, ...(i % 10 === 0 ? { speedRamp: RAMP_PRESETS[i % 4].keys } : {}) };
    video.push(media(`v${i}`, i * 4, i * 4 + 4, extra));
    audio.push(media(`a${i}`, i * 4, i * 4 + 4, extra));
  }
  for (let i = 0; i < 60; i++) music.push(media(`m${i}`, i * 13, i * 13 + 12, { length: 200 }));
  for (let i = 0; i < 40; i++) text.push(clip(`t${i}`, i * 20, i * 20 + 3, { text: `Title ${i}` }));
  return project({ video, audio, music, text });
}

type Op = (doc: ProjectDocument, rnd: () => number) => ProjectDocument;

const pick = (doc: ProjectDocument, rnd: () => number): TimelineClip => {
  const clips = doc.tracks[2].clips;
  return clips[Math.floor(rnd() * clips.length)];
};

const OPS: [string, Op][] = [
  ["trim", (d, r) => { const c = pick(d, r); return trim_edge(d, c.id, r() < 0.5 ? "start" : "end", c.end - 0.5 + r()); }],
  ["ripple trim", (d, r) => { const c = pick(d, r); return ripple_trim(d, c.id, "end", c.end - 0.5 * r()); }],
  ["roll", (d, r) => { const c = pick(d, r); return roll_edit(d, c.id, "end", c.end + r() - 0.5); }],
  ["slip", (d, r) => slip_clip(d, pick(d, r).id, r() - 0.5)],
  ["slide", (d, r) => slide_clip(d, pick(d, r).id, r() - 0.5)],
  ["rate stretch", (d, r) => { const c = pick(d, r); return rate_stretch(d, c.id, "end", c.end - 0.3 * r()); }],
  ["move and drop", (d, r) => { const c = pick(d, r); const moved = move_clips(d, [c.id], 2 * r() - 1); return place_clips(moved, [c.id], r() < 0.5 ? "insert" : "overwrite", true); }],
  ["split", (d, r) => { const c = pick(d, r); return split_with_ramps(d, c.id, (c.start + c.end) / 2).document; }],
  ["split every track", (d, r) => split_everywhere(d, 800 * r())],
  ["extract range", (d, r) => { const t = 700 * r(); return remove_range(d, t, t + 1, true); }],
  ["ripple delete", (d, r) => delete_clips(d, [pick(d, r).id], true)],
  ["speed ramp", (d, r) => apply_ramp(d, pick(d, r).id, RAMP_PRESETS[Math.floor(r() * 4)].keys)],
];

function stats(samples: number[]): { mean: number; median: number; p95: number; max: number } {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { mean: samples.reduce((a, b) => a + b, 0) / samples.length, median: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1] };
}

function count_clips(doc: ProjectDocument): number {
  return doc.tracks.reduce((n, t) => n + t.clips.length, 0);
}

function run(): void {
  const start = big_document();
  const rnd = random(10);
  // Warm up the engine on a throwaway run so the timed one measures steady state.
  let warm = start;
  for (let i = 0; i < 300; i++) warm = OPS[i % OPS.length][1](warm, rnd);

  const history = new EditHistory(start);
  const per_op = new Map<string, number[]>();
  const all: number[] = [];
  const copies: number[] = [];
  const r = random(42);
  for (let i = 0; i < EDITS; i++) {
    const [name, op] = OPS[Math.floor(r() * OPS.length)];
    const t0 = performance.now();
    history.set((doc) => op(doc, r));
    const t1 = performance.now();
    all.push(t1 - t0);
    per_op.set(name, [...(per_op.get(name) ?? []), t1 - t0]);
  }
  // Reference, timed apart so its garbage does not land on the edits: a deep
  // copy of each document the edits produced.
  for (const doc of [...history.snapshot().past.slice(1), history.present]) {
    const c0 = performance.now();
    structuredClone(doc);
    copies.push(performance.now() - c0);
  }
  const undo0 = performance.now();
  while (history.canUndo) history.undo();
  const undo_ms = performance.now() - undo0;

  const fmt = (x: number) => x.toFixed(3).padStart(8);
  const edits = stats(all);
  const copy = stats(copies);
  console.log(`document: ${count_clips(start)} clips at the start, ${count_clips(history.snapshot().future.at(-1) ?? start)} after the edits`);
  console.log(`${EDITS} edits through the undo history (ms per edit)`);
  console.log(`${"".padEnd(24)}    mean  median     p95     max`);
  console.log(`${"edits".padEnd(24)}${fmt(edits.mean)}${fmt(edits.median)}${fmt(edits.p95)}${fmt(edits.max)}`);
  console.log(`${"ref: deep copy".padEnd(24)}${fmt(copy.mean)}${fmt(copy.median)}${fmt(copy.p95)}${fmt(copy.max)}`);
  console.log(`${"ref: one 60 Hz frame".padEnd(24)}${fmt(FRAME_MS)}`);
  for (const [name, samples] of [...per_op].sort()) {
    const s = stats(samples);
    console.log(`  ${`${name} (${samples.length})`.padEnd(22)}${fmt(s.mean)}${fmt(s.median)}${fmt(s.p95)}${fmt(s.max)}`);
  }
  console.log(`undoing all ${EDITS} steps: ${undo_ms.toFixed(3)} ms`);
  console.log(
    edits.p95 < FRAME_MS
      ? `95 % of edits take under ${edits.p95.toFixed(2)} ms, ${(FRAME_MS / edits.p95).toFixed(0)}x inside one 60 Hz frame`
      : `95th percentile ${edits.p95.toFixed(2)} ms exceeds one 60 Hz frame`,
  );
  if (edits.max >= FRAME_MS) console.log(`slowest single edit ${edits.max.toFixed(2)} ms (an outlier: a collector pause or a busy machine; the same shows in the copy reference)`);
}

// ---- automatic edits ------------------------------------------------------------

const SPEECH = "so what I learned that year is that nobody tells you the truth about money and we quit".split(" ");
const FILLERS = ["um", "uh", "like,", "you know"];

/** `count` timed words over `seconds`: ten-word sentences, some fillers and stutters. */
function transcript(count: number, seconds: number, rnd: () => number): TimedWord[] {
  const step = seconds / count;
  const words: TimedWord[] = [];
  for (let i = 0; i < count; i++) {
    let text = SPEECH[i % SPEECH.length];
    const roll = rnd();
    if (roll < 0.04) text = FILLERS[Math.floor(rnd() * FILLERS.length)];
    else if (roll < 0.05 && i > 0) text = String(words[i - 1].text);
    if (i % 10 === 9) text += rnd() < 0.2 ? "?" : ".";
    const gap = i % 10 === 9 && rnd() < 0.3 ? 0.8 : 0;
    const start = i * step + gap * 0.5;
    words.push({ text, start, end: start + step * 0.8 });
  }
  return words;
}

/** One hour of talk as a video with sound and four-word caption clips. */
function talk_document(words: TimedWord[]): ProjectDocument {
  const hour = 3600;
  const captions: TimelineClip[] = [];
  for (let i = 0; i < words.length; i += 4) {
    const group = words.slice(i, i + 4);
    captions.push(clip(`c${i}`, group[0].start, group[group.length - 1].end, { text: group.map((w) => w.text).join(" "), words: group }));
  }
  return project({
    video: [media("v", 0, hour, { length: hour, linkId: "l" })],
    audio: [media("a", 0, hour, { length: hour, linkId: "l" })],
    captions,
  });
}

/** Each job timed once per round, round after round, so a change in the machine's load falls on all of them alike. */
function interleaved(rounds: number, jobs: (() => unknown)[]): number[][] {
  for (const job of jobs) for (let i = 0; i < 3; i++) job();
  const out = jobs.map(() => [] as number[]);
  for (let r = 0; r < rounds; r++)
    jobs.forEach((job, j) => {
      const t0 = performance.now();
      job();
      out[j].push(performance.now() - t0);
    });
  return out;
}

function run_smart(): void {
  const rnd = random(7);
  const timeline = big_document();
  const ranges = Array.from({ length: 300 }, () => {
    const start = 800 * rnd();
    return { start, end: start + 0.05 + 0.6 * rnd() };
  });
  const hour_words = transcript(9000, 3600, rnd);
  const talk = talk_document(hour_words);
  const talk_words = transcript_words(talk);
  const fillers = default_filler_settings(["en", "hi"]);
  const long_words = transcript(20_000, 7200, rnd);
  const options = {
    minSec: 24,
    maxSec: 60,
    targetSec: 48,
    count: 12,
    durationSec: 7200,
    peaks: Array.from({ length: 72_000 }, () => rnd()),
    shots: Array.from({ length: 900 }, (_, i) => i * 8 + 3 * rnd()),
  };

  const names = ["cut_ranges: 300 ranges", "remove_fillers: 1 h", "find_moments: 2 h, 20k"];
  const [copies, ...samples] = interleaved(20, [
    () => structuredClone(timeline),
    () => cut_ranges(timeline, ranges),
    () => remove_fillers(talk, talk_words, fillers),
    () => find_moments(long_words, options),
  ]);
  const copy = stats(copies).median;
  const fmt = (x: number) => x.toFixed(3).padStart(8);
  console.log("");
  console.log(`automatic edits, 20 interleaved rounds (ms; ratios of medians against the deep copy of the 500-clip document and one 60 Hz frame)`);
  console.log(`${"".padEnd(24)}  median     p95  ×copy ×frame`);
  console.log(`${"ref: deep copy".padEnd(24)}${fmt(copy)}`);
  for (const [i, name] of names.entries()) {
    const s = stats(samples[i]);
    console.log(`${name.padEnd(24)}${fmt(s.median)}${fmt(s.p95)}${(s.median / copy).toFixed(2).padStart(7)}${(s.median / FRAME_MS).toFixed(2).padStart(7)}`);
  }
  console.log(`(${talk_words.length} caption words in the hour; ${long_words.length} words in the two hours)`);
}

/** The hand-off files of the 500-clip document beside saving its project text, in one run. */
function run_handoff(): void {
  const doc = big_document();
  const [saves, premiere, resolve] = interleaved(20, [
    () => serialize_project(doc),
    () => handoff_files(doc, "premiere", "Bench"),
    () => handoff_files(doc, "resolve", "Bench"),
  ]);
  const save = stats(saves).median;
  const fmt = (x: number) => x.toFixed(3).padStart(8);
  console.log("");
  console.log(`hand-off files of the 500-clip document, 20 interleaved rounds (ms; ratio of medians against serialize_project; goal under 50 ms)`);
  console.log(`${"".padEnd(28)}  median     p95  ×save`);
  console.log(`${"ref: serialize_project".padEnd(28)}${fmt(save)}${fmt(stats(saves).p95)}`);
  for (const [name, samples] of [["handoff_files: premiere", premiere], ["handoff_files: resolve", resolve]] as const) {
    const s = stats(samples);
    console.log(`${name.padEnd(28)}${fmt(s.median)}${fmt(s.p95)}${(s.median / save).toFixed(2).padStart(7)}`);
  }
}

// ---- templates ------------------------------------------------------------------

/** The longest template (most slots among the longest) made into a project with 20 media files, beside normalising the result. */
function run_templates(): void {
  const longest = [...all_templates].sort((a, b) => b.duration - a.duration || b.slots.length - a.slots.length)[0];
  const files: MediaInfo[] = Array.from({ length: 20 }, (_, i) =>
    i % 5 === 4
      ? { path: `/media/photo${i}.jpg`, fileName: `photo${i}.jpg`, hasVideo: true }
      : { path: `/media/clip${i}.mp4`, fileName: `clip${i}.mp4`, durationSec: 30 + 7 * i, hasVideo: true, hasAudio: true },
  );
  const made = apply_template(longest, files);
  const [applied, normalized] = interleaved(200, [() => apply_template(longest, files), () => normalize_project(made)]);
  const fmt = (x: number) => x.toFixed(3).padStart(8);
  const clips = made.tracks.reduce((n, t) => n + t.clips.length, 0);
  console.log("");
  console.log(`templates: "${longest.name}" (${longest.duration} s, ${longest.slots.length} slots) with 20 media, ${clips} clips; 200 interleaved rounds (ms)`);
  console.log(`${"".padEnd(24)}  median     p95 ×frame`);
  for (const [name, samples] of [["apply_template", applied], ["normalize_project", normalized]] as const) {
    const s = stats(samples);
    console.log(`${name.padEnd(24)}${fmt(s.median)}${fmt(s.p95)}${(s.median / FRAME_MS).toFixed(3).padStart(7)}`);
  }
  console.log(`${"ref: one 60 Hz frame".padEnd(24)}${fmt(FRAME_MS)}`);
}

run();
run_smart();
run_handoff();
run_templates();
