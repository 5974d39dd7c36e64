// Episode reels: the strongest moments of the episode's transcript planned as
// 9:16 reels, each made into a small project of its own (cut to its range,
// captions from the transcript, optionally one camera or one person only),
// exported one after another or handed to the sibling editor.

import { invoke_command } from "../app/bridge";
import { videos_folder } from "../app/folders";
import { get_settings } from "../app/stores/settings";
import { find_moments, type Moment } from "../editor/smart/moments";
import { build_export_request } from "../export/request";
import { join_path } from "../export/ExportDialog";
import { run_export_job } from "../export/jobs";
import { make_id } from "../project/ids";
import { set_caption_clips } from "../project/model";
import type { ProjectDocument } from "../project/types";
import { clean_reel_title, free_reel_path, length_options, plan_size } from "../reel-plan/plan";
import { rozovav_state, type RozovavPerson } from "./multicam";
import { ripple_delete_ranges, trim_project_to_range, type Range } from "./ripple";
import { show_one_camera, type LevelGrid, type RowsKind } from "./switching";
import {
  clip_ranges_to_window,
  other_speaker_timeline_ranges,
  person_row,
  transcript_caption_lines,
  transcript_on_timeline,
  type TimelineWord,
} from "./transcript";

/** How a reel is shown: who's talking, the wide shot, or one person ("follow:" and their index). */
export type ReelView = "talking" | "wide" | `follow:${number}`;

export interface ReelOptions {
  view?: ReelView;
  /** The index of the one person whose turns stay. */
  keepOnly?: number;
  font?: string;
}

export interface EpisodeReelPlan {
  moments: Moment[];
  trims: Record<string, { start: number; end: number }>;
  exported: Record<string, string>;
  opts: Record<string, ReelOptions>;
}

export const EMPTY_REEL_PLAN: EpisodeReelPlan = { moments: [], trims: {}, exported: {}, opts: {} };
export const DEFAULT_LONGEST_REEL = 60;
export const NOT_EXPORTED = "That reel didn't export.";

export const reel_plan_key = (projectId: string) => `rozovav:reelplan:${projectId}`;
export const reel_length_key = (projectId: string) => `rozovav:reellength:${projectId}`;
export const levels_key = (projectId: string) => `rozovav:levels:${projectId}`;

export interface TalkLevels {
  grid: LevelGrid;
  kind: RowsKind;
}

export function episode_moments(words: readonly TimelineWord[], duration: number, length: number): Moment[] {
  return find_moments(words.map((w) => ({ ...w })), { ...length_options(length), count: plan_size(duration), durationSec: duration });
}

export function episode_reel_project(
  episode: ProjectDocument,
  words: readonly TimelineWord[],
  people: readonly RozovavPerson[],
  range: { start: number; end: number },
  title: string,
  index: number,
  total: number,
  duration: number,
): ProjectDocument {
  const { start, end } = range;
  const cut = trim_project_to_range(episode, start, end, duration);
  const inside = words.filter((w) => w.start >= start && w.end <= end).map((w) => ({ ...w, start: w.start - start, end: w.end - start }));
  const now = Date.now();
  const reel: ProjectDocument = {
    ...set_caption_clips(cut, transcript_caption_lines(inside, people)),
    id: make_id("p"),
    name: `${episode.name ?? ""} · ${title}`.slice(0, 80),
    subtitle: `Reel ${index + 1} of ${total}`,
    aspect: "9:16",
    captionStyle: "bold-pop",
    createdAt: now,
    updatedAt: now,
  };
  delete reel.rozovav;
  delete reel.filePath;
  return reel;
}

/** The camera a reel shows throughout, or none for who's talking. */
export function reel_camera(episode: ProjectDocument, view: ReelView | undefined): number | undefined {
  const state = rozovav_state(episode);
  if (view === "wide") return state.wideAngle;
  if (view?.startsWith("follow:")) return state.people[Number(view.slice(7))]?.angle;
  return undefined;
}

export function moment_range(plan: EpisodeReelPlan, moment: Moment): { start: number; end: number } {
  return plan.trims[moment.id] ?? { start: moment.start, end: moment.end };
}

export function build_episode_reel(
  episode: ProjectDocument,
  plan: EpisodeReelPlan,
  moment: Moment,
  index: number,
  duration: number,
  levels?: TalkLevels,
): ProjectDocument {
  const opts = plan.opts[moment.id] ?? {};
  const range = moment_range(plan, moment);
  const camera = reel_camera(episode, opts.view);
  const shown = camera === undefined ? episode : show_one_camera(episode, camera);
  const state = rozovav_state(episode);
  const words = transcript_on_timeline(shown, state.transcript);
  let reel = episode_reel_project(shown, words, state.people, range, moment.title, index, plan.moments.length, duration);
  if (opts.keepOnly !== undefined && levels) {
    const row = person_row(episode, levels.kind, opts.keepOnly);
    if (row !== undefined) {
      const cuts: Range[] = clip_ranges_to_window(other_speaker_timeline_ranges(episode, levels.grid, row), range.start, range.end);
      reel = ripple_delete_ranges(reel, cuts);
    }
  }
  if (opts.font) reel = { ...reel, captionFont: opts.font };
  return reel;
}

/** The episode name without characters no file system takes (nor control characters), " - Reel " and the number. */
export function episode_reel_file_name(name: string | undefined, index: number): string {
  const clean = clean_reel_title(name ?? "");
  return `${clean || "Episode"} - Reel ${index + 1}.mp4`;
}

/** The reel's file in the folder: another file of that name is never written over, the reel's own earlier export is. */
export function free_episode_reel_path(folder: string, name: string, previous: string | undefined): Promise<string> {
  return free_reel_path(folder, name, previous, (paths) => invoke_command<boolean[]>("files_exist", { paths }), join_path);
}

/** The folder reels export to: the settings' folder, else the Videos folder. */
export async function reels_folder(): Promise<string> {
  const chosen = get_settings().exportFolder;
  if (chosen) return chosen;
  const videos = await videos_folder();
  if (!videos) throw new Error("Choose a folder for your reels first.");
  return videos;
}

/**
 * Exports a reel as 9:16 and answers the file. The job's events are followed
 * from before it starts, so a quick failure still ends the wait.
 */
export async function export_episode_reel(project: ProjectDocument, path: string, on_percent?: (p: number) => void): Promise<string> {
  const request = build_export_request(project, "9:16", { quality: "standard", outputPath: path, fps: 30 });
  const job = await run_export_job(request, { progress: (p) => on_percent?.(p.percent) });
  const end = await job.ended;
  const payload = (end.payload ?? {}) as { outputPath?: string; message?: string };
  if (end.topic === "export://error") throw new Error(String(payload.message ?? NOT_EXPORTED));
  if (!payload.outputPath) throw new Error(NOT_EXPORTED);
  return payload.outputPath;
}

/** A trimmed range: the start stays 5 s before the end and the end within the episode. */
export function trim_reel(range: { start: number; end: number }, edge: "start" | "end", step: number, duration: number): { start: number; end: number } {
  if (edge === "start") return { start: Math.max(0, Math.min(range.end - 5, range.start + step)), end: range.end };
  return { start: range.start, end: Math.min(duration, Math.max(range.start + 5, range.end + step)) };
}
