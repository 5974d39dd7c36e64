// The preview's sound: music (ducked under speech), audio lead-ins, the
// microphone and extra audio tracks, overrides, and sound effects. The main
// audio track's own sound comes from the linked video elements.

import { useEffect, useRef } from "react";
import { first_track } from "../project/document";
import { speed_at_time, timeline_time_at } from "../project/ramp_math";
import type { ProjectDocument, TimelineClip } from "../project/types";
import { CLOCK_PRIO, DRIFT } from "./clock";
import { AudioElement, ClipAudio } from "./clip_audio";
import { play_sfx, sfx_crossings } from "./sfx";
import { clip_sound_source, lead_in_clip_at, music_duck, override_clip_at, override_media_time } from "./sources";

export interface SoundLayerProps {
  project: ProjectDocument;
  time: number;
  playing: boolean;
}

const under = (clips: readonly TimelineClip[] | undefined, t: number) =>
  (clips ?? []).find((c) => c.start <= t && t < c.end && !!c.source);

// Each layer keeps its element from one clip to the next (keyed by the layer or the track, not
// the clip): a split or its undo under the playhead, or a cut to more of the same file, carries
// on in the element that plays it rather than loading the file again; the element seeks when
// the new clip needs another place in the file.

export function MusicLayer({ project, time, playing }: SoundLayerProps) {
  const clip = under(first_track(project, "music")?.clips, time);
  if (!clip) return null;
  return <ClipAudio key="music" clip={clip} time={time} playing={playing} prio={CLOCK_PRIO.music} duck={music_duck(project, time)} />;
}

export function LeadInLayer({ project, time, playing }: SoundLayerProps) {
  const clip = lead_in_clip_at(project, time);
  return clip ? <ClipAudio key="lead-in" clip={clip} time={time} playing={playing} /> : null;
}

/** Microphone tracks and audio tracks with an id; the main audio track is not played here. */
export function TrackAudioLayers({ project, time, playing }: SoundLayerProps) {
  const out = [];
  for (const track of project.tracks) {
    if (!(track.micId || (track.kind === "audio" && track.id))) continue;
    const clip = under(track.clips, time);
    if (clip) out.push(<ClipAudio key={track.micId ?? track.id} clip={clip} time={time} playing={playing} drift={DRIFT.trackAudio} />);
  }
  return <>{out}</>;
}

export function OverrideAudio({ project, time, playing }: SoundLayerProps) {
  const clip = override_clip_at(project, time);
  const source = clip ? clip_sound_source(clip) : undefined;
  if (!clip || !source) return null;
  const delta = source.inPoint - (clip.inPoint ?? 0);
  return (
    <AudioElement
      key={clip.id}
      path={source.path}
      mediaTime={override_media_time(clip, time)}
      playing={playing}
      gain={clip.volume ?? 1}
      drift={DRIFT.audio}
      prio={CLOCK_PRIO.voice}
      rate={speed_at_time(clip, time)}
      toTimeline={(m) => timeline_time_at(clip, m - delta)}
      start={clip.start}
      end={clip.end}
    />
  );
}

/** Plays each effect once as normal playback crosses its start. */
export function SfxTrigger({ project, time, playing }: SoundLayerProps) {
  const previous = useRef(time);
  useEffect(() => {
    const from = previous.current;
    previous.current = time;
    for (const clip of sfx_crossings(project, from, time, playing))
      play_sfx(String(clip.sfx), clip.volume ?? 1, time - clip.start);
  }, [project, time, playing]);
  return null;
}

/** Every sound layer of the preview. */
export function SoundLayers(props: SoundLayerProps) {
  return (
    <div className="preview-sound" hidden>
      <MusicLayer {...props} />
      <LeadInLayer {...props} />
      <TrackAudioLayers {...props} />
      <OverrideAudio {...props} />
      <SfxTrigger {...props} />
    </div>
  );
}

