import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { reload_settings_for_tests, update_settings } from "../../app/stores/settings";
import { active_keymap } from "./keymap";
import { KeyboardSettings } from "./KeyboardSettings";

beforeEach(() => {
  localStorage.clear();
  reload_settings_for_tests();
  update_settings({ mode: "craft", keys: { preset: "premiere", custom: {} } });
});

afterEach(() => {
  cleanup();
  localStorage.clear();
  reload_settings_for_tests();
});

function row(label: string): HTMLElement {
  return screen.getByText(new RegExp(`^${label} · `)).closest("li") as HTMLElement;
}

describe("the keyboard settings page", () => {
  it("keeps capturing through a lone modifier, then asks before taking a key from another action", () => {
    render(<KeyboardSettings />);
    const split = row("Add edit \\(split at the playhead\\)");
    fireEvent.click(within(split).getByRole("button", { name: "Change" }));
    fireEvent.keyDown(window, { code: "ShiftLeft", shiftKey: true });
    expect(within(row("Add edit \\(split at the playhead\\)")).getByText("Press a key… (Esc to cancel)")).toBeTruthy();
    fireEvent.keyDown(window, { code: "KeyS" });
    const dialog = screen.getByRole("dialog");
    expect(dialog.textContent).toContain("S is already used by “Snapping on or off”. Use it for “Add edit (split at the playhead)” instead?");
    fireEvent.click(within(dialog).getByRole("button", { name: "Replace" }));
    expect(active_keymap().map["edit.split"]).toEqual(["S"]);
    expect(active_keymap().map["view.snap"]).toEqual([]);
    expect(within(row("Snapping on or off")).getByText("No key")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Reset Snapping on or off" })).toBeTruthy();
  });

  it("Escape cancels capturing; Clear removes the keys until Reset", () => {
    render(<KeyboardSettings />);
    fireEvent.click(within(row("Undo")).getByRole("button", { name: "Change" }));
    fireEvent.keyDown(window, { code: "Escape" });
    expect(within(row("Undo")).queryByText("Press a key… (Esc to cancel)")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Remove the key for Undo" }));
    expect(within(row("Undo")).getByText("No key")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Reset Undo" }));
    expect(within(row("Undo")).getByText("Ctrl+Z")).toBeTruthy();
  });

  it("searches labels, groups and keys", () => {
    render(<KeyboardSettings />);
    fireEvent.change(screen.getByRole("textbox", { name: "Search commands or keys" }), { target: { value: "ctrl+shift+z" } });
    const list = screen.getByRole("list", { name: "Shortcuts, Premiere Pro" });
    expect(within(list).getAllByRole("listitem").map((li) => li.querySelector(".keyboard-settings__name")?.textContent)).toEqual(["Redo · Editing"]);
  });
});
