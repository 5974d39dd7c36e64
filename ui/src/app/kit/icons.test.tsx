import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ICON_SET, Icon } from "./icons";

describe("icons", () => {
  it("draws each icon with the font's own character for its drawing", () => {
    const codepoints: Record<string, number> = JSON.parse(
      readFileSync(createRequire(import.meta.url).resolve("lucide-static/font/codepoints.json"), "utf8"),
    );
    const wrong = Object.entries(ICON_SET).filter(([, [drawing, codepoint]]) => codepoints[drawing] !== codepoint);
    expect(wrong).toEqual([]);
  });

  it("keeps the glyph out of the text around it", () => {
    const { getByRole } = render(
      <button type="button">
        <Icon name="save" size={16} />
        Save
        <Icon name="no-such-icon" />
      </button>,
    );
    const button = getByRole("button", { name: "Save" });
    expect(button.textContent).toBe("Save");
    const [known, unknown] = Array.from(button.querySelectorAll(".kav-icon"));
    expect(known.getAttribute("data-glyph")).toBe(String.fromCodePoint(ICON_SET.save[1]));
    expect((known as HTMLElement).style.fontSize).toBe("16px");
    expect(unknown.hasAttribute("data-glyph")).toBe(false);
  });
});
