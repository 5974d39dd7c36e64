import { describe, expect, it } from "vitest";
import { rozovav_multicam, update_rozovav } from "./multicam";
import { ripple_delete } from "./ripple";
import { studio_episode } from "./test_episode";
import type { LevelGrid } from "./switching";
import {
  is_filler_word,
  label_speakers,
  pause_ranges,
  ranges_of_segments,
  segment_at,
  snap_words_to_speech,
  transcript_caption_lines,
  transcript_on_timeline,
  transcript_paragraphs,
  clip_ranges_to_window,
  other_speaker_timeline_ranges,
  speaker_runs,
  type TimelineWord,
} from "./transcript";

/** One row of levels, loud (1) on the given steps. */
function loud_at(steps: number, loud: [number, number][]): LevelGrid {
  const row = Array.from({ length: steps }, (_, k) => (loud.some(([a, b]) => k >= a && k < b) ? 1 : 0));
  return { start: 0, rate: 10, rows: [row] };
}

const word = (start: number, end: number, text = "w"): { text: string; start: number; end: number; speaker?: string } => ({ text, start, end });

describe("snapping words onto speech", () => {
  const grid = loud_at(200, [[13, 30], [50, 51], [55, 80]]);
  it.each([
    ["moves a word that starts in silence to the first sound", word(1.0, 1.5), [1.3, 1.5]],
    ["keeps a word that starts on sound", word(1.4, 1.8), [1.4, 1.8]],
    ["skips a click too short for the word", word(5.0, 6.0), [5.5, 6.0]],
    ["leaves a word with no sound within the look-ahead", word(9.0, 9.5), [9.0, 9.5]],
    ["keeps the word at least 0.1 s long", word(1.0, 1.2), [1.3, 1.4]],
  ])("%s", (_, w, [start, end]) => {
    const [out] = snap_words_to_speech([w], grid);
    expect([out.start, out.end].map((x) => +x.toFixed(6))).toEqual([start, end]);
    if (start === w.start && end === w.end) expect(out).toBe(w);
  });

  it("never starts a word before the previous word's new end", () => {
    const out = snap_words_to_speech([word(1.0, 1.2), word(1.25, 1.6)], grid);
    expect(out.map((w) => [+w.start.toFixed(6), +w.end.toFixed(6)])).toEqual([[1.3, 1.4], [1.4, 1.6]]);
  });
});

describe("labelling speakers", () => {
  // Row 0 talks 0-2 s, row 1 talks 3-5 s; silence between.
  const rows = [
    Array.from({ length: 60 }, (_, k) => (k < 20 ? 1 : 0)),
    Array.from({ length: 60 }, (_, k) => (k >= 30 && k < 50 ? 1 : 0)),
  ];
  const grid: LevelGrid = { start: 0, rate: 10, rows };
  const people = [{ id: "pp1", name: "Host", role: "Host" }, { id: "pp2", name: "Guest", role: "Guest" }];

  it("names the row that wins most of a word, and fills silent words from the nearer labelled neighbour", () => {
    const words = [word(0.5, 0.9), word(2.0, 2.1), word(2.7, 2.8), word(3.5, 4), word(5.5, 5.8)];
    expect(label_speakers(words, grid, people).map((w) => w.speaker)).toEqual(["pp1", "pp1", "pp2", "pp2", "pp2"]);
  });

  it("leaves a word unlabelled when the winning row has nobody", () => {
    expect(label_speakers([word(3.5, 4)], grid, [people[0], undefined])[0].speaker).toBeUndefined();
  });
});

describe("the transcript on the timeline", () => {
  it("places words through the clips that show them, and drops words cut from the timeline", () => {
    // Cut common 40..60 out of the episode: common 60.. now starts at 40.
    const doc = ripple_delete(studio_episode([0, 0]), 40, 60);
    const transcript = [word(10, 10.5, "a"), word(50, 50.4, "gone"), word(65, 65.3, "b"), word(39.9, 40.5, "edge")];
    const placed = transcript_on_timeline(update_rozovav(doc, { transcript }), transcript);
    expect(placed.map((w) => [w.i, w.text, +w.start.toFixed(3), +w.end.toFixed(3)])).toEqual([
      [0, "a", 10, 10.5],
      [3, "edge", 39.9, 40],
      [2, "b", 45, 45.3],
    ]);
    expect(segment_at(placed, 45.4)).toBe(2);
    expect(segment_at(placed, 45.5)).toBe(-1);
    expect(segment_at(placed, 5)).toBe(-1);
    expect(rozovav_multicam(doc)).toBeDefined();
  });
});

describe("filler words and pauses", () => {
  it.each([
    ["Umm,", true],
    ["Hmm,", true],
    ["mhm", true],
    ["Uh.", true],
    ["erm", true],
    ["ahh", true],
    ["uh-huh", false],
    ["um-hmm", false],
    ["hum", false],
    ["Emma", false],
  ])("%s", (text, filler) => {
    expect(is_filler_word(text)).toBe(filler);
  });

  const tw = (i: number, start: number, end: number): TimelineWord => ({ i, text: "w", start, end });

  it("shrinks a pause over a second to 0.4 s", () => {
    expect(pause_ranges([tw(0, 0, 1), tw(1, 2.5, 3), tw(2, 3.9, 4.2)]).map((r) => r.map((x) => +x.toFixed(6)))).toEqual([[1.2, 2.3]]);
  });

  it("cuts a word up to the next one when it follows closely, else to its own end", () => {
    const words = [tw(0, 0, 1), tw(1, 1.2, 1.5), tw(2, 2.5, 3), tw(3, 3.1, 3.5)];
    expect(ranges_of_segments(words, new Set([1, 3]))).toEqual([[1.2, 1.5], [3.1, 3.5]]);
    expect(ranges_of_segments(words, new Set([0]))).toEqual([[0, 1.2]]);
  });
});

describe("caption lines", () => {
  const people = [{ id: "pp1", name: "Host", role: "Host" }, { id: "pp2", name: "Guest", role: "Guest" }];
  const run = (texts: string[], speaker = "pp1", step = 0.3): TimelineWord[] =>
    texts.map((text, k) => ({ i: k, text, start: k * step, end: k * step + 0.2, speaker }));

  it("holds at most 7 words and 42 characters, and lasts at least 0.6 s", () => {
    const lines = transcript_caption_lines(run("one two three four five six seven eight".split(" ")), people);
    expect(lines.map((l) => l.text)).toEqual(["one two three four five six seven", "eight"]);
    expect(lines[1].end - lines[1].start).toBeCloseTo(0.6);
    const long = transcript_caption_lines(run(["extraordinarily", "long", "wordsmithing", "continues", "forever"]), people);
    expect(long.map((l) => l.text)).toEqual(["extraordinarily long wordsmithing", "continues forever"]);
    expect(long.every((l) => l.text.length <= 42)).toBe(true);
  });

  it("starts a new line at a sentence end, a change of speaker and a gap", () => {
    const words = [...run(["Hi", "there."]), ...run(["Yes", "indeed"], "pp2").map((w) => ({ ...w, start: w.start + 0.6, end: w.end + 0.6 }))];
    words.push({ i: 9, text: "later", start: 3, end: 3.2, speaker: "pp2" });
    const lines = transcript_caption_lines(words, people);
    expect(lines.map((l) => l.label)).toEqual(["Host: Hi there.", "Guest: Yes indeed", "Guest: later"]);
    expect(transcript_caption_lines(run(["solo"], "cam1"), people)[0].label).toBe("solo");
  });
});

describe("reading the transcript", () => {
  it("starts a paragraph when the speaker changes or after a pause of more than 2 s, leaving out blank words", () => {
    const words: TimelineWord[] = [
      { i: 0, text: "Hello", start: 0, end: 0.4, speaker: "pp1" },
      { i: 1, text: "there.", start: 0.5, end: 0.9, speaker: "pp1" },
      { i: 2, text: " ", start: 1, end: 1.1, speaker: "pp2" },
      { i: 3, text: "Hi", start: 1.2, end: 1.5, speaker: "pp2" },
      { i: 4, text: "again", start: 3.5, end: 3.9, speaker: "pp2" },
      { i: 5, text: "later", start: 6, end: 6.4, speaker: "pp2" },
    ];
    expect(transcript_paragraphs(words)).toEqual([
      { start: 0, speaker: "pp1", text: "Hello there." },
      { start: 1.2, speaker: "pp2", text: "Hi again" },
      { start: 6, speaker: "pp2", text: "later" },
    ]);
  });
});

describe("keeping one person", () => {
  // Host talks 0–5 s, the guest 0.5 s in a gap (5.5–6), host 6.5–10, guest 10–15, host 15–20.
  const talk: [number, number, number][] = [[0, 0, 5], [1, 5.5, 6], [0, 6.5, 10], [1, 10, 15], [0, 15, 20]];
  const rows = [0, 1].map((row) => Array.from({ length: 200 }, (_, k) => (talk.some(([r, a, b]) => r === row && k >= a * 10 && k < b * 10) ? 1 : 0)));
  const grid: LevelGrid = { start: 0, rate: 10, rows };
  const round = (list: [number, number][]) => list.map((r) => r.map((x) => +x.toFixed(3)));

  it("finds who talks when, as runs", () => {
    expect(speaker_runs(grid).map((r) => [r.speakerId, +r.start.toFixed(3), +r.end.toFixed(3)])).toEqual(talk.map(([r, a, b]) => [String(r), a, b]));
  });

  it("cuts the other person's turns but not a short word in a gap, through the timeline's own cuts", () => {
    const doc = studio_episode([0, 0]);
    expect(round(other_speaker_timeline_ranges(doc, grid, 0))).toEqual([[10.15, 14.85]]);
    // With common 11–13 cut out, the guest's turn shows in two pieces of the timeline.
    expect(round(other_speaker_timeline_ranges(ripple_delete(doc, 11, 13), grid, 0))).toEqual([[10.15, 11], [11, 12.85]]);
    expect(round(other_speaker_timeline_ranges(doc, grid, 1))).toEqual([[0, 5.35], [6.15, 9.85], [15.15, 20]]);
  });

  it("clips ranges to a reel's window", () => {
    expect(clip_ranges_to_window([[1, 3], [4, 4.0005], [9, 12]], 2, 10)).toEqual([[0, 1], [7, 8]]);
  });
});
