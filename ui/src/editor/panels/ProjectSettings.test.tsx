import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { project } from "../../project/fixture";
import type { ProjectDocument } from "../../project/types";
import { ProjectSettings, shown_size, with_background } from "./ProjectSettings";

afterEach(cleanup);

describe("project settings", () => {
  it.each([
    ["the black swatch", "#000000", false, undefined],
    ["the picker's black", "#000000", true, "#000000"],
    ["another swatch", "#1E3A8A", false, "#1E3A8A"],
  ])("%s stores %s as %s", (_, colour, picker, stored) => {
    expect(with_background(project({}, { background: "#FF9466" }), colour, picker).background).toBe(stored);
  });

  it.each([
    ["draft", "720p"],
    ["ultra", "4K"],
    ["high", "1080p"],
    [undefined, "1080p"],
  ])("quality %s shows as %s", (quality, label) => {
    expect(shown_size(quality)).toBe(label);
  });

  it("renames on leaving the field, drops the typed name on Escape, and reports shape changes", () => {
    const applied: [ProjectDocument, string][] = [];
    render(<ProjectSettings doc={project({}, { name: "Show", aspect: "9:16" })} apply={(d, m) => applied.push([d, m])} />);
    const name = screen.getByRole("textbox", { name: "Project name" });
    fireEvent.focus(name);
    fireEvent.change(name, { target: { value: "  Pilot  " } });
    fireEvent.blur(name);
    fireEvent.focus(name);
    fireEvent.change(name, { target: { value: "Nope" } });
    fireEvent.keyDown(name, { key: "Escape" });
    fireEvent.click(screen.getByRole("radio", { name: "4:5" }));
    expect(applied.map(([d, m]) => [m, d.name, d.aspect])).toEqual([
      ["Renamed to Pilot.", "Pilot", "9:16"],
      ["Shape set to 4:5 feed post.", "Show", "4:5"],
    ]);
  });
});
