import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../app/bridge", async (load) => ({ ...(await load<typeof import("../app/bridge")>()), invoke_command: vi.fn() }));

import { deliver_event_for_tests as send, invoke_command } from "../app/bridge";
import { get_tasks } from "../app/stores";
import { media } from "../project/fixture";
import { PAUSE_PRESETS, request_beats, request_emphasis, request_pauses, request_shots } from "./detectors";

const invoke = vi.mocked(invoke_command);
const flush = () => new Promise((r) => setTimeout(r, 0));

/** Every call of a command waits until the test answers it, in order. */
function held() {
  const calls: { name: string; args: unknown; answer: (v: unknown) => void; fail: (e: unknown) => void }[] = [];
  invoke.mockImplementation(
    (name: string, args?: unknown) =>
      new Promise((answer, fail) => {
        calls.push({ name, args, answer, fail });
      }) as never,
  );
  return calls;
}

describe("detector requests", () => {
  beforeEach(() => {
    window.__KAVRA_SHELL__ = { kind: "desktop", label: "main" };
  });
  afterEach(() => {
    invoke.mockReset();
    delete window.__KAVRA_SHELL__;
  });

  it("runs one request per task name at a time and shows only its own task's progress", async () => {
    const calls = held();
    const clip = media("v", 10, 14, { inPoint: 3 });
    const seen: number[] = [];
    const first = request_pauses(clip, PAUSE_PRESETS.Tight, (p) => seen.push(p));
    const second = request_pauses(media("w", 0, 2), PAUSE_PRESETS.Gentle);
    const other = request_emphasis(clip);
    await flush();
    expect(calls.map((c) => c.name)).toEqual(["detect_silences", "detect_emphasis"]);
    expect(calls[0].args).toEqual({ path: "/media/v.mp4", inPoint: 3, outPoint: 7, options: { minSilence: 0.25, padding: 0.06, strength: 0.4 } });
    send("analysis://progress", { task: "emphasis", percent: 80 });
    send("analysis://progress", { task: "silences", percent: 40 });
    expect(seen).toEqual([40]);
    expect(get_tasks().find((t) => t.label === "Finding the pauses")).toMatchObject({ percent: 40, step: "Listening for quiet parts" });
    calls[0].answer([{ start: 4, end: 5 }]);
    expect(await first).toEqual([{ start: 4, end: 5 }]);
    await flush();
    expect(calls.map((c) => c.name)).toEqual(["detect_silences", "detect_emphasis", "detect_silences"]);
    calls[2].fail("Something went wrong while listening (boom).");
    await expect(second).rejects.toBe("Something went wrong while listening (boom).");
    calls[1].answer([{ t: 4, strength: 0.5 }]);
    expect(await other).toEqual([{ t: 4, strength: 0.5 }]);
    expect(get_tasks()).toEqual([]);
  });

  it("asks nothing for a clip without sound, and keeps a music file's beats until a request fails", async () => {
    const calls = held();
    expect(await request_emphasis(media("s", 0, 2, { source: { path: "/m/s.mp4", hasAudio: false } }))).toEqual([]);
    const song = { path: "/m/song.wav", durationSec: 20 };
    const a = request_beats(song);
    expect(request_beats(song)).toBe(a);
    await flush();
    calls[0].fail("no");
    await expect(a).rejects.toBe("no");
    const b = request_beats(song);
    expect(b).not.toBe(a);
    await flush();
    expect(calls[1]).toMatchObject({ name: "detect_beats", args: { path: "/m/song.wav", durationSec: 20 } });
    calls[1].answer({ bpm: 120, beats: [0.5] });
    await b;
    expect(request_beats(song)).toBe(b);
  });

  it("stops shot detection when the caller aborts, and not after it settled", async () => {
    const calls = held();
    const stop = new AbortController();
    const shots = request_shots({ path: "/m/long.mp4", durationSec: 300 }, stop.signal);
    await flush();
    expect(calls[0]).toMatchObject({ name: "detect_shots", args: { path: "/m/long.mp4", durationSec: 300 } });
    stop.abort();
    expect(calls[1]).toMatchObject({ name: "cancel_shots", args: { path: "/m/long.mp4" } });
    calls[1].answer(null);
    calls[0].fail("Stopped.");
    await expect(shots).rejects.toBe("Stopped.");

    const later = new AbortController();
    const done = request_shots({ path: "/m/b.mp4", durationSec: 10 }, later.signal);
    await flush();
    calls[2].answer([4.2]);
    expect(await done).toEqual([4.2]);
    later.abort();
    expect(calls).toHaveLength(3);
  });
});
