// An audio element layer: one sounding clip played from its sound source near
// the timeline's time, at the clip's gain, reporting the time it plays.

import { memo, useEffect, useRef } from "react";
import { media_url } from "../app/bridge";
import type { TimelineClip } from "../project/types";
import { CLOCK_PRIO, DRIFT, audio_needs_seek, element_starting, element_timeline_time, register_clock_source } from "./clock";
import { set_media_gain } from "./gain";
import { moved, round_watch, still_playing_through } from "./looping";
import { clip_gain_at, clip_sound_source } from "./sources";

export interface AudioElementProps {
  path: string;
  /** Where the element should be in its file. */
  mediaTime: number;
  playing: boolean;
  gain: number;
  drift: number;
  prio: number;
  rate?: number;
  /** Timeline time for a media time, and the span in which the element tells the time. */
  toTimeline: (media: number) => number;
  start: number;
  end: number;
}

/** The shared element of every sound layer. */
export function AudioElement({ path, mediaTime, playing, gain, drift, prio, rate = 1, toTimeline, start, end }: AudioElementProps) {
  const ref = useRef<HTMLAudioElement | null>(null);
  const live = useRef({ toTimeline, start, end, playing });
  live.current = { toTimeline, start, end, playing };
  const url = media_url(path);
  const round = useRef(round_watch());

  useEffect(
    () =>
      register_clock_source(() => {
        const el = ref.current;
        if (!el || !still_playing_through(round.current, el)) return { t: undefined, prio };
        const { toTimeline: map, start: from, end: to, playing: wanted } = live.current;
        return { t: element_timeline_time(el, map, from, to), prio, starting: wanted && element_starting(el, map, from, to) };
      }),
    [prio],
  );

  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    set_media_gain(el, gain, playing);
    if (Math.abs(el.playbackRate - rate) > 0.01) el.playbackRate = rate;
    if (audio_needs_seek(el.currentTime, mediaTime, playing, drift)) {
      el.currentTime = Math.max(0, mediaTime);
      moved(round.current);
    }
    if (playing) {
      if (el.paused && !round.current.ended) void el.play().catch(() => undefined);
    } else if (!el.paused) el.pause();
  }, [url, mediaTime, playing, gain, drift, rate]);

  return <audio key={url} ref={ref} src={url} preload="auto" loop crossOrigin="anonymous" data-sound={path} />;
}

export interface ClipAudioProps {
  clip: TimelineClip;
  time: number;
  playing: boolean;
  drift?: number;
  duck?: number;
  prio?: number;
}

/**
 * How often a playing clip's element is set again when its gain holds: enough
 * to catch drift from the timeline, without drawing the sound layer every frame.
 */
const PLAYING_CHECKS_PER_SEC = 4;

function same_sound(a: ClipAudioProps, b: ClipAudioProps): boolean {
  if (a.clip !== b.clip || a.playing !== b.playing || a.drift !== b.drift || a.duck !== b.duck || a.prio !== b.prio) return false;
  if (a.time === b.time) return true;
  const beat = (t: number) => Math.floor(t * PLAYING_CHECKS_PER_SEC);
  return b.playing && beat(a.time) === beat(b.time) && clip_gain_at(a.clip, a.time) === clip_gain_at(b.clip, b.time);
}

export const ClipAudio = memo(function ClipAudio({ clip, time, playing, drift = DRIFT.audio, duck = 1, prio = CLOCK_PRIO.voice }: ClipAudioProps) {
  const source = clip_sound_source(clip);
  if (!source) return null;
  const inPoint = source.inPoint;
  return (
    <AudioElement
      path={source.path}
      mediaTime={inPoint + (time - clip.start)}
      playing={playing}
      gain={clip_gain_at(clip, time) * duck}
      drift={drift}
      prio={prio}
      toTimeline={(m) => clip.start + m - inPoint}
      start={clip.start}
      end={clip.end}
    />
  );
}, same_sound);

export const clip_audio = ClipAudio;
