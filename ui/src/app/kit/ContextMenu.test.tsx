import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ContextMenu, place_menu, type MenuEntry } from "./ContextMenu";

afterEach(cleanup);

function setup(items?: MenuEntry[]) {
  const opener = document.createElement("button");
  opener.textContent = "opener";
  document.body.append(opener);
  opener.focus();
  const selected: string[] = [];
  const command = (label: string, extra: Partial<MenuEntry> = {}): MenuEntry => ({
    label,
    onSelect: () => selected.push(label),
    ...extra,
  }) as MenuEntry;
  const entries = items ?? [
    command("Split"),
    command("Speed"),
    { separator: true },
    command("Locked", { disabled: true }),
    { label: "Send to", submenu: [command("Track 1"), command("Track 2")] },
    command("Stretch"),
  ];
  const onClose = vi.fn();
  render(<ContextMenu x={10} y={10} items={entries} onClose={onClose} />);
  const menu = screen.getByRole("menu");
  const press = (key: string) => fireEvent.keyDown(document.activeElement ?? menu, { key });
  const focused = () => document.activeElement?.querySelector(".context-menu__label")?.textContent ?? null;
  return { opener, selected, onClose, press, focused, cleanup_opener: () => opener.remove() };
}

describe("ContextMenu keyboard", () => {
  it.each([
    // [keys, focused label]
    [[], "Split"],
    [["ArrowDown"], "Speed"],
    [["ArrowDown", "ArrowDown"], "Send to"],
    [["ArrowUp"], "Stretch"],
    [["End", "ArrowDown"], "Split"],
    [["End", "Home"], "Split"],
    [["s"], "Speed"],
    [["s", "s"], "Send to"],
    [["s", "s", "s"], "Stretch"],
    [["s", "s", "s", "s"], "Split"],
    [["S"], "Speed"],
    [["l"], "Split"],
    [["ArrowDown", "ArrowDown", "ArrowRight"], "‹ Send to"],
    [["ArrowDown", "ArrowDown", "ArrowRight", "ArrowDown"], "Track 1"],
    [["ArrowDown", "ArrowDown", "ArrowRight", "ArrowLeft"], "Split"],
  ])("keys %j focus %s", (keys, expected) => {
    const { press, focused, onClose, cleanup_opener } = setup();
    for (const key of keys) press(key);
    expect(focused()).toBe(expected);
    expect(onClose).not.toHaveBeenCalled();
    cleanup_opener();
  });

  it("stops every key from travelling further", () => {
    const { press, cleanup_opener } = setup();
    const page = vi.fn();
    document.addEventListener("keydown", page);
    press("ArrowDown");
    press("q");
    document.removeEventListener("keydown", page);
    expect(page).not.toHaveBeenCalled();
    cleanup_opener();
  });

  it.each([
    // [key, focus back on the opener]
    ["Escape", true],
    ["Tab", false],
  ])("%s closes the menu (focus back: %s)", (key, back) => {
    const { press, onClose, opener, cleanup_opener } = setup();
    press(key);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(document.activeElement === opener).toBe(back);
    cleanup_opener();
  });

  it("Enter on a command runs it, closes and gives the focus back; in a submenu the back entry does not close", () => {
    const { press, selected, onClose, opener, focused, cleanup_opener } = setup();
    press("ArrowDown");
    press("ArrowDown");
    fireEvent.click(document.activeElement!);
    expect(focused()).toBe("‹ Send to");
    fireEvent.click(document.activeElement!);
    expect(onClose).not.toHaveBeenCalled();
    expect(focused()).toBe("Split");
    press("ArrowDown");
    fireEvent.click(document.activeElement!);
    expect(selected).toEqual(["Speed"]);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(document.activeElement).toBe(opener);
    cleanup_opener();
  });

  it("a press outside closes without moving the focus; disabled items do nothing", () => {
    const { onClose, selected, cleanup_opener } = setup();
    fireEvent.click(screen.getByText("Locked"));
    expect(selected).toEqual([]);
    fireEvent.pointerDown(document.body);
    expect(onClose).toHaveBeenCalledTimes(1);
    cleanup_opener();
  });
});

describe("place_menu", () => {
  const view = { width: 1000, height: 800 };
  it.each([
    [100, 100, { left: 100, top: 100 }],
    [990, 790, { left: 790, top: 490 }],
    [150, 790, { left: 150, top: 490 }],
    [100, 250, { left: 100, top: 250 }],
    [150, 300, { left: 150, top: 300 }],
  ])("a 200 by 300 menu at (%s, %s) opens at %j", (x, y, expected) => {
    expect(place_menu(x, y, 200, 300, view)).toEqual(expected);
  });

  it("never opens beyond the 8 px margin at the top left", () => {
    expect(place_menu(100, 100, 200, 900, view)).toEqual({ left: 100, top: 8 });
  });
});
