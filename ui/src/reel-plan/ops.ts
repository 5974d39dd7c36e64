// The reel plan's operations: the plan project lives in the session store
// (with its reels' jobs and the planning state, which are never saved); every
// change of its plan is auto-saved 400 ms later. Each step of a long run reads
// the plan again before it writes, since the user may change reels meanwhile.
// The commands and the moment finder come in through `PlanDeps`, so the flow
// can be driven by a fake bridge.

import { STOPPED } from "../speakers/client";
import { get_keyed_value, run_once, set_keyed_value, use_keyed_value } from "../app/stores/session";
import type { MediaInfo } from "../app/media";
import type { ProjectDocument, TimelineClip } from "../project/types";
import type { Moment, MomentFinder, MomentOptions } from "../editor/smart/moments";
import {
  MINUTES_PER_REEL,
  NO_SENTENCES,
  free_reel_path,
  grow_reels,
  is_kept,
  merge_reels,
  new_planned_reel,
  plan_reel_aspect,
  plan_size,
  reel_file_name,
  reel_length,
  length_options,
  type PlanSpeaker,
  type PlanTalk,
  type PlanWord,
  type PlannedReel,
  type ReelAspect,
  type ReelPlanState,
} from "./plan";

export type ReelJob =
  | { kind: "queued" }
  | { kind: "exporting"; percent: number }
  | { kind: "speaker"; percent: number }
  | { kind: "error"; message: string }
  | { kind: "exported"; outputPath: string };

export type PlanAnalysis = { kind: "working"; percent: number; stage: string } | { kind: "error"; message: string };

export interface PlanSession {
  project: ProjectDocument;
  jobs: Record<string, ReelJob>;
  exporting: boolean;
  analysis?: PlanAnalysis;
}

export interface LongChunkIn {
  index: number;
  total: number;
  end: number | null;
  words: PlanWord[];
  peakFrom?: number;
  peaks?: number[];
}

export interface SpeakerAnalysisIn {
  analysisId: string;
  speakers: PlanSpeaker[];
  speechSegments: PlanTalk[];
}

export interface ExportRun {
  jobId: string;
  ended: Promise<{ topic: string; payload: unknown }>;
}

/** What the plan needs from the rest of the program. */
export interface PlanDeps {
  make_id: (prefix: string) => string;
  now: () => number;
  /** A moment finder for words and peaks that arrive in order (the app's is a `MomentFinder`). */
  moment_finder: () => Pick<MomentFinder, "add_words" | "set_peaks" | "find">;
  face_share_pass: (media: MediaInfo, pick: (multiplier: number, faces?: MomentOptions["faces"]) => Moment[]) => Promise<Moment[]>;
  request_shots: (media: MediaInfo, signal: AbortSignal) => Promise<number[]>;
  transcribe_long: (media: MediaInfo, on_chunk: (chunk: LongChunkIn) => void, progress: (percent: number, stage: string) => void, signal: AbortSignal) => Promise<void>;
  count_people: (media: MediaInfo, times: number[]) => Promise<number>;
  autosave: (project: ProjectDocument) => Promise<unknown>;
  open_saved: (id: string) => Promise<ProjectDocument>;
  moment_project: (media: MediaInfo, moment: Moment, index: number, total: number) => ProjectDocument;
  /** The reel's project with every part where someone other than `speakerId` talks cut out. */
  keep_only: (project: ProjectDocument, moment: Moment, talk: PlanTalk[], speakerId: number) => ProjectDocument;
  cached_speakers: (path: string, inPoint: number, outPoint: number) => Promise<SpeakerAnalysisIn | null>;
  ensure_face_packs: () => Promise<void>;
  find_speakers: (path: string, inPoint: number, outPoint: number, on_percent: (percent: number) => void) => Promise<SpeakerAnalysisIn>;
  plan_crop: (analysisId: string, aspect: ReelAspect, mode: string, options: Record<string, unknown>) => Promise<unknown>;
  export_request: (project: ProjectDocument, aspect: string, quality: string, outputPath: string) => Record<string, unknown>;
  run_export: (request: Record<string, unknown>, on_percent: (percent: number) => void) => Promise<ExportRun>;
  cancel_export: (jobId: string) => Promise<unknown>;
  files_exist: (paths: string[]) => Promise<boolean[]>;
  join_path: (folder: string, name: string) => string;
  book_time_saved: (minutes: number) => void;
  language: () => string;
}

let deps: PlanDeps | null = null;

/** Sets what the plan uses; the app does it once at start-up, tests with fakes. */
export function set_plan_deps(next: PlanDeps): void {
  deps = next;
}

export function plan_deps(): PlanDeps {
  return need();
}

function need(): PlanDeps {
  if (!deps) throw new Error("The reel plan isn't ready yet.");
  return deps;
}

// ---- session state ---------------------------------------------------------------------

export const session_key = (planId: string) => `reelplan:${planId}`;

const EMPTY: PlanSession | null = null;

export function get_session(planId: string): PlanSession | null {
  return get_keyed_value<PlanSession | null>(session_key(planId), EMPTY);
}

export function use_plan_session(planId: string): PlanSession | null {
  return use_keyed_value<PlanSession | null>(session_key(planId), EMPTY)[0];
}

function set_session(planId: string, change: (s: PlanSession) => PlanSession): void {
  set_keyed_value<PlanSession | null>(session_key(planId), EMPTY, (s) => (s ? change(s) : s));
}

export function plan_of(project: ProjectDocument): ReelPlanState | undefined {
  const plan = project.reelPlan as ReelPlanState | undefined;
  return plan && typeof plan === "object" && plan.source ? plan : undefined;
}

export function current_plan(planId: string): ReelPlanState | undefined {
  const session = get_session(planId);
  return session ? plan_of(session.project) : undefined;
}

/** Enters a plan project into the session store (an open plan keeps its jobs). */
export function open_plan(project: ProjectDocument): void {
  if (get_session(project.id)) return;
  set_keyed_value<PlanSession | null>(session_key(project.id), EMPTY, { project, jobs: {}, exporting: false });
}

const save_timers = new Map<string, ReturnType<typeof setTimeout>>();
export const SAVE_DELAY_MS = 400;

function schedule_save(planId: string): void {
  clearTimeout(save_timers.get(planId));
  save_timers.set(
    planId,
    setTimeout(() => {
      save_timers.delete(planId);
      const session = get_session(planId);
      if (session) need().autosave({ ...session.project, updatedAt: need().now() }).catch(() => {});
    }, SAVE_DELAY_MS),
  );
}

/** Changes the stored plan and schedules its save; a change that changes nothing is dropped. */
export function update_plan(planId: string, change: (plan: ReelPlanState) => ReelPlanState): void {
  let changed = false;
  set_session(planId, (s) => {
    const plan = plan_of(s.project);
    if (!plan) return s;
    const next = change(plan);
    if (next === plan) return s;
    changed = true;
    return { ...s, project: { ...s.project, reelPlan: next } };
  });
  if (changed) schedule_save(planId);
}

export function patch_reel(planId: string, reelId: string, patch: Partial<PlannedReel>): void {
  update_plan(planId, (plan) => ({ ...plan, reels: plan.reels.map((r) => (r.id === reelId ? without_undefined({ ...r, ...patch }) : r)) }));
}

function without_undefined<T extends object>(value: T): T {
  for (const key of Object.keys(value) as (keyof T)[]) if (value[key] === undefined) delete value[key];
  return value;
}

export function set_job(planId: string, reelId: string, job: ReelJob | null): void {
  set_session(planId, (s) => {
    const jobs = { ...s.jobs };
    if (job) jobs[reelId] = job;
    else delete jobs[reelId];
    return { ...s, jobs };
  });
}

function set_analysis(planId: string, analysis: PlanAnalysis | undefined): void {
  set_session(planId, (s) => ({ ...s, analysis }));
}

// ---- the plan project -----------------------------------------------------------------

/** A new plan for a video: the video on the timeline and an empty plan. */
export function new_plan_project(base: ProjectDocument, media: MediaInfo, exportFolder: string, now: number): ProjectDocument {
  const stem = media.fileName.replace(/\.[^.]*$/, "");
  const plan: ReelPlanState = {
    version: 1,
    status: "new",
    source: media,
    words: [],
    reels: [],
    export: { preset: "reel", quality: "standard", folder: exportFolder },
    createdAt: now,
  };
  return { ...base, name: `${stem} · reel plan`, subtitle: "Reel plan", reelPlan: plan };
}

// ---- planning --------------------------------------------------------------------------

const controllers = new Map<string, AbortController>();
export const plan_run_key = (planId: string) => `reelplan:analyze:${planId}`;

function cancelled(): Error {
  return new Error("cancelled");
}

function message_of(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function plan_reels(planId: string): Promise<void> {
  return run_once(plan_run_key(planId), () => plan_run(planId));
}

async function plan_run(planId: string): Promise<void> {
  const d = need();
  const start = current_plan(planId);
  if (!start) return;
  const controller = new AbortController();
  controllers.set(planId, controller);
  const signal = controller.signal;
  set_analysis(planId, { kind: "working", percent: 0, stage: "Listening to your video…" });
  schedule_save(planId);
  const source = start.source;
  const size = plan_size(source.durationSec);
  const length = reel_length(start);
  const aspect = plan_reel_aspect(start);
  const progress = (percent: number, stage: string) => {
    if (!signal.aborted) set_analysis(planId, { kind: "working", percent, stage });
  };

  let shots: number[] | undefined;
  const shots_done = d
    .request_shots(source, signal)
    .then((found) => {
      if (signal.aborted) return;
      shots = found;
      update_plan(planId, (p) => ({ ...p, shots: found }));
    })
    .catch(() => {});

  let counting: Promise<void> | null = null;
  const count_on = (reels: PlannedReel[]) => {
    if (counting || !source.hasVideo || reels.length === 0) return;
    counting = d
      .count_people(source, reels.slice(0, 2).map((r) => r.moment.start))
      .then((people) => {
        if (signal.aborted) return;
        update_plan(planId, (p) => ({
          ...p,
          people,
          reels: people >= 2 ? p.reels.map((r) => (is_kept(r) ? r : { ...r, speakerView: true })) : p.reels,
        }));
      })
      .catch(() => {});
  };

  const words: PlanWord[] = [];
  const finder = d.moment_finder();
  try {
    await d.transcribe_long(
      source,
      (chunk) => {
        if (signal.aborted) return;
        const heard_words = chunk.words.map((w) => ({ text: w.text, start: w.start, end: w.end }));
        words.push(...heard_words);
        finder.add_words(heard_words);
        finder.set_peaks(chunk.peakFrom ?? 0, peak_levels(chunk.peaks ?? []));
        const heard = chunk.end ?? 0;
        const plan = current_plan(planId);
        if (!plan) return;
        const people = plan.people;
        const reels = grow_reels(
          plan.reels,
          { size, heard, durationSec: source.durationSec, length, shots, aspect, people },
          (options) => finder.find(options),
          d.make_id,
        );
        update_plan(planId, (p) => ({ ...p, words: words.slice(), heard, reels: reels === plan.reels ? p.reels : reels }));
        if (people === undefined) count_on(reels);
        const has_reels = (current_plan(planId)?.reels.length ?? 0) > 0;
        progress(
          Math.round(30 + (68 * (chunk.index + 1)) / Math.max(1, chunk.total)),
          has_reels ? "Listening… your first reels are ready below" : "Listening to your video…",
        );
      },
      progress,
      signal,
    );
    if (signal.aborted) throw cancelled();
    progress(98, "Picking the strongest sentences…");
    await shots_done;
    if (signal.aborted) throw cancelled();

    const before = current_plan(planId)!;
    const n = size + before.reels.length;
    const moments = await d.face_share_pass(source, (multiplier, faces) =>
      finder.find({
        ...length_options(length),
        durationSec: source.durationSec,
        shots,
        faces,
        count: n * multiplier,
      }),
    );
    if (signal.aborted) throw cancelled();
    const fresh = (m: Moment) => new_planned_reel(m, aspect, current_plan(planId)?.people, d.make_id);
    if (moments.length === 0 && !before.reels.some(is_kept)) {
      controller.abort();
      set_analysis(planId, { kind: "error", message: NO_SENTENCES });
      return;
    }
    if (!counting) count_on(merge_reels(before.reels, moments, size, fresh));
    if (counting) {
      progress(99, "Looking for people in the picture…");
      await counting;
    }
    if (signal.aborted) throw cancelled();
    update_plan(planId, (p) => {
      const next: ReelPlanState = { ...p, status: "ready", words: [...words], reels: merge_reels(p.reels, moments, size, fresh) };
      delete next.heard;
      return next;
    });
    set_analysis(planId, undefined);
    d.book_time_saved(MINUTES_PER_REEL * (current_plan(planId)?.reels.length ?? 0));
  } catch (error) {
    controller.abort();
    const message = message_of(error);
    set_analysis(planId, message === "cancelled" ? undefined : { kind: "error", message: `That didn't work. ${message}` });
  } finally {
    if (controllers.get(planId) === controller) controllers.delete(planId);
  }
}

/** Waveform peaks (0 to 255) as levels from 0 to 1. */
function peak_levels(peaks: readonly number[]): Float64Array {
  const out = new Float64Array(peaks.length);
  for (let i = 0; i < peaks.length; i++) out[i] = peaks[i] / 255;
  return out;
}

/** Stops the planning run; the words and reels heard so far stay. */
export function stop_planning(planId: string): void {
  controllers.get(planId)?.abort();
}

export function change_reel_length(planId: string, length: number): void {
  const d = need();
  update_plan(planId, (plan) => {
    const next: ReelPlanState = { ...plan, length };
    if (plan.words.length === 0) return next;
    const size = plan_size(plan.source.durationSec);
    const kept = plan.reels.filter(is_kept).length;
    const finder = d.moment_finder();
    finder.add_words(plan.words);
    const moments = finder.find({
      ...length_options(length),
      durationSec: plan.source.durationSec,
      shots: plan.shots,
      count: size + kept,
    });
    const aspect = plan.reels[0]?.aspect ?? "9:16";
    next.reels = merge_reels(plan.reels, moments, size, (m) => new_planned_reel(m, aspect, plan.people, d.make_id));
    return next;
  });
}

// ---- speaker framing -------------------------------------------------------------------

const VIEW_NEEDS = { talking: 1, follow: 1, both: 2 } as const;
const VIEW_MODE = { talking: "active_speaker", follow: "follow_speaker", both: "split_two" } as const;
export const ONE_PERSON = "We found only one person in this reel. Try Who's talking or Follow one.";

export function frame_reel_speakers(planId: string, reelId: string): Promise<true | false | "stopped"> {
  return run_once(`reelplan:speaker:${planId}:${reelId}`, () => frame_run(planId, reelId));
}

async function frame_run(planId: string, reelId: string): Promise<true | false | "stopped"> {
  const d = need();
  const reel_now = () => current_plan(planId)?.reels.find((r) => r.id === reelId);
  const first = reel_now();
  const source = current_plan(planId)?.source;
  if (!first || !source) return false;
  set_job(planId, reelId, { kind: "speaker", percent: 0 });
  try {
    const { start, end } = first.moment;
    let analysis = await d.cached_speakers(source.path, start, end).catch(() => null);
    if (!analysis) {
      await d.ensure_face_packs();
      analysis = await d.find_speakers(source.path, start, end, (percent) => set_job(planId, reelId, { kind: "speaker", percent }));
    }
    const reel = reel_now() ?? first;
    const view = reel.view ?? "talking";
    const known = new Set(analysis.speakers.map((s) => s.id));
    const ids = [...new Set([...(reel.speakerIds ?? []).filter((id) => known.has(id)), ...analysis.speakers.map((s) => s.id)])];
    if (analysis.speakers.length < VIEW_NEEDS[view]) throw new Error(ONE_PERSON);
    const chosen = view === "follow" ? ids.slice(0, 1) : view === "both" ? ids.slice(0, 2) : [];
    const options = view === "follow" ? { speakerId: chosen[0] } : view === "both" ? { speakerIds: chosen } : {};
    const aspects: ReelAspect[] = ["9:16", "1:1", "4:5"];
    const plans = await Promise.all(aspects.map((a) => d.plan_crop(analysis!.analysisId, a, VIEW_MODE[view], options)));
    patch_reel(planId, reelId, {
      analysisId: analysis.analysisId,
      crops: Object.fromEntries(aspects.map((a, i) => [a, plans[i]])),
      speakerView: true,
      speakerIds: chosen,
      speakers: analysis.speakers.map((s) => ({ id: s.id, label: s.label, talkTimeSec: s.talkTimeSec, thumbnailPath: s.thumbnailPath })),
      talk: analysis.speechSegments.map((s) => ({ start: s.start, end: s.end, speakerId: s.speakerId })),
    });
    set_job(planId, reelId, null);
    return true;
  } catch (error) {
    const message = message_of(error);
    if (message === STOPPED) {
      patch_reel(planId, reelId, { speakerView: false });
      set_job(planId, reelId, null);
      return "stopped";
    }
    set_job(planId, reelId, { kind: "error", message });
    return false;
  }
}

/** A reel needs framing when it is meant to be framed and has no crop for its shape. */
export function needs_framing(reel: PlannedReel): boolean {
  return reel.speakerView && !reel.crops?.[reel.aspect];
}

/** Frames each reel that needs it, in turn; a stop ends the loop. Answers whether it ran to the end. */
export async function frame_where_needed(planId: string, reelIds: string[]): Promise<boolean> {
  for (const id of reelIds) {
    const reel = current_plan(planId)?.reels.find((r) => r.id === id);
    if (!reel || !needs_framing(reel)) continue;
    if ((await frame_reel_speakers(planId, id)) === "stopped") return false;
  }
  return true;
}

// ---- reel projects ---------------------------------------------------------------------

function captions_track_cleared(project: ProjectDocument): ProjectDocument {
  return { ...project, tracks: project.tracks.map((t) => (t.kind === "captions" ? { ...t, clips: [] } : t)) };
}

export async function build_reel_project(plan: ReelPlanState, reel: PlannedReel): Promise<ProjectDocument> {
  const d = need();
  let base: ProjectDocument | null = null;
  if (reel.edited && reel.projectId) base = await d.open_saved(reel.projectId).catch(() => null);
  const fresh = !base;
  if (!base) {
    const index = Math.max(0, plan.reels.findIndex((r) => r.id === reel.id));
    base = d.moment_project(plan.source, reel.moment, index, plan.reels.length);
  }
  let project: ProjectDocument = { ...base, aspect: reel.aspect };
  if (reel.captionStyle) project.captionStyle = reel.captionStyle;
  if (reel.captionFont) project.captionFont = reel.captionFont;
  if (reel.captionStyle === null) project = captions_track_cleared(project);
  if (fresh && reel.keepOnly !== undefined && reel.talk?.length) project = d.keep_only(project, reel.moment, reel.talk, reel.keepOnly);
  if (reel.projectId) project.id = reel.projectId;
  const crop = reel.speakerView ? reel.crops?.[reel.aspect] : undefined;
  if (crop) {
    project = {
      ...project,
      tracks: project.tracks.map((t) =>
        t.kind === "video" ? { ...t, clips: t.clips.map((c: TimelineClip) => (c.source ? { ...c, cropPath: crop } : c)) } : t,
      ),
    };
  }
  return project;
}

export async function make_reel_projects(planId: string, reelIds: string[]): Promise<ProjectDocument[]> {
  const d = need();
  const out: ProjectDocument[] = [];
  for (const id of reelIds) {
    const plan = current_plan(planId);
    const reel = plan?.reels.find((r) => r.id === id);
    if (!plan || !reel) continue;
    const project = await build_reel_project(plan, reel);
    await d.autosave(project);
    patch_reel(planId, id, { projectId: project.id });
    out.push(project);
  }
  return out;
}

export async function mark_reel_edited(planId: string, reelId: string): Promise<void> {
  const reel = current_plan(planId)?.reels.find((r) => r.id === reelId);
  if (!reel?.projectId) return;
  const project = await need().open_saved(reel.projectId).catch(() => null);
  if (!project) return;
  const shape = ["9:16", "1:1", "4:5"].includes(project.aspect) ? (project.aspect as ReelAspect) : reel.aspect;
  const captions = project.tracks.find((t) => t.kind === "captions");
  const style = captions && captions.clips.length > 0 ? (project.captionStyle || reel.captionStyle) : null;
  patch_reel(planId, reelId, { edited: true, aspect: shape, captionStyle: style });
}

// ---- export ----------------------------------------------------------------------------

// One export run in the whole interface.
let export_run: { planId: string; jobId: string | null; stop: boolean } | null = null;
export const NO_FOLDER = "Choose a folder for your reels first.";

/** Exports the reels one after another; answers how many were saved. */
export async function export_reels(planId: string, reelIds: string[]): Promise<number> {
  if (export_run) return 0;
  const d = need();
  const start = current_plan(planId);
  if (!start) return 0;
  if (!start.export.folder) throw new Error(NO_FOLDER);
  const run = { planId, jobId: null as string | null, stop: false };
  export_run = run;
  set_session(planId, (s) => ({ ...s, exporting: true }));
  for (const id of reelIds) set_job(planId, id, { kind: "queued" });
  let saved = 0;
  try {
    for (const id of reelIds) {
      if (run.stop) break;
      const plan = current_plan(planId);
      const reel = plan?.reels.find((r) => r.id === id);
      if (!plan || !reel) {
        set_job(planId, id, null);
        continue;
      }
      set_job(planId, id, { kind: "exporting", percent: 0 });
      try {
        const project = await build_reel_project(plan, reel);
        const aspect = plan.export.preset === "youtube" ? "16:9" : reel.aspect;
        const output = await output_path(plan, reel);
        const request = d.export_request(project, aspect, plan.export.quality, output);
        const job = await d.run_export(request, (percent) => set_job(planId, id, { kind: "exporting", percent }));
        run.jobId = job.jobId;
        if (run.stop) d.cancel_export(job.jobId).catch(() => {});
        const end = await job.ended;
        run.jobId = null;
        const payload = (end.payload ?? {}) as { outputPath?: string; message?: string; cancelled?: boolean };
        if (end.topic === "export://done") {
          const path = payload.outputPath || output;
          patch_reel(planId, id, { outputPath: path });
          set_job(planId, id, { kind: "exported", outputPath: path });
          saved++;
        } else if (payload.cancelled) {
          set_job(planId, id, null);
        } else {
          set_job(planId, id, { kind: "error", message: String(payload.message ?? "") });
        }
      } catch (error) {
        set_job(planId, id, { kind: "error", message: message_of(error) });
      }
    }
  } finally {
    set_session(planId, (s) => {
      const jobs = Object.fromEntries(Object.entries(s.jobs).filter(([, j]) => j.kind !== "queued"));
      return { ...s, jobs, exporting: false };
    });
    export_run = null;
  }
  return saved;
}

/** The reel's file in the plan's folder; another file of that name is never written over. */
async function output_path(plan: ReelPlanState, reel: PlannedReel): Promise<string> {
  const d = need();
  const position = plan.reels.findIndex((r) => r.id === reel.id) + 1;
  const name = reel_file_name(position, reel.moment.title);
  return free_reel_path(plan.export.folder, name, reel.outputPath, d.files_exist, d.join_path);
}

export function stop_exporting_reels(planId: string): void {
  if (!export_run || export_run.planId !== planId) return;
  export_run.stop = true;
  if (export_run.jobId) need().cancel_export(export_run.jobId).catch(() => {});
}

/** Resets the module's run state (tests). */
export function reset_plan_runs_for_tests(): void {
  export_run = null;
  controllers.clear();
  for (const t of save_timers.values()) clearTimeout(t);
  save_timers.clear();
}
