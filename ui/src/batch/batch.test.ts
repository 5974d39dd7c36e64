import { beforeEach, describe, expect, it, vi } from "vitest";
import type { MediaInfo } from "../app/media";
import { new_project } from "../project/document";
import { moment } from "../reel-plan/fixture";
import { set_pipeline_deps, type PipelineDeps } from "./pipeline";
import { QUEUE_KEY, get_queue, read_queue, reload_queue_for_tests, set_queue, with_queued, type BatchItem } from "./queue";
import { check_watch_folder, reset_batch_run_for_tests, run_batch } from "./run";

const media = (path: string, extra: Partial<MediaInfo> = {}): MediaInfo => ({
  path,
  fileName: path.split("/").pop()!,
  durationSec: 600,
  hasVideo: true,
  hasAudio: true,
  width: 1920,
  height: 1080,
  ...extra,
});

const item = (path: string, extra: Partial<BatchItem> = {}): BatchItem => ({
  id: path,
  path,
  fileName: path,
  durationSec: 600,
  status: "waiting",
  percent: 0,
  stage: "",
  reels: [],
  ...extra,
});

describe("reading the queue", () => {
  it("turns a video left working into a waiting one that starts over", () => {
    const stored = [item("/a", { status: "working", percent: 40, stage: "Listening" }), item("/b", { status: "done", percent: 100 })];
    expect(read_queue(JSON.stringify(stored))).toEqual([item("/a"), item("/b", { status: "done", percent: 100 })]);
  });

  it.each([null, "", "{", "{}", "42", '[{"nope":1}]'])("reads %j as an empty queue", (text) => {
    expect(read_queue(text)).toEqual([]);
  });
});

describe("adding videos", () => {
  it("drops a path already queued, a repeat in the same pick and a video without sound", () => {
    let n = 0;
    const list = [item("/a")];
    const next = with_queued(list, [media("/a"), media("/b"), media("/b"), media("/quiet", { hasAudio: false })], () => `id${++n}`);
    expect(next.map((i) => [i.id, i.path, i.status])).toEqual([
      ["/a", "/a", "waiting"],
      ["id1", "/b", "waiting"],
    ]);
    expect(with_queued(next, [media("/a")])).toBe(next);
  });
});

describe("a batch run", () => {
  const saved: string[] = [];
  const deps = (over: Partial<PipelineDeps> = {}): PipelineDeps => ({
    probe: async (path) => {
      if (path === "/broken") throw new Error("We couldn't read that file.");
      return media(path);
    },
    transcribe_words: async (_m, progress) => (progress(50, "Listening to your video…"), [{ text: "hi.", start: 0, end: 1 }]),
    peaks: async () => [],
    find_moments: (_w, o) => [moment(0, 30, 70, "One"), moment(60, 90, 60, "Two"), moment(120, 150, 50, "Three")].slice(0, o.count),
    face_share_pass: async (_m, pick) => pick(1),
    moment_project: (_m, mo) => new_project(mo.title),
    frame_project: async (p) => p,
    autosave: async (p) => void saved.push(p.name ?? ""),
    list_videos: async () => [],
    ...over,
  });

  beforeEach(() => {
    localStorage.clear();
    reload_queue_for_tests();
    reset_batch_run_for_tests();
    saved.length = 0;
  });

  it("makes each video's reels, marks a failed one and goes on, and says how many finished", async () => {
    set_pipeline_deps(deps());
    set_queue(() => [item("/a"), item("/broken"), item("/c"), item("/d", { status: "done" })]);
    const text = await run_batch(() => ({ reelsPerVideo: 3, view: "centre" }));
    expect(text).toBe("Finished 2 videos. Your reels are in Batch reels on Home.");
    const list = get_queue();
    expect(list.map((i) => i.status)).toEqual(["done", "failed", "done", "done"]);
    expect(list[0].reels.map((r) => [r.title, r.hookScore])).toEqual([
      ["One", 70],
      ["Two", 60],
      ["Three", 50],
    ]);
    expect(list[1]).toMatchObject({ error: "We couldn't read that file.", stage: "" });
    expect(saved.length).toBe(6);
    expect(read_queue(localStorage.getItem(QUEUE_KEY))).toEqual(list);
  });

  it("stores the queue when a video changes state, not on its progress ticks; a reload mid-run finds the queue", async () => {
    let mid: BatchItem[] = [];
    set_pipeline_deps(
      deps({
        transcribe_words: async (_m, progress) => {
          for (let p = 1; p <= 50; p++) progress(p, "Listening to your video…");
          mid = read_queue(localStorage.getItem(QUEUE_KEY));
          return [{ text: "hi.", start: 0, end: 1 }];
        },
      }),
    );
    set_queue(() => [item("/a"), item("/b", { status: "done" })]);
    const writes = vi.spyOn(Storage.prototype, "setItem");
    try {
      await run_batch(() => ({ reelsPerVideo: 3, view: "centre" }));
      // one write as the video starts working, one as it is done
      expect(writes.mock.calls.filter(([key]) => key === QUEUE_KEY)).toHaveLength(2);
    } finally {
      writes.mockRestore();
    }
    expect(mid).toEqual([item("/a"), item("/b", { status: "done" })]);
    reload_queue_for_tests();
    expect(get_queue().map((i) => [i.path, i.status, i.reels.length])).toEqual([
      ["/a", "done", 3],
      ["/b", "done", 0],
    ]);
  });

  it("a stopped framing ends the run after this video; other framing failures keep the reel centred", async () => {
    let calls = 0;
    set_pipeline_deps(
      deps({
        frame_project: async (p) => {
          calls++;
          if (calls === 1) throw new Error("No face model.");
          if (calls === 2) throw "Stopped.";
          return p;
        },
      }),
    );
    set_queue(() => [item("/a"), item("/b")]);
    expect(await run_batch(() => ({ reelsPerVideo: 3, view: "both" }))).toBe("Finished 1 video. Your reels are in Batch reels on Home.");
    expect(calls).toBe(2);
    expect(get_queue().map((i) => i.status)).toEqual(["done", "waiting"]);
    expect(get_queue()[0].reels.length).toBe(3);
  });

  it("frames no reel of a portrait video", async () => {
    let calls = 0;
    set_pipeline_deps(deps({ probe: async (p) => media(p, { width: 1080, height: 1920 }), frame_project: async (p) => (calls++, p) }));
    set_queue(() => [item("/a")]);
    await run_batch(() => ({ reelsPerVideo: 3, view: "both" }));
    expect(calls).toBe(0);
  });

  it("the watched folder queues only new videos with sound", async () => {
    set_pipeline_deps(
      deps({
        list_videos: async () => ["/w/a.mp4", "/w/new.mp4", "/w/quiet.mp4", "/broken"],
        probe: async (p) => {
          if (p === "/broken") throw new Error("busy");
          return media(p, { hasAudio: p !== "/w/quiet.mp4" });
        },
      }),
    );
    set_queue(() => [item("/w/a.mp4")]);
    expect(await check_watch_folder("/w")).toBe(1);
    expect(get_queue().map((i) => i.path)).toEqual(["/w/a.mp4", "/w/new.mp4"]);
    expect(await check_watch_folder("/w")).toBe(0);
  });
});
