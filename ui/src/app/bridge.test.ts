import { afterEach, describe, expect, it, vi } from "vitest";
import { asset_url, deliver_event_for_tests, invoke_command, listen_event, window_label } from "./bridge";

function answer(status: number, body: unknown) {
  return vi.fn().mockResolvedValue(new Response(JSON.stringify(body), { status }));
}

describe("invoke_command", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("posts the arguments and resolves with the answer", async () => {
    const fetch = answer(200, { threads: 6 });
    vi.stubGlobal("fetch", fetch);
    await expect(invoke_command("perf_config")).resolves.toEqual({ threads: 6 });
    const [url, init] = fetch.mock.calls[0];
    expect(String(url)).toMatch(/\/ipc\/perf_config$/);
    expect(init.body).toBe("{}");
    expect(init.headers["Content-Type"]).toBe("application/json");
  });

  it("rejects with the command's sentence unchanged", async () => {
    vi.stubGlobal("fetch", answer(400, "We couldn't find that file. It may have been moved or deleted."));
    await expect(invoke_command("probe_media", { path: "/x" })).rejects.toBe(
      "We couldn't find that file. It may have been moved or deleted.",
    );
  });

  it("sends a byte body with its headers", async () => {
    const fetch = answer(200, null);
    vi.stubGlobal("fetch", fetch);
    await invoke_command("graphics_frame", new Uint8Array([137, 80]), { headers: { "x-job": "j", "x-name": "0001.png" } });
    const init = fetch.mock.calls[0][1];
    expect(init.headers["Content-Type"]).toBe("application/octet-stream");
    expect(init.headers["x-name"]).toBe("0001.png");
  });

  it("gives ten answers for ten calls", async () => {
    const fetch = vi.fn().mockImplementation(async () => new Response("1", { status: 200 }));
    vi.stubGlobal("fetch", fetch);
    const all = await Promise.all(Array.from({ length: 10 }, () => invoke_command("pending_crash_reports")));
    expect(all).toEqual(Array(10).fill(1));
    expect(fetch).toHaveBeenCalledTimes(10);
  });
});

describe("events", () => {
  it("delivers by topic and target, and stops after unlisten", async () => {
    window.__KAVRA_SHELL__ = { kind: "desktop", label: "main" };
    const seen: unknown[] = [];
    const unlisten = await listen_event("export://progress", (e) => seen.push(e.payload));
    const targeted: unknown[] = [];
    await listen_event("ping", (e) => targeted.push(e.payload), { target: "output" });
    deliver_event_for_tests("export://progress", { percent: 5 });
    deliver_event_for_tests("export://done", { jobId: "x" });
    deliver_event_for_tests("ping", 1, "main");
    deliver_event_for_tests("ping", 2, "output");
    await unlisten();
    deliver_event_for_tests("export://progress", { percent: 6 });
    expect(seen).toEqual([{ percent: 5 }]);
    expect(targeted).toEqual([2]);
    expect(window_label()).toBe("main");
    delete window.__KAVRA_SHELL__;
  });
});

describe("asset_url", () => {
  it("encodes the whole path as one segment", () => {
    expect(asset_url("/home/a b/clip#1.mp4")).toBe(`${location.origin}/asset/%2Fhome%2Fa%20b%2Fclip%231.mp4`);
  });
});
