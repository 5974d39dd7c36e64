// The reel plan's state and its pure operations: how many reels a video gets,
// which moments become reels while the transcript grows, how a re-plan keeps
// the user's reels, and the reels' file names. No commands run here.

import type { MediaInfo } from "../app/media";
import type { Moment, MomentOptions, TimedWord } from "../editor/smart/moments";

export type ReelAspect = "9:16" | "1:1" | "4:5";
export type ReelView = "talking" | "follow" | "both";
export type PlanQuality = "draft" | "standard" | "high" | "ultra";
export type PlanPresetId = "reel" | "short" | "feed" | "youtube";

export type PlanWord = TimedWord;

export interface PlanSpeaker {
  id: number;
  label: string;
  talkTimeSec: number;
  thumbnailPath?: string | null;
}

export interface PlanTalk {
  start: number;
  end: number;
  speakerId?: number | null;
}

export interface PlannedReel {
  id: string;
  moment: Moment;
  aspect: ReelAspect;
  captionStyle: string | null;
  captionFont?: string;
  speakerView: boolean;
  view?: ReelView;
  speakerIds?: number[];
  keepOnly?: number;
  selected: boolean;
  analysisId?: string;
  speakers?: PlanSpeaker[];
  talk?: PlanTalk[];
  crops?: Partial<Record<ReelAspect, unknown>>;
  projectId?: string;
  edited?: boolean;
  outputPath?: string;
}

export interface ReelPlanState {
  version: 1;
  status: "new" | "ready";
  source: MediaInfo;
  words: PlanWord[];
  reels: PlannedReel[];
  export: { preset: PlanPresetId; quality: PlanQuality; folder: string };
  createdAt: number;
  length?: number;
  heard?: number;
  shots?: number[];
  people?: number;
}

export const PLAN_PRESETS: readonly { id: PlanPresetId; title: string; aspect: ReelAspect | "16:9"; quality: PlanQuality }[] = [
  { id: "reel", title: "Reel (Instagram, 9:16)", aspect: "9:16", quality: "standard" },
  { id: "short", title: "Short (YouTube, 9:16)", aspect: "9:16", quality: "standard" },
  { id: "feed", title: "Feed post (4:5)", aspect: "4:5", quality: "standard" },
  { id: "youtube", title: "YouTube (16:9)", aspect: "16:9", quality: "high" },
];

export const REEL_LENGTHS = [15, 30, 60, 90] as const;
export const REEL_ASPECTS: readonly ReelAspect[] = ["9:16", "1:1", "4:5"];
export const PLAN_QUALITIES: readonly { id: PlanQuality; label: string }[] = [
  { id: "draft", label: "Quick preview" },
  { id: "standard", label: "Best for posting" },
  { id: "high", label: "Extra sharp" },
  { id: "ultra", label: "4K" },
];

export const DEFAULT_REEL_LENGTH = 60;
/** The shortest video a plan is offered for, in seconds. */
export const PLAN_MIN_SECONDS = 180;
/** Minutes of editing one planned reel saves. */
export const MINUTES_PER_REEL = 20;
export const NO_SOUND = "That video has no sound to find sentences in.";
export const NO_SENTENCES = "We couldn't find complete sentences to make reels from. Try a video with more talking.";

/** A video with picture and sound of at least three minutes. */
export function plan_eligible(media: Pick<MediaInfo, "hasVideo" | "hasAudio" | "durationSec">): boolean {
  return media.hasVideo && media.hasAudio && media.durationSec >= PLAN_MIN_SECONDS;
}

/** About one reel per minute and a half of video, from 3 to 12. */
export function plan_size(durationSec: number): number {
  return Math.max(3, Math.min(12, Math.round(durationSec / 90)));
}

export function reel_length(state: Pick<ReelPlanState, "length">): number {
  return state.length ?? DEFAULT_REEL_LENGTH;
}

/** The span options of the moment finder for reels of at most `length` seconds. */
export function length_options(length: number): Pick<MomentOptions, "minSec" | "maxSec" | "targetSec"> {
  return { minSec: Math.max(6, Math.round(0.4 * length)), maxSec: length, targetSec: Math.round(0.8 * length) };
}

export function preset_of(state: Pick<ReelPlanState, "export">) {
  return PLAN_PRESETS.find((p) => p.id === state.export.preset) ?? PLAN_PRESETS[0];
}

/** The shape new reels take: the preset's, except that wide videos are planned as 9:16 reels. */
export function plan_reel_aspect(state: Pick<ReelPlanState, "export">): ReelAspect {
  const aspect = preset_of(state).aspect;
  return aspect === "16:9" ? "9:16" : aspect;
}

/** A reel the user has put work into: re-planning never drops or replaces it. */
export function is_kept(reel: PlannedReel): boolean {
  return Boolean(reel.projectId || reel.outputPath || reel.edited || reel.analysisId);
}

/** Whether two ranges come closer than one second. */
export function ranges_touch(a: { start: number; end: number }, b: { start: number; end: number }): boolean {
  return a.start < b.end + 1 && a.end > b.start - 1;
}

export function new_planned_reel(moment: Moment, aspect: ReelAspect, people: number | undefined, make_id: (prefix: string) => string): PlannedReel {
  return { id: make_id("rp"), moment, aspect, captionStyle: "bold-pop", speakerView: (people ?? 0) >= 2, selected: true };
}

/** The moments of the words and peaks heard so far. */
export type FindHeardMoments = (options: Omit<MomentOptions, "peaks">) => Moment[];

export interface GrowInput {
  size: number;
  heard: number;
  durationSec: number;
  length: number;
  shots?: number[];
  aspect: ReelAspect;
  people?: number;
}

/**
 * Adds reels for the moments heard so far, in proportion to how much was
 * heard. A moment that ends within 5 s of the heard point may still grow, so
 * it waits; reels already planned are never replaced while listening.
 * Answers the same list when nothing changes.
 */
export function grow_reels(reels: PlannedReel[], input: GrowInput, find: FindHeardMoments, make_id: (prefix: string) => string): PlannedReel[] {
  const target = Math.round((input.size * input.heard) / Math.max(1, input.durationSec));
  if (reels.length >= target) return reels;
  const moments = find({
    ...length_options(input.length),
    durationSec: input.heard,
    shots: input.shots,
    count: target + reels.length,
  });
  const fresh = moments.filter((m) => m.end <= input.heard - 5 && !reels.some((r) => ranges_touch(m, r.moment)));
  const added = fresh.slice(0, target - reels.length).map((m) => new_planned_reel(m, input.aspect, input.people, make_id));
  return added.length ? [...reels, ...added] : reels;
}

/**
 * The reels after a (re-)plan: every kept reel as it is, then the best
 * moments that stay clear of them up to the plan size. A reel that is not
 * kept and whose moment lies within 0.5 s of a new one at both ends keeps
 * its id and choices. Best hook score first.
 */
export function merge_reels(
  reels: PlannedReel[],
  moments: Moment[],
  size: number,
  fresh: (moment: Moment) => PlannedReel,
): PlannedReel[] {
  const kept = reels.filter(is_kept);
  const loose = reels.filter((r) => !is_kept(r));
  const out = [...kept];
  const limit = Math.max(size, kept.length);
  for (const moment of moments) {
    if (out.length >= limit) break;
    if (kept.some((r) => ranges_touch(moment, r.moment))) continue;
    const at = loose.findIndex((r) => Math.abs(r.moment.start - moment.start) <= 0.5 && Math.abs(r.moment.end - moment.end) <= 0.5);
    if (at >= 0) {
      out.push({ ...loose[at], moment });
      loose.splice(at, 1);
    } else {
      out.push(fresh(moment));
    }
  }
  return out.sort((a, b) => b.moment.hookScore - a.moment.hookScore);
}

// ---- file names --------------------------------------------------------------------------

// Characters no file system takes, the ellipsis, and control characters.
// eslint-disable-next-line no-control-regex
const UNSAFE = /[<>:"/\\|?*…\u0000-\u001f\u007f-\u009f]+/g;

export function clean_reel_title(title: string): string {
  // Tabs and line breaks are white space first, so they don't glue words together.
  return title.replace(/\s+/g, " ").replace(UNSAFE, "").replace(/\s+/g, " ").trim().slice(0, 60);
}

/** "01 Title.mp4" for the first reel; "Reel" stands in for an empty title. */
export function reel_file_name(position: number, title: string): string {
  const clean = clean_reel_title(title);
  return `${String(position).padStart(2, "0")} ${clean || "Reel"}.mp4`;
}

/**
 * The path a reel exports to in a folder: the name, or the first of " (2)",
 * " (3)"… that no other file has. The reel's own earlier export (`previous`)
 * may be written over. Names are asked about twenty at a time, until one is free.
 */
export async function free_reel_path(
  folder: string,
  name: string,
  previous: string | undefined,
  files_exist: (paths: string[]) => Promise<boolean[]>,
  join_path: (folder: string, name: string) => string,
): Promise<string> {
  const stem = name.replace(/\.mp4$/, "");
  for (let first = 1; ; first += 20) {
    const names = Array.from({ length: 20 }, (_, i) => (first + i === 1 ? name : `${stem} (${first + i}).mp4`));
    const paths = names.map((n) => join_path(folder, n));
    const exists = await files_exist(paths);
    const free = names.findIndex((_, i) => !exists[i] || paths[i] === previous);
    if (free >= 0) return paths[free];
  }
}

// ---- texts -------------------------------------------------------------------------------

/** "1 reel is" / "3 reels are". */
export function reels_are(count: number): string {
  return `${count} ${count === 1 ? "reel is" : "reels are"}`;
}

/** The title a card shows: the moment's, else its first sentence, else "Reel n", in curly quotes. */
export function card_title(reel: PlannedReel, number: number): string {
  const text = reel.moment.title || reel.moment.sentences?.[0]?.text || `Reel ${number}`;
  return `\u201c${text}\u201d`;
}
