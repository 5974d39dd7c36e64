import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MoreSettings, initial_open, key_store, selected_speed } from "./blocks";
import { media } from "../../project/fixture";

afterEach(cleanup);
beforeEach(() => localStorage.clear());

describe("More settings", () => {
  it.each([
    [undefined, undefined, "studio", true],
    [undefined, undefined, "craft", false],
    [undefined, true, "quick", true],
    ["0", true, "studio", false],
    ["1", undefined, "craft", true],
    ["junk", undefined, "craft", false],
  ])("stored %s, default %s, mode %s → open %s", (stored, default_open, mode, open) => {
    if (stored !== undefined) localStorage.setItem("k", stored);
    expect(initial_open(key_store("k"), default_open, mode)).toBe(open);
  });

  it("keeps its toggled state for the next start", () => {
    render(<MoreSettings store={key_store("k")} mode="craft">body</MoreSettings>);
    fireEvent.click(screen.getByRole("button", { name: "More settings" }));
    expect(localStorage.getItem("k")).toBe("1");
    cleanup();
    render(<MoreSettings store={key_store("k")} mode="craft">body</MoreSettings>);
    expect(screen.getByText("body")).toBeTruthy();
  });
});

describe("speed chips", () => {
  it.each([
    [{}, 1],
    [{ speed: 2 }, 2],
    [{ speed: 2, speedRamp: [{ t: 0, speed: 1 }, { t: 1, speed: 2 }] }, undefined],
  ])("a clip with %j shows %s", (extra, chip) => {
    expect(selected_speed(media("v", 0, 2, extra))).toBe(chip);
  });
});
