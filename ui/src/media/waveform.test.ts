import { act, render } from "@testing-library/react";
import { createElement } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { load_waveform, peak_at, reset_waveforms_for_tests, use_waveform, type WaveformMedia } from "./waveform";
import { load_filmstrip, reset_filmstrips_for_tests } from "./filmstrip";

let calls: { url: string; body: Record<string, unknown> }[];
let reply: (name: string, body: Record<string, unknown>) => [unknown, number];

beforeEach(() => {
  reset_waveforms_for_tests();
  reset_filmstrips_for_tests();
  calls = [];
  reply = () => [{ peaksPerSec: 40, peaks: [0, 255, 51] }, 200];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      const body = JSON.parse(String(init.body));
      calls.push({ url, body });
      const [value, status] = reply(url.split("/").pop() ?? "", body);
      return new Response(JSON.stringify(value), { status });
    }),
  );
});
afterEach(() => vi.unstubAllGlobals());

describe("load_waveform", () => {
  it("asks once per path, scales peaks to 0..1 and keeps the answered rate", async () => {
    const [a, b] = await Promise.all([
      load_waveform({ path: "/a.wav", durationSec: 12 }),
      load_waveform({ path: "/a.wav", durationSec: 12 }),
    ]);
    expect(a).toBe(b);
    expect(calls).toHaveLength(1);
    expect(calls[0].url).toMatch(/\/ipc\/media_waveform$/);
    expect(calls[0].body).toEqual({ path: "/a.wav", durationSec: 12 });
    expect(a).toEqual({ peaks: [0, 1, 0.2], peaksPerSec: 40 });
    // Peaks are placed by the answered rate, not by count ÷ duration.
    expect(peak_at(a, 0.03)).toBe(1);
    expect(peak_at(a, 0.06)).toBe(0.2);
    expect(peak_at(a, 1)).toBe(0);
  });

  it("asks again after a failure and sends a duration that is not a number as 0", async () => {
    reply = () => ["This file has no sound we can draw.", 400];
    await expect(load_waveform({ path: "/v.mp4", durationSec: NaN })).rejects.toBe("This file has no sound we can draw.");
    expect(calls[0].body.durationSec).toBe(0);
    reply = () => [{ peaksPerSec: 50, peaks: [255] }, 200];
    await expect(load_waveform({ path: "/v.mp4", durationSec: 3 })).resolves.toEqual({ peaks: [1], peaksPerSec: 50 });
    expect(calls).toHaveLength(2);
  });
});

describe("use_waveform", () => {
  function Probe({ media, seen }: { media: WaveformMedia | null; seen: unknown[] }) {
    seen.push(use_waveform(media));
    return null;
  }

  it("gives peaks only for the media with sound that is shown now", async () => {
    const seen: { peaks: number[] }[] = [];
    const view = render(createElement(Probe, { media: { path: "/a.wav", hasAudio: true, durationSec: 1 }, seen }));
    expect(seen.at(-1)?.peaks).toEqual([]);
    await act(async () => {});
    expect(seen.at(-1)?.peaks).toEqual([0, 1, 0.2]);
    view.rerender(createElement(Probe, { media: { path: "/b.mp4", hasAudio: false }, seen }));
    expect(seen.at(-1)?.peaks).toEqual([]);
    expect(calls).toHaveLength(1);
    reply = () => ["No audio output.", 400];
    view.rerender(createElement(Probe, { media: { path: "/c.wav", hasAudio: true }, seen }));
    await act(async () => {});
    expect(seen.at(-1)?.peaks).toEqual([]);
    expect(calls).toHaveLength(2);
  });
});

describe("load_filmstrip", () => {
  it("shares one request per path, count, height and duration", async () => {
    reply = () => [["/c/00.jpg", "/c/01.jpg"], 200];
    const request = { path: "/v.mp4", durationSec: 10, count: 2, height: 96 };
    const [a, b] = await Promise.all([load_filmstrip(request), load_filmstrip({ ...request })]);
    expect(a).toEqual(["/c/00.jpg", "/c/01.jpg"]);
    expect(b).toBe(a);
    await load_filmstrip({ ...request, count: 3 });
    expect(calls.map((c) => c.body)).toEqual([request, { ...request, count: 3 }]);
  });
});
