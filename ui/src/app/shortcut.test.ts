import { describe, expect, it } from "vitest";
import { format_shortcut } from "./shortcut";

describe("format_shortcut", () => {
  it.each([
    ["Ctrl+K", "MacIntel", "⌘K"],
    ["Ctrl+Shift+P", "MacIntel", "⌘⇧P"],
    ["Alt+Shift+S", "macOS", "⌥⇧S"],
    ["Ctrl+scroll", "MacIntel", "⌘ scroll"],
    ["Shift click", "MacIntel", "⇧ click"],
    ["Ctrl+Shift drag", "MacIntel", "⌘+⇧ drag"],
    ["Ctrl+Up", "MacIntel", "⌘Up"],
    ["Meta+K", "MacIntel", "MetaK"],
    ["Esc", "MacIntel", "Esc"],
    ["Ctrl+K", "Linux x86_64", "Ctrl+K"],
    ["Shift click", "Win32", "Shift click"],
  ])("%s on %s reads %s", (label, platform, expected) => {
    expect(format_shortcut(label, platform)).toBe(expected);
  });
});
