import { describe, expect, it } from "vitest";
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { HELP_ANSWERS, HELP_TOPICS, search_help } from "./help";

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

describe("help names real controls", () => {
  // Every label the help quotes must be a text the interface shows somewhere:
  // a string of its own or a line of JSX text in a source file other than the help.
  const root = path.resolve(__dirname, "..");
  const sources = readdirSync(root, { recursive: true, encoding: "utf8" })
    .filter((file) => /\.tsx?$/.test(file) && !/\.test\.tsx?$/.test(file) && !file.endsWith("help.ts"))
    .map((file) => readFileSync(path.join(root, file), "utf8"))
    .join("\n");
  const texts = [...HELP_ANSWERS.map((a) => a.answer), ...HELP_TOPICS.flatMap((t) => t.steps)];
  const labels = [...new Set(texts.flatMap((text) => [...text.matchAll(/“([^”]+)”/g)].map((m) => m[1])))];

  it("quotes at least the main controls", () => {
    expect(labels).toEqual(expect.arrayContaining(["Empty episode", "Make reels from a long video", "Recent episodes", "Export"]));
  });

  it.each(labels)("“%s” is a label of the interface", (label) => {
    const escaped = label.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    const shown = new RegExp(`(["\`>]|^\\s*)${escaped}(["\`<]|\\s*$)`, "m");
    expect(shown.test(sources)).toBe(true);
  });
});
