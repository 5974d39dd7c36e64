// Connects the reel plan, batch mode and the moments panel to the real
// commands and modules. Imported by each of those screens, so it runs when
// the first of them loads.

import { request_shots } from "../analysis/detectors";
import { invoke_command } from "../app/bridge";
import { load_autosaved_project } from "../app/episodes";
import type { MediaInfo } from "../app/media";
import { get_settings } from "../app/stores/settings";
import { chosen_language, default_quality, transcribe_video_long, transcribe_video_words } from "../captions/client";
import { book_time_saved } from "../editor/history";
import { reel_checkup } from "../editor/smart/checkup";
import { cut_source_ranges, other_speaker_ranges } from "../editor/smart/cuts";
import { MomentFinder, find_moments, moment_project } from "../editor/smart/moments";
import { join_path } from "../export/ExportDialog";
import { cancel_export_job, run_export_job } from "../export/jobs";
import { build_export_request, type ExportRequest } from "../export/request";
import { load_waveform } from "../media/waveform";
import { make_id } from "../project/ids";
import { autosave_to_recent } from "../project/project_files";
import type { ProjectDocument } from "../project/types";
import { cached_speakers, count_people, ensure_face_packs, face_share_pass, find_speakers, frame_project, request_crop_plan, type CropMode } from "../speakers";
import { set_pipeline_deps } from "../batch/pipeline";
import { build_reel_project, set_plan_deps } from "./ops";
import type { PlannedReel, ReelPlanState } from "./plan";

function language(): string {
  return chosen_language(get_settings().captionLanguage);
}

function first_video_clip(project: ProjectDocument) {
  return project.tracks.find((t) => t.kind === "video")?.clips.find((c) => c.source);
}

set_plan_deps({
  make_id,
  now: () => Date.now(),
  moment_finder: () => new MomentFinder(),
  face_share_pass: (media, pick) => face_share_pass(media, pick),
  request_shots: (media, signal) => request_shots(media, signal),
  transcribe_long: (media, on_chunk, progress, signal) =>
    transcribe_video_long(
      media,
      (chunk) =>
        on_chunk({
          index: chunk.index,
          total: chunk.total,
          end: chunk.end,
          words: chunk.words.map((w) => ({ text: w.text, start: w.start, end: w.end })),
          peakFrom: typeof chunk.peakFrom === "number" ? chunk.peakFrom : 0,
          peaks: Array.isArray(chunk.peaks) ? (chunk.peaks as number[]) : [],
        }),
      progress,
      signal,
      language(),
      default_quality(language()),
    ),
  count_people: (media, times) => count_people(media, times),
  autosave: (project) => autosave_to_recent(project),
  open_saved: (id) => load_autosaved_project(id),
  moment_project: (media, moment, index, total) => moment_project(media, moment, index, total),
  keep_only: (project, moment, talk, speakerId) => {
    const clip = first_video_clip(project);
    if (!clip) return project;
    const runs = talk.map((t) => ({ start: t.start, end: t.end, speakerId: t.speakerId === null || t.speakerId === undefined ? "" : String(t.speakerId) }));
    return cut_source_ranges(project, clip.id, other_speaker_ranges(runs, String(speakerId), moment.start, moment.end));
  },
  cached_speakers: (path, inPoint, outPoint) => cached_speakers(path, inPoint, outPoint),
  ensure_face_packs: () => ensure_face_packs(),
  find_speakers: (path, inPoint, outPoint, on_percent) => find_speakers(path, inPoint, outPoint, (p) => on_percent(p.percent)),
  plan_crop: (analysisId, aspect, mode, options) => request_crop_plan(analysisId, aspect, mode as CropMode, options),
  export_request: (project, aspect, quality, outputPath) =>
    build_export_request(project, aspect as ProjectDocument["aspect"], { quality: quality as "standard", outputPath, fps: 30 }),
  run_export: (request, on_percent) =>
    run_export_job(request as ExportRequest, { progress: (p) => on_percent(p.percent) }).then((job) => ({
      jobId: job.jobId,
      ended: job.ended,
    })),
  cancel_export: (jobId) => cancel_export_job(jobId),
  files_exist: (paths) => invoke_command<boolean[]>("files_exist", { paths }),
  join_path,
  book_time_saved,
  language,
});

set_pipeline_deps({
  probe: (path) => invoke_command<MediaInfo>("probe_media", { path }),
  transcribe_words: (media, progress, signal) => transcribe_video_words(media, progress, language(), default_quality(language()), signal),
  peaks: async (media) => (await load_waveform(media)).peaks,
  find_moments,
  face_share_pass: (media, pick) => face_share_pass(media, pick),
  moment_project: (media, moment, index, total) => moment_project(media, moment, index, total),
  frame_project: (project, view) => frame_project(project, { view }),
  autosave: (project) => autosave_to_recent(project),
  list_videos: (folder) => invoke_command<string[]>("list_videos", { folder }),
});

/** The predicted watch percent of a reel as the check-up sees its fresh project. */
export async function reel_watch_estimate(plan: ReelPlanState, reel: PlannedReel): Promise<number> {
  const project = await build_reel_project(plan, { ...reel, edited: false });
  return reel_checkup(project).predictedWatchPercent;
}
