// Preview videos on the page: a card's loop that plays while pointed at, and
// the loops that decorate empty states. All stay still under reduced motion
// (the page's `reduce-motion` class or the system setting), play muted and
// inline, and fetch the video only when it is going to move.

import { useEffect, useRef, useState, useSyncExternalStore, type FocusEvent, type PointerEvent } from "react";
import { reduced_motion } from "../preview/aids";
import { EMPTY_FAN, preview_pair, sample_still } from "./previews";

type MediaEvent = PointerEvent<HTMLElement> | FocusEvent<HTMLElement>;

function card_video(e: MediaEvent): HTMLVideoElement | null {
  const el = e.currentTarget;
  return el instanceof HTMLVideoElement ? el : el.querySelector("video");
}

function play(video: HTMLVideoElement): void {
  video.muted = true;
  try {
    void video.play()?.catch(() => {});
  } catch {
    // a page without media playback (tests) keeps the poster
  }
}

function start(video: HTMLVideoElement | null): void {
  if (!video || reduced_motion()) return;
  if (video.preload === "none") video.preload = "auto";
  play(video);
}

function stop(video: HTMLVideoElement | null): void {
  if (!video) return;
  try {
    video.pause();
  } catch {
    // nothing plays without media playback
  }
  video.currentTime = 0;
}

/** Card handlers: the card's video plays while pointed at or focused (not under reduced motion) and rewinds after. */
export const hover_play = {
  onPointerEnter: (e: MediaEvent) => start(card_video(e)),
  onFocus: (e: MediaEvent) => start(card_video(e)),
  onPointerLeave: (e: MediaEvent) => stop(card_video(e)),
  onBlur: (e: MediaEvent) => stop(card_video(e)),
};

function watch_motion(changed: () => void): () => void {
  const media = typeof window !== "undefined" && window.matchMedia ? window.matchMedia("(prefers-reduced-motion: reduce)") : undefined;
  media?.addEventListener?.("change", changed);
  const observer = typeof MutationObserver !== "undefined" ? new MutationObserver(changed) : undefined;
  observer?.observe(document.documentElement, { attributes: true, attributeFilter: ["class"] });
  return () => {
    media?.removeEventListener?.("change", changed);
    observer?.disconnect();
  };
}

/** Whether motion is wanted now, following the setting as it changes. */
export function use_motion(): boolean {
  return !useSyncExternalStore(watch_motion, reduced_motion, () => false);
}

/** A template's loop: muted, looping and inline; its poster alone under reduced motion. */
export function LoopVideo({ id, className, fallback }: { id: string; className?: string; fallback?: string }) {
  const pair = preview_pair(id);
  const moving = use_motion();
  const video = useRef<HTMLVideoElement | null>(null);
  const [playing, setPlaying] = useState(false);
  useEffect(() => {
    const el = video.current;
    if (!el) return;
    if (moving) play(el);
    else stop(el);
  }, [moving]);
  if (!pair.loop) return fallback ? <img className={className} src={fallback} alt="" /> : null;
  return (
    <video
      ref={video}
      className={className}
      src={pair.loop}
      poster={pair.poster}
      muted
      loop
      playsInline
      autoPlay={moving}
      preload={moving ? "auto" : "none"}
      data-sample={id}
      data-playing={playing ? "1" : "0"}
      onPlaying={() => setPlaying(true)}
      onPause={() => setPlaying(false)}
      aria-hidden
    />
  );
}

/** The decoration of empty states: a still, the sample loop, a still, fanned out. */
export function EmptyFan() {
  const [first, second, third] = EMPTY_FAN.stills;
  return (
    <div className="empty-fan" aria-hidden data-empty-fan>
      <img className="empty-fan__card empty-fan__card--left" src={sample_still(first)} alt="" />
      <LoopVideo id={EMPTY_FAN.loop} className="empty-fan__card empty-fan__card--middle" fallback={sample_still(second)} />
      <img className="empty-fan__card empty-fan__card--right" src={sample_still(third)} alt="" />
    </div>
  );
}
