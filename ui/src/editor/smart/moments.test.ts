// @vitest-environment node
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  audio_energy,
  count_shot_changes,
  face_share_at,
  filler_share,
  find_moments,
  group_sentences,
  hook_score,
  moment_captions,
  moment_project,
  moment_title,
  MomentFinder,
  PeakTables,
  talk_pace,
  word_key,
  type Moment,
  type MomentOptions,
  type TimedWord,
} from "./moments";
import { spoken, timed } from "./test_words";

describe("group_sentences", () => {
  const texts = (words: ReturnType<typeof timed>) => group_sentences(words).map((s) => [s.text, s.complete]);

  it.each([
    ["a gap of exactly 0.7 s keeps one sentence", timed([["one", 0, 1], ["two", 1.7, 2]]), [["one two", false]]],
    ["a gap of 0.71 s splits", timed([["one", 0, 1], ["two", 1.71, 2]]), [["one", false], ["two", false]]],
    [
      "a closing quote after a question mark ends a sentence",
      timed([["he", 0, 0.2], ['"why?"', 0.3, 0.5], ["then", 0.6, 0.8]]),
      [['he "why?"', true], ["then", false]],
    ],
    ["the danda ends a sentence", timed([["यह", 0, 0.2], ["सच", 0.3, 0.4], ["है।", 0.5, 0.6], ["और", 0.7, 0.8]]), [["यह सच है।", true], ["और", false]]],
    ["a colon does not end one", timed([["note", 0, 0.2], ["this:", 0.3, 0.5], ["fine.", 0.6, 0.8]]), [["note this: fine.", true]]],
    [
      "punctuation transcribed as words joins the word before",
      timed([["Hello", 0, 0.2], [",", 0.2, 0.25], [" world", 0.3, 0.5], [" .", 0.5, 0.55]]),
      [["Hello, world.", true]],
    ],
  ])("%s", (_name, words, expected) => {
    expect(texts(words)).toEqual(expected);
  });

  it("closes at 41 words without punctuation, and a change of speaker splits", () => {
    const long = group_sentences(spoken(Array.from({ length: 45 }, (_, i) => `w${i}`).join(" "), 0, 0.3));
    expect(long.map((s) => [s.words.length, s.complete])).toEqual([[41, false], [4, false]]);
    const talk = group_sentences([...spoken("hi there", 0, 0.3, 0.2, "A"), ...spoken("hello you", 0.6, 0.3, 0.2, "B")]);
    expect(talk.map((s) => [s.text, s.speaker])).toEqual([["hi there", "A"], ["hello you", "B"]]);
  });
});

describe("hook_score", () => {
  it.each([
    ["Why did you quit?", 18 + 24, ["Opens with a question", "Strong opening words"]],
    ["I made 3 crore in one year!", 10 + 8 + 8 + 6, ["Has a number", "Strong opening words"]],
    ["why why why why", 24, ["Strong opening words"]],
    ["क्यों?", 18 + 8, ["Opens with a question", "Strong opening words"]],
    ["the cat sat on a mat", 8, []],
  ])("%s", (text, score, reasons) => {
    expect(hook_score(text, spoken(text))).toEqual({ score, reasons });
  });
});

describe("find_moments", () => {

  it("gives nothing without words or when the whole talk is shorter than the shortest reel", () => {
    expect(find_moments([])).toEqual([]);
    expect(find_moments(spoken("A short thing to say."))).toEqual([]);
  });

  it("takes 20 points for each unclean edge, 10 for a connective opening, and clamps to 1..99", () => {
    const options: MomentOptions = { minSec: 1, maxSec: 4, targetSec: 3.3 };
    const opening = (first: string, second: string) =>
      find_moments([...spoken(first), ...spoken(second, 4)], options).find((m) => m.sentences[0].text === second)?.hookScore;
    // 30 + 8 (six words) - 10 (connective) + 6 (short opening), then the edges
    expect(opening("so we were talking.", "then it rained on the farm.")).toBe(34 + 8);
    expect(opening("so we were talking.", "then it rained on the farm")).toBe(34 - 20);
    expect(opening("so we were talking", "then it rained on the farm")).toBe(1);
    const best = find_moments(spoken("Why did you quit 3 jobs?"), { minSec: 1, maxSec: 10, targetSec: 3.15 });
    expect(best[0].hookScore).toBe(99);
    expect(best[0].reasons).toEqual(["Opens with a question", "Has a number", "Strong opening words"]);
    expect([best[0].start, best[0].end]).toEqual([0, 2.9 + 0.25]);
  });

  it.each([
    [1.3, 1],
    [1.5, 2],
  ])("keeps moments whose padded ranges are more than a second apart (gap %s s → %i kept)", (gap, kept) => {
    const first = spoken("Why did you quit that job?");
    const second = spoken("it was a normal day.", first[first.length - 1].end + gap);
    const moments = find_moments([...first, ...second], { minSec: 1, maxSec: 5, count: 6 });
    expect(moments).toHaveLength(kept);
    expect(moments[0].sentences[0].text).toBe("Why did you quit that job?");
  });

  it("scores shots, faces, energy and two speakers, and orders their reasons", () => {
    const words = [...spoken("Why did it rain?", 0, 0.5, 0.4, "A"), ...spoken("Um it was rain.", 2, 0.5, 0.4, "B")];
    const base: MomentOptions = { minSec: 3, maxSec: 10, targetSec: 4, durationSec: 10 };
    const one = (options: MomentOptions) => find_moments(words, { ...base, ...options })[0];
    const plain = one({});
    // 30 + 34 (question, one strong word, six opening words) + 6 short + 8 complete - 10 fillers + 4 two speakers
    expect(plain.hookScore).toBe(72);
    expect(plain.reasons).toEqual(["Opens with a question", "Strong opening words", "Short, punchy opening"]);
    expect(one({ shots: [2] }).hookScore).toBe(72 - 6);
    expect(one({ shots: [0.2, 9] }).hookScore).toBe(72);
    expect(one({ shots: [] })).toMatchObject({ hookScore: 72, reasons: plain.reasons });
    const faced = one({ faces: [{ start: 0, end: 10, share: 0.8 }] });
    expect(faced.hookScore).toBe(72 + 6);
    expect(faced.reasons).toEqual(["Opens with a question", "Strong opening words", "Face on screen"]);
    expect(one({ peaks: Array(100).fill(1) }).hookScore).toBe(72 + 17);
    const flat = spoken("the cat sat on the mat and then it went far away from here");
    expect(find_moments(flat, { ...base, shots: [20] })[0].reasons).toEqual(["One continuous shot"]);
  });

  it("titles drop fillers and stutters and end long titles with an ellipsis", () => {
    const [first] = group_sentences(spoken("Um, so, so we quit."));
    expect(moment_title([first])).toBe("So we quit");
    const [long] = group_sentences(spoken("one two three four five six seven eight nine ten."));
    expect(moment_title([long])).toBe("One two three four five six seven eight nine…");
    const [short, fuller] = group_sentences([...spoken("Yes."), ...spoken("we did it anyway.", 1)]);
    expect(moment_title([short, fuller])).toBe("We did it anyway");
  });
});

describe("moments as projects", () => {
  const sentences = group_sentences(spoken("Hello there my good friend.", 10, 0.5, 0.4, "Ana"));
  const moment: Moment = { id: "mo1", title: "Hello there", start: 9.9, end: 12.5, hookScore: 50, reasons: [], sentences };

  it("makes caption clips of four words, with the speaker in the label", () => {
    const clips = moment_captions(moment);
    expect(clips.map((c) => [c.text, c.label])).toEqual([
      ["Hello there my good", "Ana: Hello there my good"],
      ["friend.", "Ana: friend."],
    ]);
    expect(clips[1].start).toBeCloseTo(2.1);
    expect(clips[1].end).toBeCloseTo(2.5);
    expect(clips[0].words?.[0]).toMatchObject({ text: "Hello", start: expect.closeTo(0.1), end: expect.closeTo(0.5) });
  });

  it.each([
    [true, 1],
    [false, 0],
  ])("a source with sound %s gives %i linked sound clips", (hasAudio, sounds) => {
    const doc = moment_project({ path: "/m/talk.final.mp4", fileName: "talk.final.mp4", hasVideo: true, hasAudio }, moment, 1, 6);
    const track = (kind: string) => doc.tracks.find((t) => t.kind === kind)!;
    expect([doc.name, doc.subtitle, doc.aspect]).toEqual(["Hello there", "Reel 2 of 6", "9:16"]);
    const [video] = track("video").clips;
    expect(video).toMatchObject({ label: "talk.final", start: 0, inPoint: 9.9 });
    expect(video.end).toBeCloseTo(2.6);
    expect(track("audio").clips).toHaveLength(sounds);
    if (sounds) expect(track("audio").clips[0]).toMatchObject({ linkId: video.linkId, label: "talk.final · sound", volume: 1 });
    else expect(video.linkId).toBeUndefined();
    expect(track("text").clips[0]).toMatchObject({ text: "Hello there", start: 0, style: { preset: "boxed", y: 0.18 } });
    expect(track("captions").clips).toHaveLength(2);
  });
});

describe("find_moments against a plain reading of its rules", () => {
  /** Every window scored with the exported helpers, one at a time, sorted and picked. */
  function reference(words: TimedWord[], o: Required<Pick<MomentOptions, "minSec" | "maxSec" | "count" | "targetSec">> & MomentOptions) {
    const sentences = group_sentences(words);
    const all: { start: number; end: number; hookScore: number; reasons: string[]; first: string }[] = [];
    sentences.forEach((first, e) => {
      const previous = sentences[e - 1];
      for (let t = e; t < sentences.length; t++) {
        const last = sentences[t];
        if (last.end - first.start < o.minSec) continue;
        if (last.end - first.start > o.maxSec) break;
        const window = sentences.slice(e, t + 1);
        const next = sentences[t + 1];
        const start = Math.max(0, first.start - 0.15, previous ? (previous.end + first.start) / 2 : 0);
        const end = Math.min(last.end + 0.25, next ? (last.end + next.start) / 2 : Infinity, o.durationSec ?? Infinity);
        const opening = window.flatMap((s) => s.words).filter((w) => w.start < first.start + 3);
        const hook = hook_score(first.text, opening);
        let score = 30 + hook.score;
        const head = [...hook.reasons];
        const reasons: string[] = [];
        const clean_start = !previous || previous.complete;
        if (!clean_start) score -= 20;
        if (!last.complete) score -= 20;
        if (["and", "but", "so", "because", "which", "or", "then", "also", "aur", "lekin", "toh"].includes(word_key(first.words[0].text))) score -= 10;
        if (first.words.length >= 3 && first.words.length <= 12) (score += 6), reasons.push("Short, punchy opening");
        const pace = talk_pace(window);
        if (pace > 2.2) (score += Math.min(12, (pace - 2.2) * 10)), reasons.push("Fast, lively talk");
        const energy = audio_energy(o.peaks, o.durationSec, start, end);
        if (energy > 0.45) (score += Math.round((energy - 0.45) * 30)), reasons.push("High energy");
        if (clean_start && last.complete) (score += 8), reasons.push("Complete thought");
        score -= Math.round(filler_share(window) * 80);
        score -= Math.round(Math.abs(end - start - o.targetSec) / (o.targetSec / 8));
        const changes = count_shot_changes(o.shots, start, end);
        if (changes > 0) score -= Math.min(15, 6 * changes);
        else if (o.shots && o.shots.length) reasons.push("One continuous shot");
        const share = face_share_at(o.faces, start, end);
        if (share !== undefined) (score += Math.round((share - 0.5) * 20)), share >= 0.75 && head.push("Face on screen");
        if (new Set(window.map((s) => s.speaker).filter(Boolean)).size === 2) (score += 4), reasons.push("Back-and-forth between two speakers");
        all.push({ start, end, hookScore: Math.min(99, Math.max(1, Math.round(score))), reasons: [...new Set([...head, ...reasons])].slice(0, 3), first: first.text });
      }
    });
    all.sort((a, b) => b.hookScore - a.hookScore);
    const kept: typeof all = [];
    for (const c of all) if (kept.length < o.count && !kept.some((k) => c.start < k.end + 1 && c.end > k.start - 1)) kept.push(c);
    return kept;
  }

  it("picks the same moments with the same scores and reasons", () => {
    const vocabulary = ["why", "we", "um", "like", "quit", "3", "money", "and", "so", "it", "was", "fine", "you", "क्यों"];
    fc.assert(
      fc.property(
        fc.array(fc.record({ word: fc.constantFrom(...vocabulary), end: fc.constantFrom("", "", "", ".", "?", "!"), gap: fc.constantFrom(0.05, 0.2, 0.9), speaker: fc.constantFrom("A", "B", "C", undefined) }), { minLength: 1, maxLength: 160 }),
        // Up to some thousands of peaks, so windows span many blocks of the energy tables. Round
        // values would land energies on half points, where the tables' running sums and a plain sum
        // may round apart by the last bit.
        fc.oneof(fc.array(fc.double({ min: 0, max: 1, noNaN: true }), { maxLength: 300 }), fc.array(fc.double({ min: 0, max: 1, noNaN: true }), { maxLength: 4000 })),
        fc.array(fc.double({ min: 0, max: 80, noNaN: true }), { maxLength: 12 }),
        fc.boolean(),
        fc.constantFrom(1, -0.2),
        (rows, peaks, shots, with_faces, past_end) => {
          let t = 0;
          const words: TimedWord[] = rows.map((r) => {
            t += r.gap;
            const w: TimedWord = { text: r.word + r.end, start: t, end: t + 0.3, ...(r.speaker ? { speaker: r.speaker } : {}) };
            t += 0.3;
            return w;
          });
          const options = {
            minSec: 3,
            maxSec: 12,
            count: 4,
            targetSec: 8,
            // A source that ends before the last word does caps the last windows.
            durationSec: t + past_end,
            peaks,
            shots,
            faces: with_faces ? [{ start: 0, end: t / 2, share: 0.9 }, { start: t / 2, end: t, share: 0.3 }] : undefined,
          };
          const got = find_moments(words, options).map((m) => ({ start: m.start, end: m.end, hookScore: m.hookScore, reasons: m.reasons, first: m.sentences[0].text }));
          expect(got).toEqual(reference(words, options));
        },
      ),
      { numRuns: 150 },
    );
  });
});

describe("PeakTables", () => {
  /** The energy of a range read straight from the peaks: the mean from running sums, the maximum by looking at each. */
  function plain(peaks: number[], durationSec: number, from: number, to: number): number {
    if (peaks.length === 0 || !(durationSec > 0)) return 0;
    const rate = peaks.length / durationSec;
    const first = Math.max(0, Math.floor(from * rate));
    const end = Math.min(peaks.length, Math.ceil(to * rate));
    if (end <= first) return 0;
    const sums = [0];
    peaks.forEach((v, i) => sums.push(sums[i] + v));
    return Math.min(1, 0.6 * ((sums[end] - sums[first]) / (end - first)) + 0.4 * Math.max(...peaks.slice(first, end)));
  }

  it.each([
    ["rising", (i: number) => i / 200],
    ["falling", (i: number) => 1 - i / 200],
  ])("reads every range of a %s ramp, whichever blocks its ends fall in", (_name, value) => {
    const peaks = Array.from({ length: 150 }, (_, i) => value(i));
    const tables = new PeakTables();
    tables.set(0, peaks.slice(0, 90));
    tables.reader(150);
    tables.set(90, peaks.slice(90));
    const read = tables.reader(150);
    for (let from = 0; from < 150; from++) for (let to = from + 1; to <= 150; to++) expect(read(from, to)).toBe(plain(peaks, 150, from, to));
  });

  it("reads every range's energy as the peaks read plainly, while peaks are appended, left out and filled in later", () => {
    // Saw teeth up and down, so a range's maximum depends on its exact ends.
    const wave = (period: number, rising: boolean) => (i: number) => ((rising ? i : -i) % period + period) % period / period;
    fc.assert(
      fc.property(
        fc.array(fc.record({ from: fc.nat(3000), length: fc.integer({ min: 0, max: 900 }) }), { minLength: 1, maxLength: 8 }),
        fc.integer({ min: 2, max: 5000 }),
        fc.boolean(),
        fc.array(
          fc.record({ from: fc.double({ min: -5, max: 130, noNaN: true }), length: fc.oneof(fc.double({ min: 0, max: 3, noNaN: true }), fc.double({ min: 0, max: 60, noNaN: true })) }),
          { minLength: 1, maxLength: 30 },
        ),
        fc.double({ min: 1, max: 120, noNaN: true }),
        (writes, period, rising, ranges, durationSec) => {
          const value = wave(period, rising);
          const tables = new PeakTables();
          const peaks: number[] = [];
          for (const w of writes) {
            const values = Array.from({ length: w.length }, (_, i) => value(w.from + i + writes.length));
            tables.set(w.from, values);
            values.forEach((v, i) => (peaks[w.from + i] = v));
            const dense = Array.from(peaks, (v) => v ?? 0);
            const read = tables.reader(durationSec);
            for (const r of ranges) expect(read(r.from, r.from + r.length)).toBe(plain(dense, durationSec, r.from, r.from + r.length));
          }
        },
      ),
      { numRuns: 300 },
    );
  });
});

describe("MomentFinder", () => {
  const strip = (moments: Moment[]) => moments.map(({ id: _id, ...rest }) => rest);

  it("answers, after every piece of words and peaks, what find_moments answers for everything so far", () => {
    // Mostly plain words, so scores seldom reach the 99 cap and every point of energy shows.
    const vocabulary = ["we", "we", "um", "like", "3", "and", "so", "it", "was", "fine", "talk", "why"];
    fc.assert(
      fc.property(
        fc.array(fc.record({ word: fc.constantFrom(...vocabulary), end: fc.constantFrom("", "", "", ".", "?", "!"), gap: fc.constantFrom(0.05, 0.2, 0.9), speaker: fc.constantFrom("A", "B", undefined) }), { minLength: 1, maxLength: 200 }),
        fc.array(fc.integer({ min: 1, max: 45 }), { minLength: 1, maxLength: 8 }),
        fc.constantFrom(0, 3, 40),
        fc.boolean(),
        fc.array(fc.double({ min: 0, max: 80, noNaN: true }), { maxLength: 6 }),
        // Spans shorter than a window's 3 s opening too.
        fc.constantFrom([3, 12], [0.5, 2]),
        (rows, sizes, per_second, late, shots, [minSec, maxSec]) => {
          let t = 0;
          const words: TimedWord[] = rows.map((r) => {
            t += r.gap;
            const w: TimedWord = { text: r.word + r.end, start: t, end: t + 0.3, ...(r.speaker ? { speaker: r.speaker } : {}) };
            t += 0.3;
            return w;
          });
          const finder = new MomentFinder();
          const peaks: number[] = [];
          const write = (from: number, values: number[]) => {
            finder.set_peaks(from, values);
            values.forEach((v, i) => (peaks[from + i] = v));
          };
          let held: [number, number[]] | undefined;
          let taken = 0;
          for (let piece = 0; taken < words.length; piece++) {
            const part = words.slice(taken, taken + sizes[piece % sizes.length]);
            taken += part.length;
            finder.add_words(part);
            // This piece's peaks, or, for the second piece when `late`, none until the next one (a gap meanwhile).
            const from = Math.floor(part[0].start * per_second);
            const values = Array.from({ length: Math.floor(part[part.length - 1].end * per_second) - from }, (_, i) => ((from + i) * 7919) % 101 / 100);
            if (held) write(...held);
            held = undefined;
            if (late && piece === 1) held = [from, values];
            else write(from, values);
            const heard = part[part.length - 1].end;
            const so_far = words.slice(0, taken);
            const dense = Array.from(peaks, (v) => v ?? 0);
            const same = (options: MomentOptions) => expect(strip(finder.find(options))).toEqual(strip(find_moments(so_far, { ...options, peaks: dense })));
            same({ minSec, maxSec, count: 4, targetSec: 8, durationSec: heard, shots });
            same({ minSec, maxSec, count: 40, targetSec: 5, durationSec: heard - 2, faces: [{ start: 0, end: heard, share: 0.8 }] });
            // Other spans at the end, and the first ones again.
            if (taken === words.length) {
              same({ minSec: 2, maxSec: 6, count: 40 });
              same({ minSec, maxSec, count: 40, targetSec: 8 });
            }
          }
        },
      ),
      { numRuns: 120 },
    );
  });
});
