import { describe, expect, it } from "vitest";
import { same_apart_from, same_items } from "./records";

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

describe("same_items", () => {
  const a = { id: "a" };
  const b = { id: "b" };
  it.each([
    ["the same items in the same order", [a, b], [a, b], true],
    ["equal but other items", [a], [{ id: "a" }], false],
    ["the same items in another order", [a, b], [b, a], false],
    ["one more item", [a], [a, b], false],
  ] as [string, object[], object[], boolean][])("%s", (_, x, y, same) => {
    expect(same_items(x, y)).toBe(same);
  });
});
