import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ProjectDocument, TimelineClip, TimelineTrack } from "../project/types";
import { CATALOG_KEY, forget_catalog_for_tests, load_catalog, type LibraryItem } from "./catalog";
import { collect_credits, credit_line, type SourceCredit } from "./credits";
import { duration_text, filter_library, moods_of } from "./filter";
import { wave_bars } from "./LibraryWave";
import { MIX_PRESETS, apply_mix_preset, can_mix, set_duck } from "./mix";
import { add_to_music_tracks, library_clip } from "./place";

const item = (over: Partial<LibraryItem>): LibraryItem => ({
  id: "i",
  file: "music/i.m4a",
  title: "Item",
  author: "Someone",
  kind: "music",
  mood: "calm",
  duration: 30,
  licence: "CC0-1.0",
  source: "https://example.test/i",
  sourceName: "Example",
  sha256: "0".repeat(64),
  size: 10,
  peaks: [],
  ...over,
});

const clip = (over: Partial<TimelineClip>): TimelineClip => ({ id: "c", label: "c", start: 0, end: 1, ...over }) as TimelineClip;
const track = (kind: TimelineTrack["kind"], clips: TimelineClip[]): TimelineTrack => ({ kind, label: kind, clips });
const project = (tracks: TimelineTrack[]): ProjectDocument => ({ tracks, updatedAt: 0 }) as unknown as ProjectDocument;

describe("filter_library", () => {
  const items = [
    item({ id: "a", bpm: 95, mood: "calm", title: "Morning" }),
    item({ id: "b", bpm: 125, mood: "upbeat", genre: "Lo-fi" }),
    item({ id: "c", bpm: 126, mood: "calm", author: "Ada Beat" }),
    item({ id: "d", mood: "dark", duration: 61 }),
    item({ id: "e", kind: "sfx", mood: "ui", duration: 2 }),
    item({ id: "f", kind: "sfx", mood: "impact", duration: 2.1 }),
  ];
  const base = { kind: "music" as const, q: "", mood: null, tempo: null, maxSeconds: null };
  it.each([
    [{ tempo: "medium" as const }, ["a", "b"]],
    [{ tempo: "fast" as const }, ["c"]],
    [{ tempo: "slow" as const }, []],
    [{ maxSeconds: 60 }, ["a", "b", "c"]],
    [{ kind: "sfx" as const, maxSeconds: 2 }, ["e"]],
    [{ q: "  MORNING " }, ["a"]],
    [{ q: "lo-fi" }, ["b"]],
    [{ q: "ada" }, ["c"]],
    [{ q: "dark" }, ["d"]],
    [{ mood: "calm" }, ["a", "c"]],
  ])("%o keeps %o", (f, ids) => {
    expect(filter_library(items, { ...base, ...f }).map((i) => i.id)).toEqual(ids);
  });
  it("offers moods in order of first appearance", () => {
    expect(moods_of(items, "music")).toEqual(["calm", "upbeat", "dark"]);
  });
  it.each([
    [4, "4.0s"],
    [9.96, "10.0s"],
    [10, "0:10"],
    [65, "1:05"],
  ])("duration %s reads %s", (s, text) => expect(duration_text(s)).toBe(text));
});

describe("load_catalog", () => {
  const fetcher = vi.fn();
  beforeEach(() => {
    forget_catalog_for_tests();
    localStorage.clear();
    vi.stubGlobal("fetch", fetcher);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    fetcher.mockReset();
  });
  const answer = (items: LibraryItem[]) => ({ ok: true, json: async () => ({ items, version: 3 }) });

  it("keeps CC0 items only, stores them, and shares one load", async () => {
    fetcher.mockResolvedValue(answer([item({ id: "a" }), item({ id: "b", licence: "CC-BY-4.0" })]));
    const [one, two] = await Promise.all([load_catalog(), load_catalog()]);
    expect(one).toBe(two);
    expect(one.offline).toBe(false);
    expect(one.catalog?.items.map((i) => i.id)).toEqual(["a"]);
    expect(one.catalog?.version).toBe(3);
    expect(JSON.parse(localStorage.getItem(CATALOG_KEY)!).items).toHaveLength(1);
    await load_catalog();
    expect(fetcher).toHaveBeenCalledTimes(1);
    expect(fetcher.mock.calls[0][1]).toEqual({ cache: "no-cache" });
  });

  it("falls back to the stored copy offline and retries on the next load", async () => {
    localStorage.setItem(CATALOG_KEY, JSON.stringify({ items: [item({ id: "kept" })] }));
    fetcher.mockRejectedValueOnce(new TypeError("offline"));
    const first = await load_catalog();
    expect(first).toEqual({ catalog: { items: [expect.objectContaining({ id: "kept" })] }, offline: true });
    await Promise.resolve();
    fetcher.mockResolvedValueOnce(answer([item({ id: "new" })]));
    expect((await load_catalog()).catalog?.items[0].id).toBe("new");
  });

  it("answers null offline with nothing stored", async () => {
    fetcher.mockResolvedValue({ ok: false, status: 503 });
    expect(await load_catalog()).toEqual({ catalog: null, offline: true });
  });
});

describe("library music length", () => {
  const video = track("video", [clip({ start: 0, end: 30 })]);
  const doc = project([video, track("music", [])]);
  const media = { path: "/bed.m4a", fileName: "bed.m4a", durationSec: 60, hasVideo: false, hasAudio: true };
  it.each([
    [10, 10, 22, 2],
    [25, 25, 30, 1.25],
    [29.5, 29.5, 89.5, 2],
  ])("at %s s the bed runs %s–%s with a %s s fade", (at, start, end, fade) => {
    const c = library_clip(doc, "music", "Bed", media, at);
    expect([c.start, c.end, c.fadeOut, c.fadeIn, c.volume]).toEqual([start, end, fade, 0.5, 0.5]);
  });
  it("adds to every music track in start order", () => {
    const two = project([video, track("music", [clip({ id: "late", start: 40, end: 41 })]), track("music", [])]);
    const next = add_to_music_tracks(two, library_clip(two, "sfx", "Pop", { ...media, durationSec: 0.4 }, 5));
    expect(next.tracks[1].clips.map((c) => c.start)).toEqual([5, 40]);
    expect(next.tracks[2].clips[0]).toMatchObject({ label: "Pop", start: 5, end: 5.4, volume: 0.9, inPoint: 0 });
    expect(next.tracks[0]).toBe(video);
  });
});

describe("mix presets and ducking", () => {
  const doc = project([
    track("video", [clip({ source: { path: "/v.mp4", hasAudio: true } }), clip({ id: "mute", source: { path: "/p.jpg", hasAudio: false } })]),
    track("music", [clip({ id: "bed" })]),
    track("text", [clip({ id: "t" })]),
  ]);
  it("sets music and voice levels", () => {
    const next = apply_mix_preset(doc, MIX_PRESETS[2]);
    expect(next.tracks[0].clips.map((c) => c.volume)).toEqual([1, undefined]);
    expect(next.tracks[1].clips[0].volume).toBe(0.15);
    expect(next.tracks[2].clips[0].volume).toBeUndefined();
  });
  it("needs a clip outside text and captions", () => {
    expect(can_mix(doc)).toBe(true);
    expect(can_mix(project([track("text", [clip({})]), track("music", [])]))).toBe(false);
  });
  it("ducks by 12 or not at all", () => {
    expect(set_duck(doc, true).duck).toBe(12);
    expect(set_duck(doc, false).duck).toBe(0);
  });
});

describe("LibraryWave bars", () => {
  it("draws a bar per peak, at least 1.5 high, played up to the share", () => {
    const bars = wave_bars([0, 0.5, 1, 1], 0.5);
    expect(bars.map((b) => [b.x, b.height, b.played])).toEqual([
      [0, 1.5, true],
      [3, 9, true],
      [6, 18, true],
      [9, 18, false],
    ]);
    expect(bars[1].y).toBe(5.5);
    expect(wave_bars([1], null)[0].played).toBe(false);
  });
});

describe("credits", () => {
  const sound: SourceCredit = { source: "Kavra library", title: "Calm", author: "Ann", pageUrl: "https://x.test/calm", licence: "CC0-1.0" };
  const stock = (author: string, page: string): SourceCredit => ({ source: "Pexels", author, pageUrl: page, licence: "Pexels" });
  const with_credit = (credit: SourceCredit) => clip({ source: { path: "/f", credit } });
  it("keeps one credit per page in first place", () => {
    const doc = project([track("music", [with_credit(sound), with_credit({ ...sound, title: "Calm 2" })]), track("video", [with_credit(stock("Bo", "p1"))])]);
    expect(collect_credits(doc).map((c) => c.title ?? c.author)).toEqual(["Calm 2", "Bo"]);
  });
  it.each([
    [[], ""],
    [[stock("Bo", "p1"), stock("Bo", "p2")], "Stock by Bo on Pexels."],
    [[stock("Bo", "p1"), stock("Bo", "p2"), sound], "Stock by Bo on Pexels. Sound: Calm by Ann (CC0)."],
    [[{ ...sound, title: undefined, licence: "CC-BY-4.0" }], "Sound: untitled by Ann."],
  ])("%j reads %s", (credits, line) => expect(credit_line(credits as SourceCredit[])).toBe(line));
});
