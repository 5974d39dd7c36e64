// @vitest-environment node
import { describe, expect, it } from "vitest";
import { clip, project } from "./fixture";
import {
  active_timeline,
  delete_timeline,
  new_timeline,
  next_timeline_name,
  rename_timeline,
  switch_timeline,
  timeline_list,
} from "./timelines";
import type { ProjectDocument } from "./types";

const start = () => ({ ...project({ video: [clip("v", 0, 3)] }), markers: [1], markerNotes: { "1.000": { note: "hi" } } }) as ProjectDocument;

describe("timelines", () => {
  it("a new blank timeline parks the old one under main", () => {
    const doc = start();
    expect(timeline_list(doc)).toEqual([{ id: "main", name: "Main" }]);
    const next = new_timeline(doc, next_timeline_name(doc), false);
    const list = timeline_list(next);
    expect(list.map((t) => t.name)).toEqual(["Main", "Timeline 2"]);
    expect(list[0].tracks?.[2].clips.map((c) => c.id)).toEqual(["v"]);
    expect(list[1]).not.toHaveProperty("tracks");
    expect(next.tracks.map((t) => t.clips.length)).toEqual([0, 0, 0, 0, 0]);
    expect(active_timeline(next)).toBe(list[1].id);
  });

  it("switching back and forth keeps each timeline exactly", () => {
    const doc = start();
    const dup = new_timeline(doc, next_timeline_name(doc, "Main"), true);
    expect(timeline_list(dup)[1].name).toBe("Main copy");
    expect(next_timeline_name(dup, "Main")).toBe("Main copy 2");
    const edited = { ...dup, markers: [2, 4] };
    const there = switch_timeline(edited, "main");
    expect(there.markers).toEqual([1]);
    expect(there.tracks).toEqual(doc.tracks);
    const back = switch_timeline(there, timeline_list(dup)[1].id);
    expect(back.markers).toEqual([2, 4]);
    expect(back.markerNotes).toEqual(doc.markerNotes);
    expect(switch_timeline(back, active_timeline(back))).toBe(back);
  });

  it("deleting the active first timeline activates the next; the only one is kept", () => {
    const doc = start();
    expect(delete_timeline(doc, "main")).toBe(doc);
    const two = switch_timeline(new_timeline(doc, "Short", false), "main");
    const left = delete_timeline(two, "main");
    expect(timeline_list(left).map((t) => t.name)).toEqual(["Short"]);
    expect(left.tracks[2].clips).toEqual([]);
  });

  it("renaming trims and refuses blanks", () => {
    const doc = new_timeline(start(), "B", false);
    expect(rename_timeline(doc, "main", "   ")).toBe(doc);
    expect(timeline_list(rename_timeline(doc, "main", `  ${"x".repeat(50)} `))[0].name).toHaveLength(40);
  });
});
