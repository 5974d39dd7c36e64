// The pane's viewing aids drawn over the frame: the before-and-after split,
// the two-up frames of a trim drag, the speaker box of a framed clip, and the
// idle state of full screen.

import { useEffect, useRef, useState, type CSSProperties, type KeyboardEvent, type PointerEvent } from "react";
import { asset_url } from "../app/bridge";
import { use_filmstrip } from "../editor/timeline/preview_media";
import { timecode } from "../editor/timecode";
import { source_time_at } from "../project/ramp_math";
import type { TimelineClip } from "../project/types";
import { crop_rects_at } from "./compositor/clip_state";
import { crop_style, filmstrip_poster } from "./compositor/picture";
import { clamp_split, type TrackedSpeaker } from "./framing";

const FULL: CSSProperties = { position: "absolute", left: 0, top: 0, width: "100%", height: "100%" };
const pct = (f: number) => `${Math.round(f * 100000) / 1000}%`;

/** The filmstrip picture nearest to a clip's source time at timeline time t (a still's own picture). */
function use_picture_at(clip: TimelineClip | undefined, t: number): string | undefined {
  const frames = use_filmstrip(clip?.still ? undefined : clip?.source, !!clip && !clip.still);
  if (!clip) return undefined;
  if (clip.still) return asset_url(clip.still.path);
  const poster = filmstrip_poster(frames, clip, source_time_at(clip, t));
  return poster ? asset_url(poster) : undefined;
}

export interface BeforeAfterProps {
  clip: TimelineClip;
  time: number;
  split: number;
  onSplit: (split: number) => void;
}

/** The clip's own picture (no grade, no look) over the left part of the frame, up to a draggable line. */
export function BeforeAfter({ clip, time, split, onSplit }: BeforeAfterProps) {
  const src = use_picture_at(clip.still ? undefined : clip, time);
  const dragging = useRef(false);
  if (!src) return null;
  const rect = crop_rects_at(clip, time)[0];
  const picture: CSSProperties = rect ? crop_style(rect) : { ...FULL, objectFit: "cover" };

  const follow = (e: PointerEvent<HTMLElement>) => {
    const frame = e.currentTarget.closest(".frame")?.getBoundingClientRect();
    if (frame && frame.width > 0) onSplit(clamp_split((e.clientX - frame.left) / frame.width));
  };
  const on_key = (e: KeyboardEvent<HTMLElement>) => {
    const step = e.key === "ArrowLeft" || e.key === "ArrowDown" ? -0.05 : e.key === "ArrowRight" || e.key === "ArrowUp" ? 0.05 : 0;
    if (!step) return;
    e.preventDefault();
    e.stopPropagation();
    onSplit(clamp_split(split + step));
  };

  return (
    <div className="frame__compare" data-compare>
      <div className="frame__before" style={{ ...FULL, overflow: "hidden", clipPath: `inset(0 ${pct(1 - split)} 0 0)` }}>
        <img src={src} alt="" draggable={false} style={picture} />
      </div>
      <span className="frame__tag">Before</span>
      <span className="frame__tag frame__tag--right">After</span>
      <div
        className="frame__split"
        role="slider"
        tabIndex={0}
        aria-label="Before and after split"
        aria-valuemin={5}
        aria-valuemax={95}
        aria-valuenow={Math.round(split * 100)}
        aria-valuetext={`${Math.round(split * 100)}%`}
        style={{ left: pct(split) }}
        onKeyDown={on_key}
        onPointerDown={(e) => {
          if (e.button !== 0) return;
          e.stopPropagation();
          dragging.current = true;
          e.currentTarget.setPointerCapture?.(e.pointerId);
        }}
        onPointerMove={(e) => dragging.current && follow(e)}
        onPointerUp={(e) => {
          if (dragging.current) follow(e);
          dragging.current = false;
        }}
        onPointerCancel={() => (dragging.current = false)}
      />
    </div>
  );
}

export interface TwoUpSide {
  clip: TimelineClip;
  time: number;
  label: string;
}

function TwoUpFrame({ side }: { side: TwoUpSide | null }) {
  const src = use_picture_at(side?.clip, side?.time ?? 0);
  return (
    <figure className="two-up__side">
      <div className="two-up__picture">{src && <img src={src} alt="" draggable={false} />}</div>
      <figcaption>
        <span className="two-up__label">{side ? side.label : "Nothing here"}</span>
        {side && <span className="two-up__time">{timecode(side.time)}</span>}
      </figcaption>
    </figure>
  );
}

/** The out and in frames of a running trim, side by side. */
export function TwoUp({ left, right }: { left: TwoUpSide | null; right: TwoUpSide | null }) {
  return (
    <div className="two-up" role="status" aria-live="polite" aria-label="Trim frames">
      <TwoUpFrame side={left} />
      <TwoUpFrame side={right} />
    </div>
  );
}

/** Who the framing follows, boxed over the frame. */
export function SpeakerBoxView({ speaker }: { speaker: TrackedSpeaker }) {
  const { box } = speaker;
  return (
    <div className="frame__track" data-speaker-box style={{ left: pct(box.x), top: pct(box.y), width: pct(box.w), height: pct(box.h) }}>
      <span className="frame__track-label">{speaker.label}</span>
    </div>
  );
}

export function reduced_motion(): boolean {
  if (typeof document !== "undefined" && document.documentElement.classList.contains("reduce-motion")) return true;
  return typeof window !== "undefined" && typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

export const IDLE_MS = 2500;

/** True once the pointer and keys have rested for 2.5 s while `watching`. */
export function use_idle(watching: boolean): boolean {
  const [idle, setIdle] = useState(false);
  useEffect(() => {
    setIdle(false);
    if (!watching) return;
    let timer = setTimeout(() => setIdle(true), IDLE_MS);
    const wake = () => {
      clearTimeout(timer);
      setIdle(false);
      timer = setTimeout(() => setIdle(true), IDLE_MS);
    };
    window.addEventListener("pointermove", wake);
    window.addEventListener("pointerdown", wake);
    window.addEventListener("keydown", wake);
    return () => {
      clearTimeout(timer);
      window.removeEventListener("pointermove", wake);
      window.removeEventListener("pointerdown", wake);
      window.removeEventListener("keydown", wake);
    };
  }, [watching]);
  return idle;
}
