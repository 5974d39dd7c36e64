import { describe, expect, it } from "vitest";
import type { ProjectDocument, TimelineClip, TimelineTrack } from "../project/types";
import { parse_project, serialize_project, sorted_json } from "../project/document";
import { CacheRun, active_cache_span, cache_clip, cache_items, cyrb53, draft_export_request, render_cache_spans, span_key, span_request, type CacheItem } from "./render_cache";

const pic = { path: "/m/a.mp4", hasVideo: true };
const clip = (id: string, start: number, end: number, extra: Partial<TimelineClip> = {}): TimelineClip => ({ id, label: id, start, end, source: pic, ...extra });
const doc = (...tracks: TimelineClip[][]): ProjectDocument =>
  ({ id: "p", aspect: "9:16", captionStyle: "x", createdAt: 0, updatedAt: 0, tracks: tracks.map((clips, i): TimelineTrack => ({ kind: "video", label: `V${i}`, clips })) }) as ProjectDocument;

describe("render_cache_spans", () => {
  it.each([
    ["untouched main-track clips: none", doc([clip("a", 0, 5), clip("b", 5, 9)]), []],
    ["overlays 0.04 s apart merge", doc([clip("a", 0, 30)], [clip("o1", 1, 3), clip("o2", 3.04, 5)]), [[1, 5]]],
    ["overlays 0.06 s apart stay apart", doc([clip("a", 0, 30)], [clip("o1", 1, 3), clip("o2", 3.06, 5)]), [[1, 3], [3.06, 5]]],
    ["45 s: three of 15 s", doc([clip("a", 0, 60)], [clip("o", 5, 50)]), [[5, 20], [20, 35], [35, 50]]],
    ["20 s: one", doc([clip("a", 0, 60)], [clip("o", 5, 25)]), [[5, 25]]],
    ["0.4 s: dropped", doc([clip("a", 0, 60)], [clip("o", 5, 5.4)]), []],
    ["transition at 10 s starts at 9 s", doc([clip("a", 0, 10), clip("b", 10, 12, { transitionIn: { duration: 1 } })]), [[9, 12]]],
    ["transition at 0.5 s starts at 0", doc([clip("b", 0.5, 3, { transitionIn: { duration: 1 } })]), [[0, 3]]],
    ["speed, colour and fixes on the main track", doc([clip("a", 0, 2, { speed: 2 }), clip("b", 4, 6, { color: {} }), clip("c", 8, 9, { fix: { stabilize: true } })]), [[0, 2], [4, 6], [8, 9]]],
    ["variants and sound-only clips count for nothing", doc([clip("a", 0, 9)], [clip("v", 1, 4, { variant: true }), clip("s", 5, 8, { source: { path: "/x.wav", hasVideo: false } })]), []],
  ])("%s", (_, project, spans) => {
    expect(render_cache_spans(project).map((s) => [s.start, s.end])).toEqual(spans);
  });
});

describe("span_request and span_key", () => {
  const base = {
    aspect: "9:16",
    quality: "draft",
    outputPath: "",
    look: { name: "x" },
    graphicJobs: [],
    audioClips: [{ path: "/v.wav" }],
    captions: [{ text: "hi" }],
    videoClips: [
      { path: "/a.mp4", start: 0, end: 30, inPoint: 2, speed: 2, hdr: "pq" },
      { path: "/b.mp4", start: 0, end: 30, motion: [{ t: 0 }] },
      { path: "/c.mp4", start: 40, end: 45 },
      { path: "/d.mp4", start: 22, end: 25, transitionIn: { duration: 1 } },
      { path: "/e.mp4", start: 0, end: 9 },
    ],
  };
  const proxies: Record<string, string> = { "/a.mp4": "/p/a.mp4" };
  const request = span_request(base, { start: 10, end: 20 }, (p) => proxies[p]);

  it("keeps the span's clips, trims unanimated ones and uses proxies", () => {
    expect(request.videoClips).toEqual([
      { path: "/p/a.mp4", start: 10, end: 30, inPoint: 22, speed: 2 },
      { path: "/b.mp4", start: 0, end: 30, motion: [{ t: 0 }] },
      { path: "/d.mp4", start: 22, end: 25, transitionIn: { duration: 1 } },
    ]);
    expect(request).toMatchObject({ audioClips: [], captions: [], textOverlays: [], shapes: [], graphics: [], outputPath: "" });
    expect("look" in request || "graphicJobs" in request).toBe(false);
  });

  it("hashes with cyrb53, and any change gives a new key", () => {
    expect(cyrb53("a")).toBe((7929297801672961).toString(36));
    expect(span_key({ fps: 30 }, { start: 0, end: 20 })).toBe("bpi2qku3lz");
    const key = span_key(request, { start: 10, end: 20 });
    expect(key).toMatch(/^[0-9a-z]+$/);
    expect(span_key(request, { start: 10, end: 20.5 })).not.toBe(key);
    expect(span_key({ ...request, aspect: "1:1" }, { start: 10, end: 20 })).not.toBe(key);
  });
});

describe("cache items from the draft export request", () => {
  const graded = (color: Record<string, number>) =>
    doc([clip("a", 0, 4), clip("b", 4, 8, { color, transitionIn: { kind: "dip-black", duration: 1, ease: "inOut" } })]);

  it("asks for the span's picture with the transition's recipe, at draft quality and without overlays", () => {
    const [item] = cache_items(graded({ brightness: 0.2 }), "9:16", draft_export_request);
    expect([item.start, item.end]).toEqual([3, 8]);
    expect(item.request).toMatchObject({ aspect: "9:16", quality: "draft", fps: 30, outputPath: "", textOverlays: [], graphics: [] });
    expect("graphicJobs" in item.request).toBe(false);
    const clips = item.request.videoClips as Record<string, unknown>[];
    expect(clips.map((c) => c.path)).toEqual(["/m/a.mp4", "/m/a.mp4"]);
    expect(clips[1].transitionIn).toEqual({ kind: "dip-black", duration: 1, ease: "inOut", recipe: { mix: "cut", dip: { color: "#000000", gamma: 1 } } });
  });

  it("gives the same key to the same project however its records' keys are ordered, and a new key to an edit", () => {
    const edited = graded({ brightness: 0.2, contrast: 0.1 });
    // A save writes sorted keys; reopening reads them back in that order.
    const reopened = parse_project(sorted_json(JSON.parse(serialize_project(edited))));
    expect(Object.keys(reopened.tracks.flatMap((t) => t.clips).find((c) => c.id === "b")!.color as object)).toEqual(["brightness", "contrast"]);
    const key = (d: ProjectDocument) => cache_items(d, "9:16", draft_export_request).map((i) => i.key);
    expect(key(reopened)).toEqual(key(edited));
    expect(key(graded({ brightness: 0.3, contrast: 0.1 }))).not.toEqual(key(edited));
    expect(key(edited)).toEqual(key(edited));
  });
});

describe("the cached span at the playhead", () => {
  const ready = [{ start: 10, end: 20, key: "k1", path: "/c/k1.mp4" }];
  it.each([
    [8, true, undefined, false],
    [8.6, true, "k1", false],
    [10, true, "k1", true],
    [12, false, "k1", false],
    [20, true, undefined, false],
  ])("at %s s, playing %s", (t, playing, key, active) => {
    const found = active_cache_span(ready, t, playing);
    expect(found.span?.key).toBe(key);
    expect(found.active).toBe(active);
  });

  it("makes one muted clip object per key", () => {
    const a = cache_clip("k9", "/c/k9.mp4", 1, 3);
    expect(cache_clip("k9", "/c/k9.mp4", 1, 3)).toBe(a);
    expect(a).toMatchObject({ id: "cache-k9", label: "Preview cache", volume: 0, inPoint: 0 });
    expect(a.source).toMatchObject({ fileName: "k9.mp4", durationSec: 2, hasVideo: true, hasAudio: false });
  });
});

describe("a scheduling run", () => {
  const items: CacheItem[] = ["a", "b", "c"].map((key, i) => ({ start: i * 10, end: i * 10 + 10, key, request: {} }));

  function fake(answers: Record<string, string | Error>) {
    const calls: [string, Record<string, unknown>][] = [];
    const invoke = async <T,>(command: string, args: Record<string, unknown>): Promise<T> => {
      calls.push([command, args]);
      const answer = command === "render_cache" ? answers[String(args.key)] : null;
      if (answer instanceof Error) throw answer;
      return answer as T;
    };
    return { calls, invoke };
  }

  it("prunes to the current keys, skips ready spans and moves on after a failure", async () => {
    const ready = new Map([["b", "/c/b.mp4"], ["old", "/c/old.mp4"]]);
    const { calls, invoke } = fake({ a: new Error("cancelled"), c: "/c/c.mp4" });
    await new CacheRun(items, ready, () => undefined, invoke).run();
    expect(calls.map(([c, a]) => `${c} ${String(a.key ?? (a.keep as string[] | undefined)?.join(",") ?? "")}`)).toEqual([
      "prune_render_cache a,b,c",
      "render_cache a",
      "render_cache c",
    ]);
    expect([...ready.keys()].sort()).toEqual(["b", "c"]);
  });

  it.each([["full"], ["We couldn't start FFmpeg (gone)."]])("stops on %s", async (text) => {
    const { calls, invoke } = fake({ a: new Error(text), b: "/c/b.mp4" });
    await new CacheRun(items, new Map(), () => undefined, invoke).run();
    expect(calls.filter(([c]) => c === "render_cache")).toHaveLength(1);
  });

  it("a cancelled run records nothing more and empties the slot", async () => {
    const ready = new Map<string, string>();
    const { calls, invoke } = fake({ a: "/c/a.mp4", b: "/c/b.mp4" });
    const run = new CacheRun(items, ready, () => run.cancel(), invoke);
    await run.run();
    expect([...ready.keys()]).toEqual(["a"]);
    expect(calls.map(([c]) => c)).toContain("cancel_render_cache");
  });
});
