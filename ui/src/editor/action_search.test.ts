import { describe, expect, it } from "vitest";
import { MAX_LISTED, move_highlight, panel_actions, rank_actions, type SearchAction } from "./action_search";
import { MODE_SETTINGS } from "./layout";

const action = (id: string, label: string, group: string): SearchAction => ({ id, label, group, run: () => {} });
const CATALOGUE = [
  action("tool.zoom", "Zoom tool", "Tools"),
  action("view.zoomOut", "Zoom out", "Timeline"),
  action("edit.split", "Split at playhead", "Editing"),
  action("view.zoomIn", "Zoom in", "Timeline"),
  action("view.fit", "Zoom to the whole sequence", "Timeline"),
  action("marker.add", "Add marker", "Markers"),
  action("mark.in", "In point here", "Marks"),
];
const ids = (list: SearchAction[]) => list.map((a) => a.id);

describe("rank_actions", () => {
  it.each([
    ["zoom in", [], ["view.zoomOut", "view.zoomIn", "view.fit"]],
    ["ZOOM", [], ["tool.zoom", "view.zoomOut", "view.zoomIn", "view.fit"]],
    ["marker", [], ["marker.add"]],
    ["in", [], ["mark.in", "view.zoomOut", "edit.split", "view.zoomIn", "view.fit"]],
    ["nothing here", [], []],
    ["", ["marker.add", "view.fit", "gone"], ["marker.add", "view.fit", "tool.zoom", "view.zoomOut", "edit.split", "view.zoomIn", "mark.in"]],
    ["   ", [], CATALOGUE.map((a) => a.id)],
  ])("%j with recent %j", (query, recent, expected) => {
    expect(ids(rank_actions(CATALOGUE, query, recent))).toEqual(expected);
  });

  it("lists at most forty", () => {
    const many = Array.from({ length: 60 }, (_, i) => action(`a${i}`, `Action ${i}`, "Group"));
    expect(rank_actions(many, "action", [])).toHaveLength(MAX_LISTED);
    expect(rank_actions(many, "", [])).toHaveLength(MAX_LISTED);
  });

  it("offers one panel action per tab of the mode", () => {
    const opened: string[] = [];
    const list = panel_actions(MODE_SETTINGS.quick, (tab) => opened.push(tab));
    expect(list.map((a) => a.label)).toEqual(["Open Cameras", "Open Line up", "Open Auto edit", "Open Templates", "Open Look", "Open Titles", "Open Moments"]);
    list[1].run();
    expect(opened).toEqual(["lineup"]);
  });

  it.each([
    [0, -1, 3, 2],
    [2, 1, 3, 0],
    [0, 1, 0, 0],
  ] as const)("moving from %i by %i over %i rows lands on %i", (from, step, count, to) => {
    expect(move_highlight(from, step, count)).toBe(to);
  });
});

describe("ranking over the editor's own action table", () => {
  it("\"zoom in\" lists Zoom in, Zoom out and Zoom to the whole sequence, and not the Zoom tool", async () => {
    const { CATALOGUE } = await import("./actions/catalogue");
    const list = rank_actions(
      CATALOGUE.map((a) => ({ id: a.id, label: a.label, group: a.group, run: () => {} })),
      "zoom in",
      [],
    );
    expect(list.map((a) => a.label)).toEqual(["Zoom in", "Zoom out", "Zoom to the whole sequence"]);
  });
});
