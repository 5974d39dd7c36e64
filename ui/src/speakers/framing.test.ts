import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../app/bridge", async (load) => ({ ...(await load<typeof import("../app/bridge")>()), invoke_command: vi.fn() }));

vi.mock("../app/kit/toasts", () => ({ notify: vi.fn() }));

import { notify } from "../app/kit/toasts";
import { deliver_event_for_tests as send, invoke_command } from "../app/bridge";
import { get_tasks } from "../app/stores";
import type { ProjectDocument, TimelineClip } from "../project/types";
import { clear_speaker_analyses, speaker_analysis_for, store_analysis } from "./cache";
import { download_reframe_pack, find_speakers, is_stopped } from "./client";
import { face_share_pass } from "./faces";
import { apply_speaker_view, can_frame_clip, clip_view, count_people, frame_project, plan_clip_crop, replan_for_aspect, speaker_at } from "./framing";
import { get_keyed_value } from "../app/stores";
import type { CropPlan, ReframeAnalysis } from "./types";

const invoke = vi.mocked(invoke_command);
const flush = () => new Promise((r) => setTimeout(r, 0));

function analysis(speakers: number[], extra: Partial<ReframeAnalysis> = {}): ReframeAnalysis {
  return {
    analysisId: "key_0_20000",
    sourcePath: "/talk.mp4",
    sourceWidth: 1920,
    sourceHeight: 1080,
    inPoint: 0,
    outPoint: 20,
    sampleFps: 8,
    speakers: speakers.map((id) => ({ id, label: `Speaker ${id}`, talkTimeSec: 3 })),
    faceTracks: speakers.map((id) => ({ id: id * 10, speakerId: id, boxes: [{ t: 1, x: 0.1 * id, y: 0.2, w: 0.1, h: 0.2, score: 0.9 }] })),
    speechSegments: [{ start: 0.5, end: 2, speakerId: speakers[speakers.length - 1] ?? null }],
    ...extra,
  };
}

function clip(id: string, extra: Partial<TimelineClip> = {}): TimelineClip {
  return {
    id,
    label: id,
    start: 0,
    end: 4,
    inPoint: 3,
    source: { path: "/talk.mp4", durationSec: 20, hasVideo: true, hasAudio: true, width: 1920, height: 1080 },
    ...extra,
  };
}

function project(clips: TimelineClip[], aspect: ProjectDocument["aspect"] = "9:16"): ProjectDocument {
  return { id: "p", aspect, captionStyle: "x", createdAt: 0, updatedAt: 0, tracks: [{ kind: "video", label: "V", clips }] };
}

/** A plan with a keyframe every two seconds from 0 to 20 s. */
function plan_for(mode: string, aspect: string): CropPlan {
  return {
    mode: mode as CropPlan["mode"],
    aspect,
    layout: mode === "split_two" ? "stacked" : "single",
    keyframes: Array.from({ length: 11 }, (_, i) => ({ t: i * 2, rects: [{ x: i / 100, y: 0, w: 0.31640625, h: 1 }] })),
  };
}

beforeEach(() => {
  window.__KAVRA_SHELL__ = { kind: "desktop", label: "main" };
});
afterEach(() => {
  for (const task of get_tasks()) task.cancel?.();
  invoke.mockReset();
  clear_speaker_analyses();
  delete window.__KAVRA_SHELL__;
});

describe("plan_clip_crop", () => {
  it.each<[string, number[], "talking" | "follow" | "both"]>([
    ["We didn't find a person in this clip, so it stays centred.", [], "talking"],
    ["We didn't find a person in this clip, so it stays centred.", [], "both"],
    ["We found only one person in this clip. Try Who's talking or Follow one.", [1], "both"],
  ])("answers %j for %j in %s", async (sentence, speakers, view) => {
    await expect(plan_clip_crop(analysis(speakers), clip("a"), "9:16", { view })).rejects.toBe(sentence);
    expect(invoke).not.toHaveBeenCalled();
  });

  it("answers no path for the centre view", async () => {
    expect(await plan_clip_crop(analysis([1]), clip("a"), "9:16", { view: "centre" })).toBeUndefined();
  });

  it.each<[string, number[] | undefined, Record<string, unknown>]>([
    ["talking", [2], { mode: "active_speaker" }],
    ["follow", [9, 2], { mode: "follow_speaker", speakerId: 2 }],
    ["follow", undefined, { mode: "follow_speaker", speakerId: 1 }],
    ["both", [3], { mode: "split_two", speakerIds: [3, 1] }],
  ])("%s with chosen %j asks the planner for %j", async (view, chosen, expected) => {
    invoke.mockImplementation(async (_name, args) => plan_for((args as { mode: string }).mode, "9:16"));
    const path = await plan_clip_crop(analysis([1, 2, 3]), clip("a"), "9:16", {
      view: view as "talking",
      speakerIds: chosen,
      camera: { smoothness: 0.5, switchSpeed: 0.1, locked: true },
    });
    const [name, args] = invoke.mock.calls[0] as [string, { mode: string; options: Record<string, unknown> }];
    expect(name).toBe("plan_crop");
    expect(args.mode).toBe(expected.mode);
    const { mode: _m, ...options } = expected;
    expect(args.options).toEqual({ smoothness: 0.5, switchSpeed: 0.1, locked: true, ...options });
    // cut to the clip's source range [3, 7]
    expect(path!.keyframes.map((k) => k.t)).toEqual([2, 4, 6, 8]);
    expect(path!.camera).toEqual({ smoothness: 0.5, switchSpeed: 0.1, locked: true });
    expect(path!.speakerIds).toEqual(options.speakerIds ?? (options.speakerId !== undefined ? [options.speakerId] : undefined));
  });

  it("keeps the clip's camera and its manual keyframes when planning again in the same shape", async () => {
    invoke.mockImplementation(async (_n, args) => plan_for((args as { mode: string }).mode, "9:16"));
    const old = {
      ...plan_for("active_speaker", "9:16"),
      camera: { smoothness: 0.9, switchSpeed: 0.9, locked: false },
      keyframes: [{ t: 4.2, rects: [{ x: 0.5, y: 0, w: 0.31640625, h: 1 }], manual: true }],
    };
    const path = await plan_clip_crop(analysis([1, 2]), clip("a", { cropPath: old }), "9:16", { view: "talking" });
    expect((invoke.mock.calls[0][1] as { options: Record<string, unknown> }).options).toMatchObject({ smoothness: 0.9, switchSpeed: 0.9 });
    expect(path!.keyframes.map((k) => [k.t, !!k.manual])).toEqual([
      [2, false],
      [4.2, true],
      [6, false],
      [8, false],
    ]);
  });
});

describe("framing a project", () => {
  it("refuses a project without video clips", async () => {
    await expect(frame_project(project([]), { view: "talking" })).rejects.toBe("Add a video first.");
  });

  it("asks once per source for an earlier analysis and frames every clip from it", async () => {
    invoke.mockImplementation(async (name, args) => {
      if (name === "reframe_cached") return analysis([1, 2]);
      if (name === "plan_crop") return plan_for((args as { mode: string }).mode, "9:16");
      throw `unexpected ${name}`;
    });
    const doc = project([clip("a"), clip("b", { start: 4, end: 8, inPoint: 10 })]);
    const framed = await frame_project(doc, { view: "talking" });
    expect(invoke.mock.calls.filter(([n]) => n === "reframe_cached")).toEqual([["reframe_cached", { path: "/talk.mp4", inPoint: 3, outPoint: 14 }]]);
    const [a, b] = framed.tracks[0].clips;
    expect([clip_view(a), clip_view(b)]).toEqual(["talking", "talking"]);
    expect(speaker_analysis_for("/talk.mp4")?.analysisId).toBe("key_0_20000");
    // a centre view takes the paths off again
    const centred = await frame_project(framed, { view: "centre" });
    expect(centred.tracks[0].clips.map((c) => c.cropPath)).toEqual([undefined, undefined]);
  });

  it("answers the first failure when no clip could be framed", async () => {
    store_analysis(analysis([1]), "/talk.mp4");
    await expect(frame_project(project([clip("a")]), { view: "both" })).rejects.toBe(
      "We found only one person in this clip. Try Who's talking or Follow one.",
    );
  });

  it("plans again in a new shape only the clips whose analysis is held", async () => {
    store_analysis(analysis([1, 2]), "/talk.mp4");
    invoke.mockImplementation(async (_n, args) => plan_for((args as { mode: string }).mode, (args as { aspect: string }).aspect));
    const held = clip("a", { cropPath: { ...plan_for("split_two", "9:16"), speakerIds: [2, 1] } });
    const other = clip("b", { source: { path: "/other.mp4", durationSec: 20 }, cropPath: plan_for("active_speaker", "9:16") });
    const next = await replan_for_aspect(project([held, other], "1:1"));
    expect(invoke.mock.calls).toHaveLength(1);
    expect(invoke.mock.calls[0][1]).toMatchObject({ aspect: "1:1", mode: "split_two", options: { speakerIds: [2, 1] } });
    expect((next.tracks[0].clips[0].cropPath as CropPlan).aspect).toBe("1:1");
    expect(next.tracks[0].clips[1]).toBe(other);
  });

  it.each<[string, Partial<TimelineClip["source"]>, boolean]>([
    ["a wide talk", {}, true],
    ["a square picture", { width: 1080, height: 1080 }, false],
    ["no sound", { hasAudio: false }, false],
    ["an unknown size", { width: undefined }, false],
  ])("%s can be framed: %s", (_name, change, expected) => {
    expect(can_frame_clip(clip("a", { source: { ...clip("a").source!, ...change } }))).toBe(expected);
  });
});

describe("apply_speaker_view", () => {
  it("runs once per clip, hands over the new path with a toast, and removes it for Centre", async () => {
    let answer: (a: ReframeAnalysis | null) => void = () => {};
    invoke.mockImplementation((name, args) => {
      if (name === "reframe_cached") return new Promise((r) => (answer = r));
      return Promise.resolve(plan_for((args as { mode: string }).mode, "9:16"));
    });
    let doc = project([clip("a")]);
    const apply = (change: (p: ProjectDocument) => ProjectDocument) => (doc = change(doc));
    const first = apply_speaker_view(doc, "a", { view: "talking" }, apply);
    const second = apply_speaker_view(doc, "a", { view: "talking" }, apply);
    await flush();
    expect(invoke.mock.calls.filter(([n]) => n === "reframe_cached")).toHaveLength(1);
    answer(analysis([1, 2]));
    await Promise.all([first, second]);
    expect(clip_view(doc.tracks[0].clips[0])).toBe("talking");
    expect(get_keyed_value("speaker:a", "none")).toBe(null);
    await apply_speaker_view(doc, "a", { view: "centre" }, apply);
    expect(doc.tracks[0].clips[0].cropPath).toBeUndefined();
    expect(vi.mocked(notify).mock.calls.map(([m]) => m.text)).toEqual(["Speaker view: Who's talking.", "Speaker view: Centre."]);
  });
});

describe("finding speakers", () => {
  /** A back end whose analysis sends its answer before the job id is returned. */
  function early_backend(result: (inPoint: number) => { analysis?: ReframeAnalysis; message?: string }, packs = [] as object[]) {
    let job = 0;
    invoke.mockImplementation(async (name, args) => {
      const a = args as Record<string, unknown>;
      if (name === "reframe_models") return packs;
      if (name === "download_reframe_model") return null;
      if (name === "analyze_reframe") {
        const jobId = `reframe-${++job}`;
        send("reframe://progress", { jobId, percent: 40, stage: "Following faces…" });
        const outcome = result(a.inPoint as number);
        send(outcome.analysis ? "reframe://done" : "reframe://error", { jobId, ...outcome });
        send("reframe://done", { jobId: "someone-else", analysis: analysis([]) });
        return jobId;
      }
      return null;
    });
  }

  it("hears a job that ends before its id is known, and its progress without the trailing ellipsis", async () => {
    early_backend(() => ({ analysis: analysis([1, 2]) }));
    const seen: unknown[] = [];
    const found = await find_speakers("/talk.mp4", 2, null, (p) => seen.push(p));
    expect(found.speakers).toHaveLength(2);
    expect(seen).toEqual([{ percent: 40, stage: "Following faces" }]);
    expect(invoke).toHaveBeenCalledWith("analyze_reframe", { path: "/talk.mp4", inPoint: 2, outPoint: null });
    expect(get_tasks()).toEqual([]);
  });

  it("fails with the job's sentence and tells a stop apart", async () => {
    early_backend(() => ({ message: "Stopped." }));
    const stopped = await find_speakers("/talk.mp4", 0, 5).catch((e) => e);
    expect(is_stopped(stopped)).toBe(true);
    early_backend(() => ({ message: "This file has no picture." }));
    await expect(find_speakers("/talk.mp4", 0, 5)).rejects.toBe("This file has no picture.");
  });

  it("cancelling the task sends cancel_reframe with the job id", async () => {
    invoke.mockImplementation(async (name) => (name === "analyze_reframe" ? "reframe-9" : null));
    const running = find_speakers("/talk.mp4", 0, 5).catch((e) => e);
    await flush();
    get_tasks()[0].cancel!();
    await flush();
    expect(invoke).toHaveBeenCalledWith("cancel_reframe", { jobId: "reframe-9" });
    send("reframe://error", { jobId: "reframe-9", message: "Stopped." });
    expect(await running).toBe("Stopped.");
  });

  it("counts people in six-second looks after fetching missing required packs through the download command", async () => {
    early_backend((inPoint) => ({ analysis: analysis(inPoint < 10 ? [1] : [1, 2]) }), [
      { id: "face_yunet", name: "Face finder", required: true, installed: false },
      { id: "face_sface", name: "Face matcher", required: false, installed: false },
      { id: "vad_silero", name: "Voice finder", required: true, installed: true },
    ]);
    expect(await count_people({ path: "/talk.mp4", durationSec: 30 })).toBe(2);
    const calls = invoke.mock.calls.filter(([n]) => n !== "reframe_models");
    expect(calls).toEqual([
      ["download_reframe_model", { id: "face_yunet" }],
      ["analyze_reframe", { path: "/talk.mp4", inPoint: 10, outPoint: 16 }],
      ["analyze_reframe", { path: "/talk.mp4", inPoint: 20, outPoint: 26 }],
    ]);
    // short looks never replace the file's analysis
    expect(speaker_analysis_for("/talk.mp4")).toBeUndefined();
    await count_people({ path: "/talk.mp4", durationSec: 30 }, [28]);
    expect(invoke).toHaveBeenLastCalledWith("analyze_reframe", { path: "/talk.mp4", inPoint: 28, outPoint: 30 });
  });

  it("passes on download percents of its own pack only", async () => {
    const percents: number[] = [];
    let finish: () => void = () => {};
    invoke.mockImplementation(() => new Promise((r) => (finish = () => r(null))));
    const done = download_reframe_pack("face_yunet", (p) => percents.push(p));
    await flush();
    send("reframe://download", { id: "vad_silero", percent: 50 });
    send("reframe://download", { id: "face_yunet", percent: 30 });
    expect(get_tasks()[0]).toMatchObject({ label: "Downloading the face model", percent: 30, step: "Downloading" });
    finish();
    await done;
    expect(percents).toEqual([30]);
  });
});

describe("speaker on screen", () => {
  it("labels the talker's nearest face within 0.6 s, else a placeholder without an analysis", () => {
    expect(speaker_at("/nothing.mp4", 1)).toEqual({ box: { x: 0.28, y: 0.16, w: 0.44, h: 0.36 }, label: "Speaker 1" });
    store_analysis(analysis([1, 2]), "/talk.mp4");
    expect(speaker_at("/talk.mp4", 1.5)).toEqual({ box: { x: 0.2, y: 0.2, w: 0.1, h: 0.2 }, label: "Speaker 2" });
    expect(speaker_at("/talk.mp4", 3)).toBeUndefined();
  });
});

describe("face_share_pass", () => {
  type M = { start: number; end: number; n: number };
  const pick = vi.fn((multiplier: number, faces?: { start: number; end: number; share: number }[]): M[] =>
    multiplier === 2 ? [{ start: 0, end: 4, n: 1 }, { start: 10, end: 14, n: 2 }] : [{ start: 0, end: 4, n: faces?.length ?? 0 }],
  );
  afterEach(() => pick.mockClear());

  it("measures the moments of a double pick and picks again with their shares", async () => {
    invoke.mockResolvedValue([0.75]);
    const result = await face_share_pass({ path: "/talk.mp4", hasVideo: true }, pick);
    expect(invoke).toHaveBeenCalledWith("face_presence", { path: "/talk.mp4", spans: [[0, 4], [10, 14]] });
    expect(pick.mock.calls).toEqual([[2], [1, [{ start: 0, end: 4, share: 0.75 }, { start: 10, end: 14, share: 0 }]]]);
    expect(result).toEqual([{ start: 0, end: 4, n: 2 }]);
  });

  it.each([
    ["a file without picture", { path: "/a.wav", hasVideo: false }, () => invoke.mockResolvedValue([1])],
    ["a failed measure", { path: "/talk.mp4", hasVideo: true }, () => invoke.mockRejectedValue("This file has no picture.")],
  ])("%s picks once more without faces", async (_name, media, arrange) => {
    arrange();
    await face_share_pass(media, pick);
    expect(pick.mock.calls.at(-1)).toEqual([1]);
  });
});
