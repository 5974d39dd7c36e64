import { describe, expect, it } from "vitest";
import { same_apart_from } from "./records";

describe("same_apart_from", () => {
  const shared = { label: "Intro" };
  const cases: [string, object, object, boolean][] = [
    ["the same apart from an ignored field", { start: 1, end: 2, look: shared }, { start: 3, end: 4, look: shared }, true],
    ["another field changed", { start: 1, look: shared }, { start: 1, look: { label: "Intro" } }, false],
    ["a field only one of them has", { start: 1 }, { start: 1, muted: true }, false],
    ["an ignored field only one of them has", { start: 1 }, { start: 1, end: 2 }, true],
  ];
  it.each(cases)("%s", (_, a, b, same) => {
    expect(same_apart_from(a as Record<string, unknown>, b as Record<string, unknown>, ["start", "end"])).toBe(same);
  });
});
