// @vitest-environment node
import { describe, expect, it } from "vitest";
import { NOT_A_PROJECT, new_project, normalize_project, parse_project, serialize_project, strip_extension } from "./document";
import { clip, project } from "./fixture";
import type { ProjectDocument, TimelineTrack } from "./types";

describe("project text", () => {
  it("reads back what it wrote, unknown keys included and in place", () => {
    const doc = project(
      { video: [clip("v1", 0, 2, { futureClipKey: { a: 1 } })] },
      { futureTopKey: [1, "two"], fps: 30, markers: [1.5] } as Partial<ProjectDocument>,
    );
    const text = serialize_project(doc);
    const back = parse_project(text);
    expect(back).toEqual({ ...doc, format: "kavra-project", version: 1 });
    expect(serialize_project(back)).toBe(text);
    expect(Object.keys(JSON.parse(text)).slice(-2)).toEqual(["format", "version"]);
  });

  it("writes unsaved only as true, and keeps format and version where the document had them", () => {
    const doc = { ...new_project(), unsaved: true } as ProjectDocument;
    expect(JSON.parse(serialize_project(doc))).not.toHaveProperty("unsaved");
    expect(Object.keys(JSON.parse(serialize_project(doc, true))).slice(-3)).toEqual(["unsaved", "format", "version"]);
    const held = { format: "old", version: 9, ...new_project() } as ProjectDocument;
    const keys = Object.keys(JSON.parse(serialize_project(held, true)));
    expect(keys.slice(0, 2)).toEqual(["format", "version"]);
    expect(keys[keys.length - 1]).toBe("unsaved");
    expect(JSON.parse(serialize_project(held))).toMatchObject({ format: "kavra-project", version: 1 });
  });

  it.each([
    ["an array", "[]"],
    ["no tracks", '{"name":"x"}'],
    ["tracks not a list", '{"tracks":{}}'],
    ["null", "null"],
    ["text that is not JSON", "{"],
    ["a picture", "\u0089PNG\r\n"],
    ["an empty file", ""],
  ])("refuses %s with the project sentence", (_name, text) => {
    expect(() => parse_project(text)).toThrow(new Error(NOT_A_PROJECT));
  });
});

describe("normalize_project", () => {
  const track = (kind: TimelineTrack["kind"], extra: Partial<TimelineTrack> = {}): TimelineTrack => ({ kind, label: "mine", clips: [], ...extra });

  it("puts tracks in the fixed order and drops strays", () => {
    const doc = normalize_project({
      tracks: [
        track("music"),
        track("video", { id: "tv1" }),
        track("text"),
        track("audio", { micId: "mic1" }),
        track("video", { label: "B-roll", clips: [clip("b", 5, 6), clip("a", 1, 2)] }),
        track("video"),
        track("music", { id: "x" }),
      ],
    } as unknown as ProjectDocument);
    expect(doc.tracks.map((t) => [t.kind, t.label, t.id ?? t.micId ?? ""])).toEqual([
      ["text", "Text", ""],
      ["captions", "Captions", ""],
      ["video", "Video", ""],
      ["video", "mine", "tv1"],
      ["audio", "Sound", ""],
      ["audio", "mine", "mic1"],
      ["music", "Music", ""],
    ]);
    expect(doc.tracks[2].clips.map((c) => c.id)).toEqual(["a", "b"]);
  });

  it("fills the identity defaults and keeps other keys", () => {
    const doc = normalize_project({ tracks: [], aspect: "3:4", custom: 1 } as unknown as ProjectDocument);
    expect(doc.aspect).toBe("9:16");
    expect(doc.id).toMatch(/^p/);
    expect(doc.captionStyle).toBe("bold-pop");
    expect(doc.createdAt).toBeGreaterThan(0);
    expect(doc.custom).toBe(1);
    expect(normalize_project({ ...doc, aspect: "4:5" }).aspect).toBe("4:5");
  });

  it("makes a new project with five empty base tracks", () => {
    const doc = new_project();
    expect(doc.name).toBe("My first reel");
    expect(doc.tracks.map((t) => t.kind)).toEqual(["text", "captions", "video", "audio", "music"]);
  });
});

it.each([
  ["clip.mp4", "clip"],
  ["a.b.c", "a.b"],
  [".hidden", ".hidden"],
  ["plain", "plain"],
])("strip_extension(%s) is %s", (name, out) => {
  expect(strip_extension(name)).toBe(out);
});
