import { beforeEach, describe, expect, it, vi } from "vitest";

const bridge = await vi.hoisted(() => import("../app/test_bridge").then((fake) => fake.fake_bridge()));
vi.mock("../app/bridge", () => bridge.module());

import { clip, media, project } from "./fixture";
import { banner_text, find_missing_media, found_message, missing_media, project_media, relink_project } from "./missing_media";

const { answers } = bridge;

beforeEach(() => bridge.reset());

const doc = project({
  video: [
    media("a", 0, 2, { source: { path: "/m/a.mp4", sizeBytes: 10 } }),
    clip("s", 2, 3, { still: { path: "/m/still.png" } }),
    media("a2", 3, 4, { source: { path: "/m/a.mp4", sizeBytes: 10 } }),
  ],
  audio: [media("b", 0, 2, { source: { path: "/m/b.wav", sizeBytes: 0 } })],
});

describe("missing media", () => {
  it("lists each path once with its expected size; stills come without one", () => {
    expect(project_media(doc)).toEqual([
      { path: "/m/a.mp4", size: 10 },
      { path: "/m/b.wav", size: null },
      { path: "/m/still.png", size: null },
    ]);
  });

  it("answers the files the back end can't find, and nothing when it can't ask", async () => {
    answers.files_exist = (args) => (args.paths as string[]).map((p) => p !== "/m/still.png");
    expect(await missing_media(doc)).toEqual([{ path: "/m/still.png", size: null }]);
    delete answers.files_exist;
    expect(await missing_media(doc)).toEqual([]);
  });

  it("a found file that can't be probed relinks a still but leaves a source alone", async () => {
    answers.find_media = () => ["/new/a.mp4", null, "/new/still.png"];
    answers.probe_media = (args) => {
      if (args.path === "/new/a.mp4") throw "We couldn't read that file.";
      return { path: args.path, hasVideo: true };
    };
    const map = await find_missing_media("/new", project_media(doc));
    expect([...map.keys()]).toEqual(["/m/a.mp4", "/m/still.png"]);
    const relinked = relink_project(doc, map);
    const clips = relinked.tracks.flatMap((t) => t.clips);
    expect(clips.find((c) => c.id === "a")?.source?.path).toBe("/m/a.mp4");
    expect(clips.find((c) => c.id === "s")?.still).toEqual({ path: "/new/still.png" });
    expect(relink_project(doc, new Map())).toBe(doc);
  });

  it.each([
    [1, "1 file can't be found: f0.mp4"],
    [3, "3 files can't be found: f0.mp4, f1.mp4, f2.mp4"],
    [6, "6 files can't be found: f0.mp4, f1.mp4, f2.mp4…"],
  ])("the banner names %i missing files", (n, text) => {
    expect(banner_text(Array.from({ length: n }, (_, i) => ({ path: `C:\\x\\f${i}.mp4`, size: null })))).toBe(text);
  });

  it.each([
    [0, 2, "info", "None of the missing files are in that folder. Try another one."],
    [1, 0, "success", "Found 1 file."],
    [2, 3, "success", "Found 2 files. 3 still missing: try another folder."],
  ] as const)("found %i, %i left", (found, left, tone, text) => {
    expect(found_message(found, left)).toEqual({ tone, text });
  });
});
