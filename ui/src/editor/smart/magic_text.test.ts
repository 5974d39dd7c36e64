// @vitest-environment node
import { describe, expect, it } from "vitest";
import { count_text, length_text, overall_percent, pauses_found_text } from "./magic_text";

describe("Magic panel wording", () => {
  it.each([
    [[1, "pause"], "1 pause"],
    [[0, "pause"], "0 pauses"],
    [[3, "filler word"], "3 filler words"],
  ] as const)("count %j", ([n, word], text) => {
    expect(count_text(n, word)).toBe(text);
  });

  it.each([
    [12.4, "12 s"],
    [59.4, "59 s"],
    [60, "1 min 0 s"],
    [135.6, "2 min 16 s"],
  ])("length %s", (seconds, text) => {
    expect(length_text(seconds)).toBe(text);
  });

  it("reports found pauses, or why there are none, and the progress over several clips", () => {
    expect(pauses_found_text(4, 3.2, false)).toBe("We found 4 pauses (3 s).");
    expect(pauses_found_text(0, 0, true)).toBe("No pauses to remove. Your reel is already tight.");
    expect(pauses_found_text(0, 0, false)).toBe("No long pauses found. Try Tight in More settings.");
    expect(overall_percent(1, 50, 4)).toBe(37.5);
  });
});
