import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deliver_event_for_tests } from "../app/bridge";
import { get_tasks } from "../app/stores/tasks";
import { ensure_proxy, get_proxies, needs_proxy, PROXIES_KEY, proxy_path, reset_proxies_for_tests } from "./proxies";

const hd = { path: "/v/a.mp4", hasVideo: true, width: 1920, height: 1080, fps: 30, videoCodec: "h264" };

describe("needs_proxy", () => {
  it.each([
    ["1080p H.264 at 30 fps", hd, false, false],
    ["1080p H.264 at 60 fps (1080 is not above 1080)", { ...hd, fps: 60 }, false, false],
    ["1080p with light preview", hd, true, true],
    ["720p with light preview", { ...hd, width: 1280, height: 720 }, true, false],
    ["2160p", { ...hd, width: 3840, height: 2160 }, false, true],
    ["portrait 1440 wide", { ...hd, width: 1440, height: 2560 }, false, false],
    ["portrait 1200 wide at 60 fps", { ...hd, width: 1200, height: 2133, fps: 60 }, false, true],
    ["HEVC", { ...hd, videoCodec: "HEVC" }, false, true],
    ["ProRes", { ...hd, videoCodec: "prores" }, false, true],
    ["10-bit", { ...hd, bitDepth: 10 }, false, true],
    ["HDR", { ...hd, hdr: "pq" }, false, true],
    ["no video", { ...hd, hasVideo: false, videoCodec: "hevc" }, true, false],
    ["no picture size", { path: "/v/b.mp4", hasVideo: true, videoCodec: "hevc" }, true, false],
  ])("%s", (_name, media, light, want) => expect(needs_proxy(media, light)).toBe(want));
});

describe("ensure_proxy", () => {
  let answer: (body: unknown, status: number) => void;
  let calls: Record<string, unknown>[];

  beforeEach(() => {
    window.__KAVRA_SHELL__ = { kind: "desktop", label: "main" };
    localStorage.clear();
    reset_proxies_for_tests();
    calls = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (_url: string, init: RequestInit) => {
        calls.push(JSON.parse(String(init.body)));
        return new Promise<Response>((resolve) => {
          answer = (body, status) => resolve(new Response(JSON.stringify(body), { status }));
        });
      }),
    );
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    delete window.__KAVRA_SHELL__;
  });

  const heavy = { path: "/v/big.mov", fileName: "big.mov", hasVideo: true, width: 3840, height: 2160, durationSec: 12, hdr: "hlg" };

  it("starts one job for two quick calls, follows its progress and records the proxy", async () => {
    const first = ensure_proxy(heavy);
    const second = ensure_proxy(heavy);
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    expect(calls[0]).toEqual({ path: "/v/big.mov", durationSec: 12, hdr: "hlg" });
    const task = () => get_tasks().find((t) => t.label === "Making a smooth preview of big.mov");
    deliver_event_for_tests("proxy://progress", { path: "/v/other.mov", percent: 80 });
    deliver_event_for_tests("proxy://progress", { path: "/v/big.mov", percent: 42 });
    expect(task()).toMatchObject({ percent: 42, step: "Making a lighter copy for editing" });
    answer("/cache/proxies/0011223344556677.mp4", 200);
    await Promise.all([first, second]);
    expect(task()).toBeUndefined();
    expect(proxy_path("/v/big.mov")).toBe("/cache/proxies/0011223344556677.mp4");
    expect(JSON.parse(localStorage.getItem(PROXIES_KEY) ?? "")).toEqual({ "/v/big.mov": "/cache/proxies/0011223344556677.mp4" });
    await ensure_proxy(heavy, true);
    expect(calls).toHaveLength(1);  // already recorded
  });

  it("records nothing after a failure, and asks again next time", async () => {
    const first = ensure_proxy(heavy);
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    answer("We couldn't make a preview copy of this file.", 400);
    await first;
    expect(get_proxies()).toEqual({});
    expect(proxy_path("/v/big.mov")).toBe("/v/big.mov");
    const again = ensure_proxy(heavy);
    await vi.waitFor(() => expect(calls).toHaveLength(2));
    answer("/p.mp4", 200);
    await again;
  });

  it("skips light files unless forced, and reads an unreadable stored map as empty", async () => {
    localStorage.setItem(PROXIES_KEY, "{not json");
    reset_proxies_for_tests();
    expect(get_proxies()).toEqual({});
    await ensure_proxy(hd);
    expect(calls).toHaveLength(0);
    const forced = ensure_proxy(hd, true);
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    expect(calls[0]).toMatchObject({ hdr: null });
    answer("/p.mp4", 200);
    await forced;
    expect(proxy_path(hd.path)).toBe("/p.mp4");
  });
});
