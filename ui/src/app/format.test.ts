import { describe, expect, it } from "vitest";
import { format_duration, format_edited_ago } from "./format";

describe("Home's texts", () => {
  it.each([
    [0, "0:00"],
    [59.6, "1:00"],
    [754, "12:34"],
    [3725, "1:02:05"],
    [-3, "0:00"],
  ])("%s seconds last %s", (seconds, text) => {
    expect(format_duration(seconds)).toBe(text);
  });

  const now = 10_000_000_000;
  it.each([
    [59_000, "just now"],
    [60_000, "1 min ago"],
    [3_599_000, "59 min ago"],
    [3_600_000, "1 hour ago"],
    [7_200_000, "2 hours ago"],
    [86_400_000, "yesterday"],
    [3 * 86_400_000, "3 days ago"],
    [-5_000, "just now"],
  ])("edited %s ms ago reads %s", (ago, text) => {
    expect(format_edited_ago(now - ago, now)).toBe(text);
  });
});
