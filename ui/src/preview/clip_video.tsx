// The video element layer of one clip: plays its file (or the file's proxy)
// near the time the timeline asks for, carries the clip's sound unless another
// element does, and, unless secondary, drives the preview's media clock.

import { useEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { media_url } from "../app/bridge";
import { use_proxy_path } from "../media/proxies";
import { source_time_at, speed_at_time, timeline_time_at } from "../project/ramp_math";
import type { ProjectDocument, TimelineClip } from "../project/types";
import { CLOCK_PRIO, element_starting, register_clock_source, video_needs_seek } from "./clock";
import { set_media_gain } from "./gain";
import { moved, round_watch, still_playing_through } from "./looping";
import { clip_picture_source, picture_gain, sound_elsewhere } from "./sources";

/** The preview's shared media clock reference: timeline seconds, or nothing. */
export interface ClockRef {
  current: number | undefined;
}

export interface ClipVideoProps {
  project: ProjectDocument;
  clip: TimelineClip;
  time: number;
  playing: boolean;
  clockRef: ClockRef;
  mediaStyle?: CSSProperties;
  className?: string;
  /** A second view of a picture: always muted, never drives the clock. */
  secondary?: boolean;
}

/** What a clip's video element is set from at a time. */
function video_inputs(project: ProjectDocument, clip: TimelineClip, time: number) {
  const c = source_time_at(clip, time);
  const rate = speed_at_time(clip, time);
  const picture = clip_picture_source(clip, c);
  const gain = picture_gain(project, clip, time);
  const silent = sound_elsewhere(project, time) || gain === 0 || clip.source?.hasAudio === false;
  return { c, rate, picture, gain, silent };
}

/** Those inputs besides the time itself (speed, file, gain, muting), as one comparable text. */
export function video_inputs_key(project: ProjectDocument, clip: TimelineClip, time: number): string {
  const v = video_inputs(project, clip, time);
  return `${v.rate}|${v.picture?.path ?? ""}|${v.gain}|${v.silent}`;
}

export function ClipVideo({ project, clip, time, playing, clockRef, mediaStyle, className, secondary }: ClipVideoProps) {
  const { c, rate, picture, gain, silent: heard_elsewhere } = video_inputs(project, clip, time);
  const path = use_proxy_path(picture?.path ?? "");
  const url = path ? media_url(path) : "";
  const mediaTime = picture?.time ?? c;
  const offset = c - mediaTime;
  const muted = !!secondary || heard_elsewhere;
  const ref = useRef<HTMLVideoElement | null>(null);
  // Ready is held per address: a reset effect could land after a fast
  // (cached) load had already marked the new element ready.
  const [readyUrl, setReadyUrl] = useState<string | null>(null);
  const ready = readyUrl === url;
  const shown = useRef<string | null>(null);
  // The latest inputs, for the clock and animation-frame callbacks.
  const live = useRef({ clip, offset, playing, mediaTime, rate, url });
  live.current = { clip, offset, playing, mediaTime, rate, url };
  const round = useRef(round_watch());

  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.muted = muted;
    set_media_gain(el, gain, playing);
    if (Math.abs(el.playbackRate - rate) > 0.01) el.playbackRate = rate;
    const newly = shown.current !== clip.id;
    shown.current = clip.id;
    if (newly) moved(round.current);
    if (el.readyState >= 1 && video_needs_seek(el.currentTime, mediaTime, playing, newly)) {
      el.currentTime = mediaTime;
      moved(round.current);
    }
    if (playing) {
      if (el.paused && !round.current.ended) void el.play().catch(() => undefined);
    } else if (!el.paused) el.pause();
  }, [url, playing, mediaTime, rate, gain, muted, clip.id]);

  // The timeline time the element shows now, or nothing while it can't tell.
  const read_element = useMemo(
    () => () => {
      const el = ref.current;
      const { clip: now, offset: o } = live.current;
      if (!el || !still_playing_through(round.current, el) || el.paused || el.readyState < 2) return undefined;
      const e = timeline_time_at(now, el.currentTime + o);
      return e >= now.end ? now.end : e < now.start - 0.05 ? undefined : e;
    },
    [],
  );
  // Whether it is placed in its clip and told to play, but not playing yet. Read from the latest
  // render: playback's first frame comes before the effects that start the element.
  const starting = useMemo(
    () => () => {
      const el = ref.current;
      const { clip: now, offset: o, playing: wanted } = live.current;
      if (!el || !wanted || !still_playing_through(round.current, el)) return false;
      return element_starting(el, (m) => timeline_time_at(now, m + o), now.start, now.end);
    },
    [],
  );

  // The clock: only the main picture reads it back, from the element at the
  // moment it is asked. A copy taken on an earlier animation frame would put
  // the playhead a frame behind the picture, and the seek that corrects that
  // lag (slow on a large file) would make it again.
  const silent = muted;
  useEffect(() => {
    if (secondary) return;
    return register_clock_source(() => ({
      t: playing ? read_element() : undefined,
      prio: silent ? CLOCK_PRIO.silentPicture : CLOCK_PRIO.voice,
      starting: starting(),
    }));
  }, [secondary, silent, playing, read_element, starting]);

  useEffect(() => {
    if (secondary || !playing) return;
    let frame = 0;
    const tick = () => {
      clockRef.current = read_element();
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => {
      cancelAnimationFrame(frame);
      clockRef.current = undefined;
    };
  }, [secondary, playing, clockRef, read_element]);

  const onLoaded = useMemo(
    () => () => {
      const el = ref.current;
      if (!el) return;
      const now = live.current;
      el.currentTime = now.mediaTime;
      moved(round.current);
      el.playbackRate = now.rate;
      setReadyUrl(now.url);
      if (now.playing) void el.play().catch(() => undefined);
    },
    [],
  );

  // Ready also when the element shows it has data: a load that finished before
  // this element's handler could see it must not leave the picture hidden.
  const markReady = useMemo(
    () => () => {
      const el = ref.current;
      if (el && el.readyState >= 2) setReadyUrl(live.current.url);
    },
    [],
  );

  if (!url) return null;
  return (
    <video
      key={url}
      ref={ref}
      className={`${className ? `${className} ` : ""}frame__video${ready ? " is-ready" : ""}`}
      style={mediaStyle}
      src={url}
      preload="auto"
      loop
      muted={muted}
      playsInline
      disablePictureInPicture
      crossOrigin="anonymous"
      onLoadedData={onLoaded}
      onCanPlay={markReady}
      data-clip={clip.id}
    />
  );
}

/** The layer under the name the picture stack's callers use. */
export const clip_video = ClipVideo;
