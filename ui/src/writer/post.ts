// The "Your post" box's pure parts and its back-end calls: the transcript the
// writer reads, the text "Copy all" puts on the clipboard, the cover request,
// and writing the post as a task of the task list.

import { invoke_command } from "../app/bridge";
import { run_task_with_progress } from "../app/stores/tasks";
import { export_frame_size } from "../export/request";
import type { Aspect, ProjectDocument, TimelineClip } from "../project/types";
import { VOICE_PROGRESS, type VoiceProgress } from "../voice/client";

export interface ReelCopy {
  title: string;
  description: string;
  hashtags: string[];
}

export const WRITING_TASK = "Writing your post";
export const GETTING_READY_STEP = "Getting the writer ready, one time";
export const WRITING_STEP = "Writing a title, description and hashtags";

/** Every caption word, one per distinct start time, in time order, joined by spaces. */
export function caption_transcript(project: ProjectDocument): string {
  const words: { start: number; text: string }[] = [];
  for (const track of project.tracks) {
    if (track.kind !== "captions") continue;
    for (const clip of track.clips)
      for (const word of clip.words ?? []) if (typeof word.text === "string" && word.text.trim()) words.push({ start: word.start, text: word.text.trim() });
  }
  words.sort((a, b) => a.start - b.start);
  const once = words.filter((w, i) => i === 0 || w.start !== words[i - 1].start);
  return once.map((w) => w.text).join(" ");
}

/** Title, description and space-joined hashtags, the empty ones left out, with a blank line between. */
export function post_text(copy: ReelCopy): string {
  return [copy.title, copy.description, copy.hashtags.join(" ")].filter((part) => part.trim()).join("\n\n");
}

/** The first video clip in time order that shows a file. */
export function first_video_clip(project: ProjectDocument): TimelineClip | undefined {
  return project.tracks
    .filter((t) => t.kind === "video")
    .flatMap((t) => t.clips)
    .filter((c) => c.source?.path && c.source.hasVideo !== false)
    .sort((a, b) => a.start - b.start)[0];
}

/** The export's path without its extension, then " cover.jpg". */
export function cover_path(outputPath: string): string {
  const slash = outputPath.lastIndexOf("/");
  const dot = outputPath.lastIndexOf(".");
  return `${dot > slash ? outputPath.slice(0, dot) : outputPath} cover.jpg`;
}

export function cover_request(clip: TimelineClip, aspect: Aspect, title: string, outputPath: string): Record<string, unknown> {
  const [width, height] = export_frame_size({ aspect, quality: "standard" });
  const inPoint = clip.inPoint ?? 0;
  return { path: clip.source?.path ?? "", inPoint, outPoint: inPoint + (clip.end - clip.start), title, width, height, outputPath: cover_path(outputPath) };
}

/** The writer's events as the task list shows them: the download up to 80, writing from 80 to 100. */
export function writer_task_progress(p: VoiceProgress): { percent?: number; step: string } | null {
  if (p.id !== "writer") return null;
  const percent = typeof p.percent === "number" ? p.percent : undefined;
  if (p.task === "download") return { percent: percent === undefined ? undefined : 0.8 * percent, step: GETTING_READY_STEP };
  if (p.task === "write") return { percent: percent === undefined ? undefined : 80 + 0.2 * percent, step: WRITING_STEP };
  return null;
}

export function write_reel_copy(transcript: string): Promise<ReelCopy> {
  return run_task_with_progress<ReelCopy, VoiceProgress>(WRITING_TASK, VOICE_PROGRESS, writer_task_progress, () =>
    invoke_command<ReelCopy>("write_reel_copy", { transcript }),
  );
}

export function make_cover(request: Record<string, unknown>): Promise<string> {
  return invoke_command<string>("make_cover", request);
}
