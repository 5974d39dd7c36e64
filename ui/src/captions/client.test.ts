import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../app/bridge", async (load) => ({ ...(await load<typeof import("../app/bridge")>()), invoke_command: vi.fn() }));

import { deliver_event_for_tests as send, invoke_command } from "../app/bridge";
import { get_tasks, update_settings } from "../app/stores";
import {
  CAPTION_LANGUAGES,
  chosen_language,
  default_quality,
  ensure_caption_model,
  run_transcription,
  size_text,
  sync_caption_words,
  transcribe_video_long,
} from "./client";

const invoke = vi.mocked(invoke_command);

/** The next answer of a command, given when the test says so. */
function hold(name: string) {
  let answer: (value: unknown) => void = () => {};
  let fail: (error: unknown) => void = () => {};
  invoke.mockImplementation((command: string) => {
    if (command !== name) return Promise.resolve(null);
    return new Promise((resolve, reject) => ((answer = resolve), (fail = reject)));
  });
  return { answer: (v: unknown) => answer(v), fail: (e: unknown) => fail(e) };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("captions client", () => {
  beforeEach(() => {
    window.__KAVRA_SHELL__ = { kind: "desktop", label: "main" };
    update_settings({ captionWords: "kavra -> Kavra", captionMaxChars: 16, captionKeywords: true });
  });
  afterEach(() => {
    for (const task of get_tasks()) task.cancel?.();
    invoke.mockReset();
    delete window.__KAVRA_SHELL__;
  });

  it("offers the four languages first, then the engine's by name; picks the quality per language", () => {
    expect(CAPTION_LANGUAGES.slice(0, 4).map((l) => l.id)).toEqual(["en", "hi", "mr", "hinglish"]);
    expect(CAPTION_LANGUAGES).toHaveLength(101);
    const rest = CAPTION_LANGUAGES.slice(4).map((l) => l.label);
    expect(rest).toEqual([...rest].sort((a, b) => a.localeCompare(b)));
    expect(CAPTION_LANGUAGES.find((l) => l.id === "jw")?.label).toBe("Javanese");
    expect([default_quality("hi"), default_quality("auto"), default_quality("en")]).toEqual(["best", "best", "balanced"]);
    expect([chosen_language("mr"), chosen_language("xx"), chosen_language(undefined)]).toEqual(["mr", "auto", "auto"]);
    expect([size_text(59_707_625), size_text(1_574_041_195)]).toEqual(["60 MB", "1.6 GB"]);
  });

  it("sends the words and the written side of each fix to the engine", () => {
    invoke.mockResolvedValue(null);
    sync_caption_words("dev ops -> DevOps\nMumbai");
    expect(invoke).toHaveBeenCalledWith("set_caption_words", { words: ["Mumbai", "DevOps"] });
  });

  it("hands on live lines and progress, holds early events, and delivers finished lines once", async () => {
    const start = hold("transcribe");
    const seen: string[] = [];
    let done: unknown = null;
    const running = run_transcription(
      { path: "/m.mp4", inPoint: 0, outPoint: 10, language: "en", modelId: "base-q5_1" },
      {
        onProgress: (p) => seen.push(`progress ${p.percent}`),
        onLive: (p) => seen.push(`live ${p.line}`),
        onDone: (segments) => (done = segments),
        onError: (m) => seen.push(`error ${m}`),
      },
    );
    await flush();
    expect(get_tasks().map((t) => t.label)).toEqual(["Writing captions"]);
    send("captions://progress", { jobId: "cap1", percent: 40, stage: "listening" });
    send("captions://live", { jobId: "cap1", line: "we love kavra", start: 0, end: 1 });
    send("captions://live", { jobId: "cap2", line: "not ours" });
    const words = "we went to the market, and then we love kavra".split(" ").map((text, i) => ({ text, start: i, end: i + 1 }));
    send("captions://done", { jobId: "cap1", segments: [{ start: 0, end: 10, text: words.map((w) => w.text).join(" "), words }] });
    expect(seen).toEqual([]);
    start.answer("cap1");
    const { jobId } = await running;
    expect(jobId).toBe("cap1");
    expect(seen).toEqual(["progress 40", "live we love kavra"]);
    // Fixed words, then lines of at most 16 letters, then key words.
    expect((done as { text: string }[]).map((s) => s.text)).toEqual(["we went to the", "market, and then", "we love Kavra"]);
    expect(get_tasks()).toEqual([]);
    send("captions://done", { jobId: "cap1", segments: [] });
    expect((done as unknown[]).length).toBe(3);
  });

  it("passes on a stop, an error and a failed start; stop() silences the handlers", async () => {
    const start = hold("transcribe");
    const errors: [string, boolean][] = [];
    const running = run_transcription(
      { path: "/m.mp4", inPoint: 0, outPoint: 10, language: "en", modelId: "m" },
      { onError: (m, c) => errors.push([m, c]) },
    );
    await flush();
    start.answer("cap7");
    const job = await running;
    get_tasks()[0].cancel?.();
    await flush();
    expect(invoke).toHaveBeenCalledWith("cancel_transcription", { jobId: "cap7" });
    send("captions://error", { jobId: "cap7", message: "Stopped.", cancelled: true });
    expect(errors).toEqual([["Stopped.", true]]);
    await expect(job.ended).resolves.toMatchObject({ topic: "captions://error" });

    const second = hold("transcribe");
    const silent: string[] = [];
    const quiet = run_transcription({ path: "/m.mp4", inPoint: 0, outPoint: 1, language: "en", modelId: "m" }, { onLive: () => silent.push("live") });
    await flush();
    second.answer("cap8");
    (await quiet).stop();
    send("captions://live", { jobId: "cap8", line: "x" });
    expect(silent).toEqual([]);
    send("captions://error", { jobId: "cap8", message: "Stopped.", cancelled: true });

    const third = hold("transcribe");
    const failing = run_transcription({ path: "/m.mp4", inPoint: 0, outPoint: 1, language: "en", modelId: "m" }, {});
    await flush();
    third.fail("That file isn't there any more.");
    await expect(failing).rejects.toBe("That file isn't there any more.");
    await flush();
    expect(get_tasks().filter((t) => t.label === "Writing captions")).toEqual([]);
  });

  it("shows a model download as a task with sizes, cancellable, and passes its failure on", async () => {
    const download = hold("download_caption_model");
    const result = ensure_caption_model("base-q5_1");
    await flush();
    send("captions://model-progress", { id: "base-q5_1", downloaded: 30_000_000, total: 60_000_000 });
    send("captions://model-progress", { id: "other", downloaded: 1, total: 2 });
    expect(get_tasks()[0]).toMatchObject({ label: "Downloading the speech model", percent: 50, step: "30 MB of 60 MB" });
    get_tasks()[0].cancel?.();
    expect(invoke).toHaveBeenCalledWith("cancel_caption_download", { id: "base-q5_1" });
    download.fail("We couldn't connect to download this.");
    await expect(result).rejects.toBe("We couldn't connect to download this.");
    expect(get_tasks()).toEqual([]);
  });

  it("hands on long chunks in order with fixed words, and ends on done", async () => {
    invoke.mockImplementation(async (command: string) => {
      if (command === "caption_models") return [{ id: "small-q5_1", present: true }];
      if (command === "transcribe_long") return "cap9";
      return null;
    });
    const chunks: string[] = [];
    const progress: number[] = [];
    const done = transcribe_video_long({ path: "/e.mp4", durationSec: 600 }, (c) => chunks.push(`${c.index}:${c.words.map((w) => w.text).join(" ")}`), (p) => progress.push(p), undefined, "en", "balanced");
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledWith("transcribe_long", expect.objectContaining({ outPoint: 600, modelId: "small-q5_1" })));
    await flush();
    send("longaudio://chunk", { jobId: "cap9", chunk: { index: 0, total: 2, words: [{ text: "kavra", start: 0, end: 1 }] } });
    send("captions://progress", { jobId: "cap9", percent: 50, stage: "listening" });
    send("longaudio://chunk", { jobId: "cap9", chunk: { index: 1, total: 2, words: [{ text: "two", start: 30, end: 31 }] } });
    send("longaudio://done", { jobId: "cap9" });
    await done;
    expect(chunks).toEqual(["0:Kavra", "1:two"]);
    expect(progress).toEqual([64]);
  });
});
