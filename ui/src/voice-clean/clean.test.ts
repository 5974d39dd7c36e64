import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../app/bridge", async (load) => ({ ...(await load<typeof import("../app/bridge")>()), invoke_command: vi.fn() }));

import { deliver_event_for_tests as send, invoke_command } from "../app/bridge";
import { get_keyed_value } from "../app/stores/session";
import { get_tasks } from "../app/stores/tasks";
import { build_export_request } from "../export/request";
import { set_linked_selection } from "../project/document";
import type { ProjectDocument, TimelineClip, TimelineTrack } from "../project/types";
import { set_mic_voice } from "../rozovav/mic_voice";
import { clean_clips_by_file, clean_voice_once, progress_key } from "./clean";
import { clean_voice_fix } from "./register";
import { has_fix_run } from "../editor/smart/fixes";
import { clear_audio_override, clip_sound_clip, clip_sound_source, set_audio_override } from "./overrides";

const invoke = vi.mocked(invoke_command);
const flush = () => new Promise((r) => setTimeout(r, 0));

const source = (path: string, extra: Record<string, unknown> = {}) => ({ path, fileName: path.slice(1), hasAudio: true, hasVideo: false, durationSec: 60, ...extra });

function clip(id: string, extra: Partial<TimelineClip> = {}): TimelineClip {
  return { id, label: id, start: 0, end: 4, inPoint: 2, source: source("/talk.mp4"), ...extra };
}

function project(tracks: TimelineTrack[], extra: Partial<ProjectDocument> = {}): ProjectDocument {
  return { id: "p", name: "p", aspect: "9:16", fps: 30, tracks, createdAt: 0, updatedAt: 0, ...extra } as ProjectDocument;
}

const linked = () =>
  project([
    { id: "v", kind: "video", label: "Video", clips: [clip("v1", { linkId: "L", source: source("/talk.mp4", { hasVideo: true }) })] },
    { id: "a", kind: "audio", label: "Audio", clips: [clip("a1", { linkId: "L" })] },
  ]);

beforeEach(() => {
  window.__KAVRA_SHELL__ = { kind: "desktop", label: "main" };
  invoke.mockReset();
  set_linked_selection(true);
});
afterEach(() => set_linked_selection(true));

describe("which file a clip's sound plays from", () => {
  const cleaned = { path: "/c.wav", kind: "enhanced", offset: 2, until: 6 };
  it.each([
    ["the cleaned range itself", 2, 4, "/c.wav", 0],
    ["a trim 0.005 s before the offset", 1.995, 4, "/c.wav", -0.005],
    ["a trim 0.02 s before the offset", 1.98, 4, "/talk.mp4", 1.98],
    ["a clip reaching past the end", 2.5, 4, "/talk.mp4", 2.5],
    ["a later part inside the range", 3, 2, "/c.wav", 1],
  ])("%s", (_name, inPoint, length, path, at) => {
    const src = clip_sound_source(clip("a1", { inPoint, end: length, audioOverride: cleaned }));
    expect(src?.path).toBe(path);
    expect(src?.inPoint).toBeCloseTo(at, 6);
  });

  it("a clip without a source plays nothing", () => {
    expect(clip_sound_source(clip("a1", { source: undefined }))).toBeUndefined();
  });

  it("the export request sends an overridden clip's cleaned file and in-point", () => {
    const doc = set_audio_override(linked(), "a1", "/clean.wav");
    const request = build_export_request(doc, "9:16", { quality: "standard", outputPath: "/out.mp4", fps: 30 }) as unknown as {
      audioClips: { path: string; inPoint: number }[];
    };
    expect(request.audioClips[0]).toMatchObject({ path: "/clean.wav", inPoint: 0 });
    const trimmed = build_export_request(
      { ...doc, tracks: doc.tracks.map((t) => ({ ...t, clips: t.clips.map((c) => (c.id === "a1" ? { ...c, inPoint: 1 } : c)) })) },
      "9:16",
      { quality: "standard", outputPath: "/out.mp4", fps: 30 },
    ) as unknown as { audioClips: { path: string; inPoint: number }[] };
    expect(trimmed.audioClips[0]).toMatchObject({ path: "/talk.mp4", inPoint: 1 });
  });
});

describe("the clip that carries the sound", () => {
  it("is the linked audio clip, and none for a video clip with linked selection off", () => {
    expect(clip_sound_clip(linked(), "v1")?.id).toBe("a1");
    expect(clip_sound_clip(linked(), "a1")?.id).toBe("a1");
    set_linked_selection(false);
    expect(clip_sound_clip(linked(), "v1")).toBeUndefined();
  });

  it("set and clear write the override of the clip's whole source range", () => {
    const on = set_audio_override(linked(), "a1", "/c.wav", true);
    expect(on.tracks[1].clips[0].audioOverride).toEqual({ path: "/c.wav", kind: "enhanced", offset: 2, until: 6, echo: true });
    expect(set_audio_override(on, "nope", "/x.wav")).toBe(on);
    const off = clear_audio_override(on, "a1");
    expect(off.tracks[1].clips[0].audioOverride).toBeUndefined();
    expect(clear_audio_override(off, "a1")).toBe(off);
  });
});

describe("running clean-ups", () => {
  it("a batch cleans two clips of one file with one call over both ranges", async () => {
    invoke.mockImplementation(async (_name, args) => {
      const a = args as { path: string };
      if (a.path === "/broken.mp4") throw "We couldn't read the sound in this file.";
      return { outputPath: `/cache${a.path}.wav`, usedVoiceModel: false };
    });
    const doc = project([
      {
        id: "a",
        kind: "audio",
        label: "Audio",
        clips: [clip("a1", { inPoint: 2 }), clip("a2", { start: 4, end: 6, inPoint: 10 }), clip("a3", { start: 6, end: 7, source: source("/broken.mp4") })],
      },
    ]);
    const out = await clean_clips_by_file(doc, doc.tracks[0].clips, "Normal");
    expect(invoke.mock.calls).toEqual([
      ["enhance_audio", { path: "/talk.mp4", inPoint: 2, outPoint: 12, options: { strength: "Normal" } }],
      ["enhance_audio", { path: "/broken.mp4", inPoint: 2, outPoint: 3, options: { strength: "Normal" } }],
    ]);
    const [a1, a2, a3] = out.project.tracks[0].clips;
    const expected = { path: "/cache/talk.mp4.wav", kind: "enhanced", offset: 2, until: 12 };
    expect(a1.audioOverride).toEqual(expected);
    expect(a2.audioOverride).toEqual(expected);
    expect(a3.audioOverride).toBeUndefined();
    expect(clip_sound_source(a2)).toEqual({ path: "/cache/talk.mp4.wav", inPoint: 8, override: true });
    expect(out.failed).toEqual([{ file: "broken.mp4", message: "We couldn't read the sound in this file." }]);
    expect(out.basic).toBe(true);
  });

  it("a second press joins the running clean-up, and progress shows under the clip's key", async () => {
    let finish: (v: unknown) => void = () => {};
    invoke.mockImplementation(() => new Promise((r) => (finish = r)));
    const done = vi.fn();
    const c = clip("a9");
    const first = clean_voice_once(c, "Normal", done);
    const second = clean_voice_once(c, "Strong", done);
    await flush();
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke.mock.calls[0]).toEqual(["enhance_audio", { path: "/talk.mp4", inPoint: 2, outPoint: 6, options: { strength: "Normal", echo: false } }]);
    send("enhance://progress", { percent: 40, stage: "clean" });
    expect(get_keyed_value(progress_key("a9"), null)).toEqual({ percent: 40, stage: "clean" });
    expect(get_tasks().find((t) => t.label === "Cleaning up the voice")).toMatchObject({ percent: 40, step: "Cleaning up the voice" });
    finish({ outputPath: "/c.wav", usedVoiceModel: true });
    await Promise.all([first, second]);
    expect(done).toHaveBeenCalledTimes(1);
    expect(done).toHaveBeenCalledWith({ outputPath: "/c.wav", usedVoiceModel: true });
    expect(get_keyed_value(progress_key("a9"), null)).toBeNull();
  });

  it("a clip without a source is refused without a call", async () => {
    await expect(clean_voice_once(clip("a8", { source: undefined }), "Normal", () => {})).rejects.toThrow("This clip has no sound to clean up.");
    expect(invoke).not.toHaveBeenCalled();
  });
});

describe("the one-tap Clean voice", () => {
  const run = (doc: ProjectDocument, clip?: TimelineClip) => {
    const notes: string[] = [];
    return clean_voice_fix({ project: doc, clip, note: (n) => notes.push(n), signal: new AbortController().signal }).then((project) => ({ project, notes }));
  };

  it("is offered, cleans the sound of every video clip with sound and notes the basic cleaner", async () => {
    expect(has_fix_run("clean-voice")).toBe(true);
    invoke.mockResolvedValue({ outputPath: "/c.wav", usedVoiceModel: false });
    const { project: out, notes } = await run(linked());
    expect(out.tracks[1].clips[0].audioOverride).toMatchObject({ path: "/c.wav", offset: 2, until: 6 });
    expect(notes).toEqual(["Used the basic cleaner. Connect to the internet once for the better one."]);
  });

  it("says why when there is no sound or every file failed", async () => {
    await expect(run(project([{ id: "v", kind: "video", label: "V", clips: [] }]))).rejects.toThrow("This clip has no sound to clean.");
    invoke.mockRejectedValue("We couldn't read the sound in this file.");
    await expect(run(linked(), linked().tracks[0].clips[0])).rejects.toThrow("We couldn't read the sound in this file.");
  });
});

describe("a mic's voice", () => {
  const studio = () =>
    project(
      [
        { id: "m", kind: "audio", label: "Mic · Host", micId: "mic1", clips: [clip("m1", { inPoint: 0 }), clip("m2", { start: 4, end: 8, inPoint: 4 })] },
      ],
      { rozovav: { people: [], mics: [{ id: "mic1", source: source("/host.wav", { durationSec: 30 }), offset: 0, confidence: 2, personId: "pp" }] } },
    );

  it("cleans the whole mic file once and every clip of its track plays it; all off takes it away", async () => {
    invoke.mockResolvedValue({ outputPath: "/host-clean.wav", usedVoiceModel: true });
    const on = await set_mic_voice(studio(), "mic1", { clean: true, level: true, echo: true });
    expect(invoke.mock.calls).toEqual([
      ["enhance_audio", { path: "/host.wav", inPoint: 0, outPoint: 30, options: { strength: "Normal", voice: { clean: true, level: true, echo: true } } }],
    ]);
    for (const c of on.tracks[0].clips) expect(c.audioOverride).toEqual({ path: "/host-clean.wav", kind: "enhanced", offset: 0, until: 30 });
    expect((on.rozovav as { mics: { voice: unknown }[] }).mics[0].voice).toEqual({ clean: true, level: true, echo: true });

    const off = await set_mic_voice(on, "mic1", { clean: false, level: false, echo: false });
    expect(invoke).toHaveBeenCalledTimes(1);
    for (const c of off.tracks[0].clips) expect(c.audioOverride).toBeUndefined();
    expect(await set_mic_voice(on, "nobody", { clean: true })).toBe(on);
  });
});
