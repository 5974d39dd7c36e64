// Every picture the pane draws, in one place: the picture compositor's stack
// (the main clip, or both sides of a running transition, then the upper video
// tracks) with this pane's video elements as its video layer.

import { useMemo } from "react";
import { transition_at } from "../graphics/transitions";
import { video_at } from "../project/document";
import type { Aspect, ProjectDocument, TimelineClip } from "../project/types";
import { PictureStack, UpperPictures, adjustment_clips_above, type PictureContext, type VideoLayer } from "./compositor/picture";
import { ClipVideo, video_inputs_key, type ClockRef } from "./clip_video";

export interface PreviewPicturesProps {
  project: ProjectDocument;
  time: number;
  playing: boolean;
  clockRef: ClockRef;
  frameWidth: number;
  aspect: Aspect;
}

/** The main picture: the first video track's clip under t (not a variant). */
export function main_clip(project: ProjectDocument, t: number): TimelineClip | undefined {
  const clip = video_at(project, t);
  return clip && (clip.source?.hasVideo || clip.still) ? clip : undefined;
}

/** The frame rate transitions and graphics are timed at, as the export times them. */
export function picture_fps(project: ProjectDocument): number {
  return typeof project.fps === "number" && project.fps > 0 ? project.fps : 30;
}

/** Width over height of a reel shape ("9:16" gives 0.5625). */
export function aspect_ratio(aspect: string): number {
  const [w, h] = aspect.split(":").map(Number);
  return w > 0 && h > 0 ? w / h : 9 / 16;
}

export function PreviewPictures(props: PreviewPicturesProps) {
  const { project, time, playing, clockRef, frameWidth, aspect } = props;
  const video_layer = useMemo<VideoLayer>(
    () => (clip, t, options) => (
      <ClipVideo
        project={project}
        clip={clip}
        time={t}
        playing={options.playing}
        clockRef={clockRef}
        mediaStyle={options.style}
        className={options.className}
        secondary={options.secondary}
      />
    ),
    [project, clockRef],
  );
  const video_key = useMemo(() => (clip: TimelineClip, t: number) => video_inputs_key(project, clip, t), [project]);
  const ctx: PictureContext = { project, time, playing, clock: clockRef, frame_aspect: aspect_ratio(aspect), video_layer, video_key };
  const main_index = project.tracks.findIndex((t) => t.kind === "video" && !t.micId);
  return (
    <>
      <PictureStack
        ctx={ctx}
        main={main_clip(project, time)}
        transition={transition_at(project, time, picture_fps(project))}
        frame_width={frameWidth}
        adjustments={adjustment_clips_above(project, main_index, time)}
      />
      <UpperPictures ctx={ctx} />
    </>
  );
}
