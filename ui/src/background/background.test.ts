import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../app/bridge", async (load) => ({ ...(await load<typeof import("../app/bridge")>()), invoke_command: vi.fn() }));

import { deliver_event_for_tests as send, invoke_command } from "../app/bridge";
import { get_tasks } from "../app/stores";
import { clip_picture_source as media_at } from "../preview/sources";
import type { TimelineClip } from "../project/types";
import { preview_window, render_options, swatch_matches, used_range } from "./choices";
import { background_override, clear_background_override, run_background_render } from "./client";

const invoke = vi.mocked(invoke_command);

function clip(fields: Partial<TimelineClip>): TimelineClip {
  return {
    id: "c1",
    label: "Talk",
    start: 10,
    end: 30,
    inPoint: 0,
    source: { path: "/v/talk.mp4", durationSec: 60, hasVideo: true, hasAudio: true } as TimelineClip["source"],
    ...fields,
  } as TimelineClip;
}

describe("media_at", () => {
  const done = { jobId: "bg-1", path: "/cache/bg.mp4", start: 5, end: 8, mode: "blur" as const };
  const c = clip({ ...background_override(done) });
  it.each([
    [5.0005, "/cache/bg.mp4", 0.0005],
    [4.9995, "/cache/bg.mp4", 0],
    [8.002, "/v/talk.mp4", 8.002],
    [2, "/v/talk.mp4", 2],
  ])("at %s reads %s at %s", (t, path, time) => {
    const at = media_at(c, t);
    expect(at?.path).toBe(path);
    expect(at?.time).toBeCloseTo(time, 9);
  });
  it("turning off goes back to the source", () => {
    const off = clip({ ...background_override(done), ...clear_background_override() });
    expect(media_at(off, 6)).toEqual({ path: "/v/talk.mp4", time: 6 });
    expect(background_override(done).videoOverride).toEqual({ path: "/cache/bg.mp4", kind: "background", mode: "blur", start: 5, end: 8 });
  });
});

describe("the preview window", () => {
  it.each([
    ["a 2 s clip previews all of it", clip({ start: 0, end: 2, inPoint: 4 }), 1, { start: 4, end: 6 }],
    ["1 s into a 20 s clip covers its first 3 s", clip({ start: 10, end: 30, inPoint: 7 }), 11, { start: 7, end: 10 }],
    ["no playhead: around the middle", clip({ start: 10, end: 30, inPoint: 0 }), undefined, { start: 8.5, end: 11.5 }],
    ["near the end: the last 3 s", clip({ start: 10, end: 30, inPoint: 0 }), 29.5, { start: 17, end: 20 }],
  ])("%s", (_what, c, playhead, window) => {
    expect(preview_window(c, playhead)).toEqual(window);
  });
  it("a clip trimmed past its source's end stops at the source's end", () => {
    const c = clip({ start: 0, end: 20, inPoint: 50 });
    expect(used_range(c)).toEqual({ start: 50, end: 60 });
    expect(preview_window(c, 19)).toEqual({ start: 57, end: 60 });
  });
});

describe("options per mode", () => {
  it.each([
    ["blur", { strength: 0.35 }],
    ["studio", { strength: 0.35 }],
    ["remove", {}],
    ["replace", { color: "#FF4A2B" }],
  ] as const)("%s sends %j", (mode, options) => {
    expect(render_options(mode, 0.3456, { color: "#FF4A2B" })).toEqual(options);
  });
  it("a gradient or a photo is sent as it is, and swatches match case-blind", () => {
    expect(render_options("replace", 0.6, { gradient: ["#FF9466", "#111116"] })).toEqual({ gradient: ["#FF9466", "#111116"] });
    expect(render_options("replace", 0.6, { imagePath: "/p/me.jpg" })).toEqual({ imagePath: "/p/me.jpg" });
    expect(swatch_matches({ color: "#5B8CFF" }, { color: "#5b8cff" })).toBe(true);
    expect(swatch_matches({ gradient: ["#FF9466", "#111116"] }, { color: "#FF9466" })).toBe(false);
  });
});

describe("run_background_render", () => {
  beforeEach(() => {
    window.__KAVRA_SHELL__ = { kind: "desktop", label: "main" };
  });
  afterEach(() => {
    for (const task of get_tasks()) task.cancel?.();
    delete window.__KAVRA_SHELL__;
    invoke.mockReset();
  });

  it("still resolves when the job is done before its id comes back", async () => {
    let answer: (id: string) => void = () => {};
    invoke.mockImplementation((name) => (name === "render_background" ? new Promise((r) => (answer = r as (id: string) => void)) : Promise.resolve(null)));
    const progress: [number, string][] = [];
    const ids: string[] = [];
    const render = run_background_render("/v/talk.mp4", 1, 4, "blur", { strength: 0.6 }, (p, s) => progress.push([p, s]), (id) => ids.push(id));
    await vi.waitFor(() => expect(invoke).toHaveBeenCalled());
    expect(invoke).toHaveBeenCalledWith("render_background", { path: "/v/talk.mp4", inPoint: 1, outPoint: 4, mode: "blur", options: { strength: 0.6 } });
    expect(get_tasks().map((t) => t.label)).toEqual(["Blurring the background"]);
    send("background://progress", { jobId: "bg-7", percent: 40, stage: "Separating you from the background…" });
    send("background://progress", { jobId: "bg-8", percent: 90, stage: "Other" });
    send("background://done", { jobId: "bg-7", path: "/c/k.mp4", start: 1, end: 4, mode: "blur" });
    answer("bg-7");
    await expect(render).resolves.toEqual({ jobId: "bg-7", path: "/c/k.mp4", start: 1, end: 4, mode: "blur" });
    expect(ids).toEqual(["bg-7"]);
    expect(progress).toEqual([[40, "Separating you from the background…"]]);
    expect(get_tasks()).toEqual([]);
  });

  it("rejects with the job's sentence and stops through the task", async () => {
    invoke.mockImplementation(async (name) => (name === "render_background" ? "bg-9" : null));
    const render = run_background_render("/v/talk.mp4", 0, null, "remove", {});
    await vi.waitFor(() => expect(get_tasks().length).toBe(1));
    expect(get_tasks()[0].label).toBe("Changing the background");
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledWith("render_background", expect.objectContaining({ outPoint: null })));
    get_tasks()[0].cancel?.();
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledWith("cancel_background", { jobId: "bg-9" }));
    send("background://error", { jobId: "bg-9", message: "Cancelled.", cancelled: true });
    await expect(render).rejects.toThrow("Cancelled.");
  });
});
