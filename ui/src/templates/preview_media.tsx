// Preview videos on the page: a card's loop that plays while pointed at, and
// the fan of stills and a loop that decorates empty states. Both keep still
// under reduced motion, stay muted and load only when wanted.

import { useEffect, useRef, type FocusEvent, type PointerEvent } from "react";
import { reduced_motion } from "../preview/aids";
import { EMPTY_FAN, preview_pair, sample_still } from "./previews";

type MediaEvent = PointerEvent<HTMLElement> | FocusEvent<HTMLElement>;

function card_video(e: MediaEvent): HTMLVideoElement | null {
  const el = e.currentTarget;
  return el instanceof HTMLVideoElement ? el : el.querySelector("video");
}

/** Card handlers: the card's video plays while pointed at or focused (not under reduced motion) and rewinds after. */
export const hover_play = {
  onPointerEnter: (e: MediaEvent) => start(card_video(e)),
  onFocus: (e: MediaEvent) => start(card_video(e)),
  onPointerLeave: (e: MediaEvent) => stop(card_video(e)),
  onBlur: (e: MediaEvent) => stop(card_video(e)),
};

function start(video: HTMLVideoElement | null): void {
  if (!video || reduced_motion()) return;
  if (video.preload === "none") video.preload = "auto";
  void video.play()?.catch(() => {});
}

function stop(video: HTMLVideoElement | null): void {
  if (!video) return;
  video.pause();
  video.currentTime = 0;
}

export function EmptyFan() {
  const [first, second, third] = EMPTY_FAN.stills;
  const pair = preview_pair(EMPTY_FAN.loop);
  const moving = !reduced_motion();
  const video = useRef<HTMLVideoElement | null>(null);
  useEffect(() => {
    // React sets `muted` as a property only; autoplay rules read it before play.
    const el = video.current;
    if (!el) return;
    el.muted = true;
    if (moving) void el.play?.()?.catch(() => {});
  }, [moving]);
  return (
    <div className="empty-fan" aria-hidden data-empty-fan>
      <img className="empty-fan__card empty-fan__card--left" src={sample_still(first)} alt="" />
      {pair.loop ? (
        <video
          ref={video}
          className="empty-fan__card empty-fan__card--middle"
          src={pair.loop}
          poster={pair.poster}
          muted
          loop
          playsInline
          autoPlay={moving}
          preload={moving ? "auto" : "none"}
          data-playing-wanted={moving ? "1" : "0"}
        />
      ) : (
        <img className="empty-fan__card empty-fan__card--middle" src={sample_still(second)} alt="" />
      )}
      <img className="empty-fan__card empty-fan__card--right" src={sample_still(third)} alt="" />
    </div>
  );
}
