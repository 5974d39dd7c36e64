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

  describe("a reel plan saved while it listens", () => {
    /** The whole document written in one go, as any project is. */
    const plain = (doc: ProjectDocument, unsaved = false) => {
      const out: Record<string, unknown> = { ...doc };
      delete out.unsaved;
      if (unsaved) out.unsaved = true;
      out.format = "kavra-project";
      out.version = 1;
      return JSON.stringify(out);
    };
    const words = (from: number, count: number) =>
      Array.from({ length: count }, (_, i) => ({ text: i % 7 ? `w${from + i}` : `"Q${from + i}?"`, start: (from + i) * 0.31, end: (from + i) * 0.31 + 0.2 }));
    const plan_doc = (plan: Record<string, unknown>, extra: Record<string, unknown> = {}) =>
      ({ ...new_project("talk · reel plan"), id: "p1", reelPlan: { version: 1, status: "new", ...plan }, ...extra }) as ProjectDocument;

    it("writes the same text, byte for byte, as its words grow, its reels change and its list is rebuilt", () => {
      const heard = words(0, 50);
      const reel = { id: "rp1", moment: { start: 1, end: 20, title: "Why?", sentences: [{ words: heard.slice(0, 3) }] }, aspect: "9:16", captionStyle: null };
      const steps: [string, ProjectDocument, boolean?][] = [];
      let list = heard.slice(0, 10);
      steps.push(["the first chunk", plan_doc({ words: list, reels: [], heard: 3 })]);
      list = [...list, ...heard.slice(10, 30)];
      steps.push(["more words and a reel", plan_doc({ words: list, reels: [reel], heard: 9 }), true]);
      steps.push(["the same words again", plan_doc({ words: list, reels: [{ ...reel, aspect: "1:1" }], heard: 9, shots: [1.5] })]);
      // A caller that pushes onto the list it saved before, and later puts another word in its place.
      list.push(...heard.slice(30, 40));
      steps.push(["words pushed onto the saved list", plan_doc({ words: list, reels: [reel] })]);
      for (const [name, doc, unsaved] of steps.splice(0)) expect(serialize_project(doc, unsaved), name).toBe(plain(doc, unsaved));
      list[5] = { ...list[5], text: "changed" };
      steps.push(["a word replaced in the saved list", plan_doc({ words: list, reels: [reel] })]);
      steps.push(["fewer words", plan_doc({ words: list.slice(0, 4), reels: [reel] })]);
      // A hole in a list is written as null, as JSON.stringify writes it.
      steps.push(["no words", plan_doc({ words: [], reels: [reel, undefined, 3, , null] })]);
      steps.push(["words that are not objects", plan_doc({ words: [1, "two", null, undefined], reels: "none" })]);
      steps.push(["keys without a text", plan_doc({ words: heard, skip: undefined, run: () => 1 }, { reelPlanNote: undefined })]);
      steps.push(["a plan without words", plan_doc({ reels: [reel] })]);
      steps.push(["no plan", { ...new_project(), reelPlan: null } as ProjectDocument]);
      for (const [name, doc, unsaved] of steps) expect(serialize_project(doc, unsaved), name).toBe(plain(doc, unsaved));
    });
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
