// @vitest-environment node
import { describe, expect, it } from "vitest";
import { clip, media, project, round, spans } from "../../project/fixture";
import { count_fillers, default_filler_settings, find_fillers, remove_fillers, transcript_words, type FillerSettings } from "./fillers";
import { spoken, timed } from "./test_words";

const both = default_filler_settings(["en", "hi"]);
const with_toh: FillerSettings = { ...both, enabled: [...both.enabled, "toh"] };
const found = (words: ReturnType<typeof timed>, settings = both) => find_fillers(words, settings).map((m) => [m.kind, m.text]);

describe("find_fillers", () => {
  it.each([
    ["like after a pronoun stays", spoken("I like it", 0, 0.3), both, []],
    ["like at a comma goes", spoken("it was, like, fine", 0, 0.3), both, [["like", "like,"]]],
    ["toh stays while its kind is off", timed([["yeh", 0, 0.3], ["toh", 0.7, 0.9], ["theek", 1, 1.2]]), both, []],
    ["toh at a pause goes when switched on", timed([["yeh", 0, 0.3], ["toh", 0.7, 0.9], ["theek", 1, 1.2]]), with_toh, [["toh", "toh"]]],
    ["toh in running speech stays", spoken("yeh toh theek hai", 0, 0.3, 0.25), with_toh, []],
    ["the the without a gap is a stutter", timed([["the", 0, 0.2], ["the", 0.2, 0.4], ["cat", 0.5, 0.7]]), both, [["repeat", "the"]]],
    ["very very 0.1 s apart is emphasis", timed([["very", 0, 0.3], ["very", 0.4, 0.7], ["good", 0.8, 1]]), both, []],
    ["very very 0.3 s apart is a repeat", timed([["very", 0, 0.3], ["very", 0.6, 0.9], ["good", 1, 1.2]]), both, [["repeat", "very"]]],
    ["I think I think loses the first pair", spoken("I think I think so", 0, 0.3, 0.25), both, [["repeat", "I think"]]],
    ["you know you know loses both", spoken("you know you know right", 0, 0.3, 0.25), both, [["you-know", "you know"], ["you-know", "you know"]]],
    ["a word ending in a dash starts falsely", spoken("I was go— going home", 0, 0.3, 0.25), both, [["false-start", "go—"]]],
    ["the last word is never a false start", spoken("and then we-", 0, 0.3, 0.25), both, []],
    ["Hindi fillers in Devanagari", spoken("मतलब हम्म यह", 0, 0.3, 0.25), both, [["matlab", "मतलब"], ["aa", "हम्म"]]],
    ["English only leaves Hindi alone", spoken("um matlab yes", 0, 0.3, 0.25), default_filler_settings(["en"]), [["um", "um"]]],
  ])("%s", (_name, words, settings, expected) => {
    expect(found(words, settings)).toEqual(expected);
  });

  it("counts every kind of the chosen languages, opt-in kinds included", () => {
    const words = spoken("um so, um, like, acha basically the the", 0, 0.3, 0.25);
    expect(count_fillers(words, ["en", "hi"])).toEqual({ um: 2, like: 1, acha: 1, basically: 1, repeat: 1 });
    expect(count_fillers(words, ["en"])).toEqual({ um: 2, like: 1, basically: 1, repeat: 1 });
  });
});

describe("remove_fillers", () => {
  it("cuts each match with up to 0.15 s of the gaps beside it", () => {
    const words = timed([["so", 0.2, 0.6], ["um", 1.0, 1.3], ["we", 1.4, 1.8], ["basically", 9.0, 9.6]]);
    const before = project({ video: [media("v", 0, 10)], captions: [clip("c", 0, 10, { words })] });
    const doc = remove_fillers(before, transcript_words(before), both);
    // um: 0.85..1.35; basically is last: 8.85..9.75
    expect(spans(doc, "video")).toEqual([[0, 0.85], [0.85, 8.35], [8.35, 8.6]]);
    expect(doc.tracks.find((t) => t.kind === "captions")!.clips[0].words!.map((w) => [w.text, round(w.start)])).toEqual([
      ["so", 0.2],
      ["we", 0.9],
    ]);
  });

  it("reads each caption word once however many clips carry it", () => {
    const w = { text: "hi", start: 1, end: 1.2 };
    const doc = project({ captions: [clip("a", 0, 2, { words: [w] }), clip("b", 0, 2, { words: [w, { text: "yo", start: 0.5, end: 0.7 }] })] });
    expect(transcript_words(doc).map((x) => x.text)).toEqual(["yo", "hi"]);
  });
});
