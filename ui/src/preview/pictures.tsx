// Every picture the pane draws, in one place: the main clip's video and the
// clips of the upper video tracks, each fitted inside the frame. The picture
// compositor takes over this file's body once it lands.

import type { CSSProperties } from "react";
import { asset_url } from "../app/bridge";
import { video_at } from "../project/document";
import type { Aspect, ProjectDocument, TimelineClip } from "../project/types";
import { ClipVideo, type ClockRef } from "./clip_video";

export interface PreviewPicturesProps {
  project: ProjectDocument;
  time: number;
  playing: boolean;
  clockRef: ClockRef;
  frameWidth: number;
  aspect: Aspect;
}

const FITTED: CSSProperties = { position: "absolute", inset: 0, width: "100%", height: "100%", objectFit: "contain" };

/** The clips of the upper video tracks under t, lowest track first. */
export function upper_clips(project: ProjectDocument, t: number): TimelineClip[] {
  const tracks = project.tracks.filter((track) => track.kind === "video" && !track.micId);
  const out: TimelineClip[] = [];
  for (const track of tracks.slice(1)) {
    if (track.hidden) continue;
    for (const c of track.clips)
      if (c.start <= t && t < c.end && !c.variant && !c.adjustment && (c.source?.hasVideo || c.still)) out.push(c);
  }
  return out;
}

/** The main picture: the first video track's clip under t (not a variant). */
export function main_clip(project: ProjectDocument, t: number): TimelineClip | undefined {
  const clip = video_at(project, t);
  return clip && (clip.source?.hasVideo || clip.still) ? clip : undefined;
}

function Layer({ clip, secondary, ...props }: { clip: TimelineClip; secondary: boolean } & Omit<PreviewPicturesProps, "frameWidth" | "aspect">) {
  if (clip.still && !clip.source?.hasVideo)
    return <img className="frame__still" style={FITTED} src={asset_url(clip.still.path)} alt="" draggable={false} />;
  return (
    <ClipVideo
      key={clip.id}
      project={props.project}
      clip={clip}
      time={props.time}
      playing={props.playing}
      clockRef={props.clockRef}
      mediaStyle={FITTED}
      secondary={secondary}
    />
  );
}

export function PreviewPictures(props: PreviewPicturesProps) {
  const { project, time } = props;
  const main = main_clip(project, time);
  return (
    <div className="frame__pictures">
      {main && <Layer clip={main} secondary={false} {...props} />}
      {upper_clips(project, time).map((c) => (
        <Layer key={c.id} clip={c} secondary {...props} />
      ))}
    </div>
  );
}
