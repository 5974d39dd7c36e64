// Shortcut labels in the platform's own form, for tooltips and menus.

export function is_mac_platform(platform: string = typeof navigator !== "undefined" ? navigator.platform : ""): boolean {
  return /mac/i.test(platform);
}

const MAC_MODIFIERS: Record<string, string> = { Ctrl: "⌘", Cmd: "⌘", Alt: "⌥", Shift: "⇧" };

export function format_shortcut(label: string, platform?: string): string {
  if (!is_mac_platform(platform)) return label;
  if (/\s/.test(label.replace(/\+/g, ""))) {
    // A phrase such as "Ctrl+scroll" or "Shift click": swap the modifier words only.
    return label.replace(/\b(Ctrl|Cmd|Alt|Shift)\b/g, (word) => MAC_MODIFIERS[word]);
  }
  const parts = label.split("+");
  const key = parts.pop() ?? "";
  if (parts.length === 0) return key;
  const modifiers = parts.map((part) => MAC_MODIFIERS[part] ?? part).join("");
  return /^[a-z]{2}/.test(key) ? `${modifiers} ${key}` : `${modifiers}${key}`;
}
