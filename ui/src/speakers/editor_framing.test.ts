import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../app/bridge", async (load) => ({ ...(await load<typeof import("../app/bridge")>()), invoke_command: vi.fn() }));

import { invoke_command } from "../app/bridge";
import type { ToastMessage } from "../app/kit/Toast";
import { get_tasks } from "../app/stores";
import { EditorStore } from "../editor/screen/store";
import type { ProjectDocument, TimelineClip } from "../project/types";
import { clear_speaker_analyses, store_analysis } from "./cache";
import { carry_crop_paths, frame_pending_view, replan_after_shape_change } from "./editor_framing";
import type { CropPlan, ReframeAnalysis } from "./types";

const invoke = vi.mocked(invoke_command);

const analysis = (speakers: number[]): ReframeAnalysis => ({
  analysisId: "talk_0_20000",
  sourcePath: "/talk.mp4",
  sourceWidth: 1920,
  sourceHeight: 1080,
  inPoint: 0,
  outPoint: 20,
  sampleFps: 8,
  speakers: speakers.map((id) => ({ id, label: `Speaker ${id}`, talkTimeSec: 3 })),
  faceTracks: [],
  speechSegments: [],
});

const plan_for = (mode: string, aspect: string): CropPlan => ({
  mode: mode as CropPlan["mode"],
  aspect,
  layout: mode === "split_two" ? (aspect === "16:9" ? "side_by_side" : "stacked") : "single",
  keyframes: [{ t: 0, rects: [{ x: 0.1, y: 0, w: 0.3, h: 1 }] }],
});

const clip = (id: string, extra: Partial<TimelineClip> = {}): TimelineClip => ({
  id,
  label: id,
  start: 0,
  end: 4,
  source: { path: "/talk.mp4", durationSec: 20, hasVideo: true, hasAudio: true, width: 1920, height: 1080 },
  ...extra,
});

const doc = (clips: TimelineClip[], extra: Partial<ProjectDocument> = {}): ProjectDocument => ({
  id: "p",
  aspect: "9:16",
  captionStyle: "x",
  createdAt: 0,
  updatedAt: 0,
  tracks: [{ kind: "video", label: "V", clips }],
  ...extra,
});

let toasts: ToastMessage[];
const editor = (project: ProjectDocument) => {
  toasts = [];
  return new EditorStore(project, { notify: (m) => toasts.push(m) });
};

beforeEach(() => {
  window.__KAVRA_SHELL__ = { kind: "desktop", label: "main" };
  invoke.mockImplementation(async (name, args) => {
    if (name === "reframe_cached") return analysis([1, 2]);
    const a = args as { mode: string; aspect: string };
    return plan_for(a.mode, a.aspect);
  });
});
afterEach(() => {
  for (const task of get_tasks()) task.cancel?.();
  invoke.mockReset();
  clear_speaker_analyses();
  delete window.__KAVRA_SHELL__;
});

describe("a project opened with a pending speaker view", () => {
  it("is framed once with that view and the field goes", async () => {
    const store = editor(doc([clip("a"), clip("b", { start: 4, end: 8, inPoint: 4 })], { pendingSpeakerView: "both" }));
    await Promise.all([frame_pending_view(store), frame_pending_view(store)]);
    expect(invoke.mock.calls.filter(([n]) => n === "reframe_cached")).toHaveLength(1);
    const project = store.project();
    expect(project.pendingSpeakerView).toBeUndefined();
    expect(project.tracks[0].clips.map((c) => (c.cropPath as CropPlan).mode)).toEqual(["split_two", "split_two"]);
    expect(toasts.map((t) => [t.tone, t.text])).toEqual([["success", "Speaker view: Both speakers."]]);
  });

  it("keeps the clips and says why when it can't be framed", async () => {
    invoke.mockImplementation(async (name) => (name === "reframe_cached" ? analysis([1]) : plan_for("split_two", "9:16")));
    const store = editor(doc([clip("a")], { pendingSpeakerView: "both" }));
    await frame_pending_view(store);
    expect(store.project().pendingSpeakerView).toBeUndefined();
    expect(store.project().tracks[0].clips[0].cropPath).toBeUndefined();
    expect(toasts.map((t) => [t.tone, t.text])).toEqual([["info", "We found only one person in this clip. Try Who's talking or Follow one."]]);
  });
});

describe("a change of shape", () => {
  it("plans the old shape's crop paths again as one step, keeping a path changed meanwhile", async () => {
    store_analysis(analysis([1, 2]), "/talk.mp4");
    const planned = { ...plan_for("split_two", "16:9"), speakerIds: [2, 1] };
    const store = editor(doc([clip("a", { cropPath: planned }), clip("b", { start: 4, end: 8, inPoint: 4, cropPath: planned })], { aspect: "16:9" }));
    store.apply_project((p) => ({ ...p, aspect: "9:16" }));
    const manual = { ...plan_for("active_speaker", "9:16"), manual: true };
    const replanning = replan_after_shape_change(store);
    // the user frames clip b by hand while the plan runs
    store.apply_project((p) => ({ ...p, tracks: [{ ...p.tracks[0], clips: p.tracks[0].clips.map((c) => (c.id === "b" ? { ...c, cropPath: manual } : c)) }] }));
    await replanning;
    const [a, b] = store.project().tracks[0].clips;
    expect(a.cropPath).toMatchObject({ aspect: "9:16", layout: "stacked", speakerIds: [2, 1] });
    expect(b.cropPath).toBe(manual);
    expect(invoke.mock.calls.every(([n, args]) => n === "plan_crop" && (args as { aspect: string }).aspect === "9:16")).toBe(true);
    // one undo takes the new paths back, the next the shape
    store.undo();
    expect(store.project().tracks[0].clips[0].cropPath).toBe(planned);
  });

  it("drops a plan for a shape the project no longer has", async () => {
    store_analysis(analysis([1, 2]), "/talk.mp4");
    const old = plan_for("active_speaker", "16:9");
    const store = editor(doc([clip("a", { cropPath: old })], { aspect: "9:16" }));
    const replanning = replan_after_shape_change(store);
    store.apply_project((p) => ({ ...p, aspect: "16:9" }));
    await replanning;
    expect(store.project().tracks[0].clips[0].cropPath).toBe(old);
  });

  it("carries nothing when nothing was planned", () => {
    const before = doc([clip("a")]);
    expect(carry_crop_paths(before, before, before)).toBe(before);
  });
});
