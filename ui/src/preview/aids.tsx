// The pane's viewing aids drawn over the frame: the before-and-after split,
// the two-up frames of a trim drag, the speaker box of a framed clip, the
// sample clip behind an empty timeline, and the idle state of full screen.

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

const SAMPLE_SECONDS = 6;

/**
 * One frame of the sample clip "creator-day-in-life" at `u` (0..1 through its
 * loop): a day passing over a desk by the window, drawn rather than decoded so
 * that the sample needs no media file.
 */
export function draw_sample_frame(g: CanvasRenderingContext2D, w: number, h: number, u: number): void {
  const day = Math.sin(u * Math.PI * 2 - Math.PI / 2) * 0.5 + 0.5; // 0 at dawn, 1 at noon
  const sky = g.createLinearGradient(0, 0, 0, h);
  sky.addColorStop(0, `hsl(${210 - 30 * (1 - day)} 70% ${30 + 35 * day}%)`);
  sky.addColorStop(1, `hsl(${30 + 10 * day} 80% ${55 + 20 * day}%)`);
  g.fillStyle = sky;
  g.fillRect(0, 0, w, h);
  // The sun's arc across the window.
  const sx = w * (0.15 + 0.7 * u);
  const sy = h * (0.5 - 0.35 * Math.sin(u * Math.PI));
  g.fillStyle = `hsl(45 100% ${70 + 15 * day}%)`;
  g.beginPath();
  g.arc(sx, sy, w * 0.09, 0, Math.PI * 2);
  g.fill();
  // The skyline, then the window frame and the desk.
  g.fillStyle = `hsl(230 25% ${12 + 10 * day}%)`;
  for (let i = 0; i < 7; i++) {
    const bw = w / 7;
    const bh = h * (0.12 + 0.1 * ((i * 37) % 5) / 4);
    g.fillRect(i * bw, h * 0.62 - bh, bw - 2, bh);
  }
  g.fillStyle = "hsl(25 30% 22%)";
  g.fillRect(0, h * 0.62, w, h * 0.38);
  g.fillStyle = "hsl(25 35% 32%)";
  g.fillRect(0, h * 0.62, w, h * 0.03);
  // A cup whose steam drifts with the loop.
  const cx = w * 0.7;
  const cy = h * 0.7;
  g.fillStyle = "#f4efe6";
  g.fillRect(cx - w * 0.06, cy, w * 0.12, h * 0.07);
  g.strokeStyle = "rgb(255 255 255 / 0.6)";
  g.lineWidth = Math.max(1, w * 0.01);
  g.beginPath();
  for (let k = 0; k <= 12; k++) {
    const y = cy - (k / 12) * h * 0.12;
    const x = cx + Math.sin(k / 2 + u * Math.PI * 4) * w * 0.02;
    if (k === 0) g.moveTo(x, y);
    else g.lineTo(x, y);
  }
  g.stroke();
}

/** The sample clip behind an empty timeline: muted, looping, still when reduced motion is asked for. */
export function SampleClip() {
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const [moving, setMoving] = useState(false);
  useEffect(() => {
    const el = canvas.current;
    const g = el?.getContext?.("2d");
    if (!el || !g) return;
    draw_sample_frame(g, el.width, el.height, 0); // the poster
    if (reduced_motion() || typeof requestAnimationFrame !== "function") return;
    setMoving(true);
    const began = performance.now();
    let id = requestAnimationFrame(function tick(now) {
      draw_sample_frame(g, el.width, el.height, (((now - began) / 1000) % SAMPLE_SECONDS) / SAMPLE_SECONDS);
      id = requestAnimationFrame(tick);
    });
    return () => cancelAnimationFrame(id);
  }, []);
  return <canvas ref={canvas} className="frame__sample" width={270} height={480} data-sample="creator-day-in-life" data-playing={moving ? "1" : "0"} aria-hidden />;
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
