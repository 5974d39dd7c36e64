import { describe, expect, it } from "vitest";
import {
  apply_caption_words,
  count_matches,
  edit_segment_text,
  retime_caption_text,
  find_replace_captions,
  fit_caption_lines,
  join_segments,
  mark_key_words,
  move_word_boundary,
  parse_caption_words,
  split_segment,
  word_index_at,
  type Segment,
} from "./words";

/** A line whose words last 0.5 s each from `start`. */
function line(text: string, start = 0): Segment {
  const words = text.split(" ").map((t, i) => ({ text: t, start: start + i * 0.5, end: start + (i + 1) * 0.5 }));
  return { start, end: start + words.length * 0.5, text, words };
}

describe("custom words", () => {
  it("reads corrections and words, and applies them whole-word without case", () => {
    const list = "dev ops -> DevOps\n  Mumbai \n\nkavra=Kavra\nhalf ->";
    expect(parse_caption_words(list)).toEqual({
      words: ["Mumbai", "half ->"],
      fixes: [
        { heard: "dev ops", write: "DevOps" },
        { heard: "kavra", write: "Kavra" },
      ],
    });
    const seg = line("we use dev ops in mumbai");
    const [out] = apply_caption_words([seg], list);
    expect(out.text).toBe("we use DevOps in Mumbai");
    expect(out.words.map((w) => w.text)).toEqual(["we", "use", "dev", "ops", "in", "Mumbai"]);
    expect(out.words[0]).toBe(seg.words[0]);
    // Part of a longer word is not touched; an unchanged list keeps the very segments.
    const other = [line("mumbaikar lives here")];
    expect(apply_caption_words(other, list)).toBe(other);
    expect(apply_caption_words(other, "")).toBe(other);
  });
});

describe("fit_caption_lines", () => {
  it("breaks long lines at the length and after punctuation, merging a lonely last word", () => {
    const out = fit_caption_lines([line("we went to the market, and then we came home")], 16);
    expect(out.map((s) => s.text)).toEqual(["we went to the", "market, and then", "we came home"]);
    expect(out[1].start).toBe(out[0].words[3].end);
    const merged = fit_caption_lines([line("one two three four five six seven")], 16);
    expect(merged.map((s) => s.text)).toEqual(["one two three", "four five six seven"]);
    const short = [line("short line")];
    expect(fit_caption_lines(short, 16)).toEqual(short);
    expect(fit_caption_lines([line("a b c d e f g h i j k l m n o p")], 0)).toHaveLength(1);
  });
});

describe("mark_key_words", () => {
  it.each([
    ["I made 5 lakh in 3 months", "5"],
    ["this is the biggest mistake ever", "biggest"],
    ["remember everything beautifully today", "beautifully"],
    ["यह सबसे अच्छा दिन है", "सबसे"],
  ])("marks one word in %s", (text, word) => {
    const [out] = mark_key_words([line(text)]);
    expect(out.words.filter((w) => w.em).map((w) => w.text)).toEqual([word]);
  });
  it("leaves three-word lines and lines without a key word", () => {
    const lines = [line("the biggest one"), line("it is a day")];
    expect(mark_key_words(lines)).toBe(lines);
  });
});

describe("caption editor operations", () => {
  it("edits text keeping times when the word count holds, else spreads the words", () => {
    const seg = line("one two three");
    const same = edit_segment_text(seg, " one  TWO three ");
    expect(same.words.map((w) => [w.text, w.start, w.end])).toEqual([["one", 0, 0.5], ["TWO", 0.5, 1], ["three", 1, 1.5]]);
    const fewer = edit_segment_text(seg, "one two");
    expect(fewer.text).toBe("one two");
    expect(fewer.words.map((w) => [w.start, w.end])).toEqual([[0, 0.75], [0.75, 1.5]]);
  });

  it("re-times a clip's words on the timeline the same way, keeping each word's marks", () => {
    const words = [{ start: 2, end: 2.5, text: "hello", em: true }, { start: 3, end: 4, text: "there" }];
    expect(retime_caption_text({ start: 2, end: 4, words }, " hi  you ")).toEqual({
      text: "hi you",
      words: [{ start: 2, end: 2.5, text: "hi", em: true }, { start: 3, end: 4, text: "you" }],
    });
    expect(retime_caption_text({ start: 2, end: 4, words }, "one two three four").words.map((w) => [w.start, w.end])).toEqual([[2, 2.5], [2.5, 3], [3, 3.5], [3.5, 4]]);
    expect(retime_caption_text({ start: 2, end: 4 }, "  ")).toEqual({ text: "", words: [] });
  });

  it("splits, joins and finds the word under the cursor", () => {
    const segs = [line("a b c"), line("d e", 2)];
    const split = split_segment(segs, 0, 1);
    expect(split.map((s) => [s.text, s.start, s.end])).toEqual([["a", 0, 0.5], ["b c", 0.5, 1.5], ["d e", 2, 3]]);
    expect(split_segment(segs, 0, 3)).toBe(segs);
    const joined = join_segments(segs, 0);
    expect(joined.map((s) => [s.text, s.start, s.end, s.words.length])).toEqual([["a b c d e", 0, 3, 5]]);
    expect(join_segments(segs, 1)).toBe(segs);
    expect(word_index_at("hello big world", 10)).toBe(2);
    expect(word_index_at("hello big world", 9)).toBe(1); // touching "big"
    expect(word_index_at("hello big world", 7)).toBe(1);
    expect(word_index_at("hello big world", 5)).toBe(0);
  });

  it("moves word edges within the 0.05 s limits", () => {
    const seg = line("a b c");
    expect(move_word_boundary(seg, 1, 5).words.map((w) => [w.start, w.end])).toEqual([[0, 0.95], [0.95, 1], [1, 1.5]]);
    expect(move_word_boundary(seg, 1, -5).words[0].end).toBe(0.05);
    const start = move_word_boundary(seg, 0, 0.8);
    expect([start.start, start.words[0].start]).toEqual([0.45, 0.45]);
    expect(move_word_boundary(seg, 3, 0.2).end).toBe(1.05);
  });

  it("finds and replaces literally, without case; a blank search changes nothing", () => {
    const segs = [line("Price is $5 today"), line("the price rose", 3)];
    expect(count_matches(segs, "  price ")).toBe(2);
    expect(count_matches(segs, "$5")).toBe(1);
    expect(count_matches(segs, "   ")).toBe(0);
    const { segments, count } = find_replace_captions(segs, "price", "cost");
    expect(count).toBe(2);
    expect(segments.map((s) => s.text)).toEqual(["cost is $5 today", "the cost rose"]);
    expect(find_replace_captions(segs, " ", "x").segments).toBe(segs);
  });
});
