import { describe, expect, it } from "vitest";
import { caption_vocabulary } from "./caption_words";

describe("caption_vocabulary", () => {
  it("keeps plain words first, then the written form of every fix", () => {
    const text = ["Kavra", "  kavra rozovav -> Kavra Rozovav ", "", "pod cast→podcast", "Tuvim", "gpt = GPT", "  "].join("\n");
    expect(caption_vocabulary(text)).toEqual(["Kavra", "Tuvim", "Kavra Rozovav", "podcast", "GPT"]);
  });

  it.each([
    ["-> orphan", ["-> orphan"]],
    ["heard ->", ["heard ->"]],
    ["a\r\nb", ["a", "b"]],
  ])("%j reads as %j", (text, words) => {
    expect(caption_vocabulary(text)).toEqual(words);
  });
});
