import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The real module delivers the events; commands go to the fake.
const bridge = await vi.hoisted(() => import("../app/test_bridge").then((fake) => fake.fake_bridge({ unanswered_commands: "answer null" })));
vi.mock("../app/bridge", async (load) => ({ ...(await load<typeof import("../app/bridge")>()), invoke_command: bridge.invoke_command }));

import { deliver_event_for_tests as send } from "../app/bridge";
import { get_keyed_value, get_tasks, update_settings } from "../app/stores";
import { new_project } from "../project/document";
import type { ProjectDocument } from "../project/types";
import { AUTO_CAPTIONS, LIVE_KEY, NO_LIVE, auto_captions } from "./auto_captions";

const { answers, calls } = bridge;
const flush = () => new Promise((r) => setTimeout(r, 0));

/** A clip of a talk.mp4 from its 12th second, placed at 100 s on the timeline. */
function episode(hasAudio = true): ProjectDocument {
  const doc = new_project();
  const clip = { id: "v", label: "talk", start: 100, end: 110, inPoint: 12, source: { path: "/talk.mp4", durationSec: 60, hasVideo: true, hasAudio } };
  return { ...doc, tracks: doc.tracks.map((t) => (t.kind === "video" ? { ...t, clips: [clip] } : t)) };
}

const names = () => calls.map((c) => c.name);

describe("Auto captions", () => {
  beforeEach(() => {
    window.__KAVRA_SHELL__ = { kind: "desktop", label: "main" };
    update_settings({ captionLanguage: "en", captionWords: "", captionMaxChars: 0, captionKeywords: false });
  });
  afterEach(() => {
    for (const task of get_tasks()) task.cancel?.();
    bridge.reset();
    delete window.__KAVRA_SHELL__;
  });

  it("needs a video with sound", () => {
    expect(AUTO_CAPTIONS.blocked(episode(false))).toBe("Add a video with sound first.");
    expect(AUTO_CAPTIONS.blocked(episode())).toBeNull();
  });

  it("transcribes the clip's part of its file, shows the words live, and lays the lines over the clip", async () => {
    answers.caption_models = [{ id: "small-q5_1", present: true }];
    answers.transcribe = "cap3";
    const running = AUTO_CAPTIONS.run({ project: episode(), note: () => {}, signal: new AbortController().signal });
    await vi.waitFor(() => expect(names()).toContain("transcribe"));
    expect(bridge.named("transcribe")[0].args).toEqual({ path: "/talk.mp4", inPoint: 12, outPoint: 22, language: "en", modelId: "small-q5_1", keepFillers: false });
    await flush();
    send("captions://live", { jobId: "cap3", line: "hello there" });
    expect(get_keyed_value(LIVE_KEY, NO_LIVE)).toEqual({ lines: ["hello there"], clip: 1, clips: 1 });
    send("captions://done", { jobId: "cap3", segments: [{ start: 15, end: 16, text: "hello there", words: [{ text: "hello", start: 15, end: 15.5 }, { text: "there", start: 15.5, end: 16 }] }] });
    const change = await running;
    expect(get_keyed_value(LIVE_KEY, NO_LIVE)).toBe(NO_LIVE);
    const doc = (change as (d: ProjectDocument) => ProjectDocument)(episode());
    const captions = doc.tracks.find((t) => t.kind === "captions")!.clips;
    expect(captions.map((c) => [c.text, c.start, c.end])).toEqual([["hello there", 103, 104]]);
  });

  it("a cancel stops the model download and the transcription it started", async () => {
    let release: () => void = () => {};
    answers.caption_models = [{ id: "base-q5_1", present: false }];
    answers.download_caption_model = () => new Promise<null>((r) => (release = () => r(null)));
    answers.transcribe = "cap4";
    const controller = new AbortController();
    const running = auto_captions("fast").run({ project: episode(), note: () => {}, signal: controller.signal });
    await vi.waitFor(() => expect(names()).toContain("download_caption_model"));
    controller.abort();
    expect(calls).toContainEqual({ name: "cancel_caption_download", args: { id: "base-q5_1" } });
    release();
    await expect(running).rejects.toThrow("Stopped.");

    const again = new AbortController();
    answers.caption_models = [{ id: "base-q5_1", present: true }];
    answers.transcribe = "cap5";
    const second = auto_captions("fast").run({ project: episode(), note: () => {}, signal: again.signal });
    await vi.waitFor(() => expect(names()).toContain("transcribe"));
    await flush();
    again.abort();
    expect(calls).toContainEqual({ name: "cancel_transcription", args: { jobId: "cap5" } });
    await expect(second).rejects.toThrow("Stopped.");
    send("captions://error", { jobId: "cap5", message: "Stopped.", cancelled: true });
  });
});
