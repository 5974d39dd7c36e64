// The pipeline batch mode and the moments panel share: hear the whole video,
// read its waveform, pick moments with the face-share pass, and make one
// reel project per moment. Commands come in through `PipelineDeps`.

import type { MediaInfo } from "../app/media";
import type { ProjectDocument, TimelineClip } from "../project/types";
import { can_frame_clip } from "../speakers/framing";
import type { Moment, MomentOptions } from "../editor/smart/moments";
import type { PlanWord } from "../reel-plan/plan";

export type SpeakerViewChoice = "talking" | "follow" | "both" | "centre";

export interface PipelineDeps {
  probe: (path: string) => Promise<MediaInfo>;
  /** Every word of the file; progress as percent and stage. */
  transcribe_words: (media: MediaInfo, progress: (percent: number, stage: string) => void, signal?: AbortSignal) => Promise<PlanWord[]>;
  /** The waveform peaks of the file, 0..1; a failure is no peaks. */
  peaks: (media: MediaInfo) => Promise<number[]>;
  find_moments: (words: PlanWord[], options: MomentOptions) => Moment[];
  face_share_pass: (media: MediaInfo, pick: (multiplier: number, faces?: MomentOptions["faces"]) => Moment[]) => Promise<Moment[]>;
  moment_project: (media: MediaInfo, moment: Moment, index: number, total: number) => ProjectDocument;
  /** Frames every video clip of a project with a speaker view; "Stopped." when the user stops it. */
  frame_project: (project: ProjectDocument, view: SpeakerViewChoice) => Promise<ProjectDocument>;
  autosave: (project: ProjectDocument) => Promise<unknown>;
  list_videos: (folder: string) => Promise<string[]>;
}

let deps: PipelineDeps | null = null;

export function set_pipeline_deps(next: PipelineDeps): void {
  deps = next;
}

export function pipeline(): PipelineDeps {
  if (!deps) throw new Error("Finding moments isn't ready yet.");
  return deps;
}

export const LISTENING = "Listening to your video…";
export const PICKING = "Picking the best moments…";

/** The video's moments: words and peaks at the same time, then the face-share pass. */
export async function find_video_moments(
  media: MediaInfo,
  count: number,
  progress: (percent: number, stage: string) => void,
  signal?: AbortSignal,
): Promise<Moment[]> {
  const d = pipeline();
  const [words, peaks] = await Promise.all([
    d.transcribe_words(media, progress, signal),
    d.peaks(media).catch(() => [] as number[]),
  ]);
  progress(98, PICKING);
  return d.face_share_pass(media, (multiplier, faces) =>
    d.find_moments(words, { durationSec: media.durationSec, peaks, faces, count: count * multiplier }),
  );
}

/** Whether a clip of this video can be framed on speakers. */
export function can_frame_media(media: MediaInfo): boolean {
  return can_frame_clip({ id: "", label: "", start: 0, end: media.durationSec, source: media } as TimelineClip);
}
