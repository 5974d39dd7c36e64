import { describe, expect, it } from "vitest";
import { HELP_ANSWERS, search_help } from "./help";

describe("search_help", () => {
  it.each([
    ["caption wrong", ["My captions have wrong words", "Captions are slow or the wrong language"]],
    ["  CAPTION   Wrong ", ["My captions have wrong words", "Captions are slow or the wrong language"]],
    ["150%", ["Text is too small"]],
    ["undo ctrl+z", ["How do I undo something?"]],
    ["zebra", []],
  ])("%j lists %j", (text, questions) => {
    expect(search_help(text).map((entry) => entry.question)).toEqual(questions);
  });

  it("lists every answer in table order without search terms", () => {
    expect(search_help("   ")).toEqual(HELP_ANSWERS);
  });
});
