// How the lanes follow a zoom without drawing every clip again. Each lane's clips sit
// in one box, its drawn part (LanePlacer), laid out at a "detail" scale; while a zoom
// runs ahead of that scale the compositor stretches the box to the live scale, so a
// zoom step renders and lays out no clip. The detail (filmstrip tiles, waveform bars,
// runs of narrow clips, plain boxes, and the clips' boxes themselves) catches up once
// the zoom settles, or at once when the zoom has gone too far from it. The part of the
// lanes drawn is a window of time that is kept while the view stays inside it.

import { createContext, startTransition, useContext, useEffect, useState } from "react";
import { LEFT_INSET, MIN_CLIP_WIDTH, x_of } from "./geometry";

/** How far the zoom may run ahead of the detail scale (either way) before the detail follows within the same frame. */
export const MAX_DETAIL_RATIO = 2;
/** How long after the last zoom step the detail catches up. */
export const SETTLE_MS = 160;
/**
 * How far past the zoom a catch-up during a zoom lays the detail out, in the zoom's direction: the stretch then
 * runs from 1 / AHEAD_RATIO to MAX_DETAIL_RATIO, so a zoom that keeps going catches up every
 * MAX_DETAIL_RATIO × AHEAD_RATIO instead of every MAX_DETAIL_RATIO (each catch-up draws every clip in view again).
 */
export const AHEAD_RATIO = 1.4;

/** True when widths worked out at `detail` would be too far from those at `scale` to show. */
export function detail_too_far(scale: number, detail: number): boolean {
  const r = scale / detail;
  return !(r < MAX_DETAIL_RATIO && r > 1 / MAX_DETAIL_RATIO);
}

/** The detail a catch-up lays out at: past a zoom still on its way, in its direction; the scale itself after an edit. */
export function caught_up_detail(scale: number, detail: number, zooming: boolean): number {
  if (!zooming) return scale;
  return scale > detail ? scale * AHEAD_RATIO : scale / AHEAD_RATIO;
}

/**
 * The scale clips work out their width-dependent drawing at: `scale` itself once the zoom
 * has rested for SETTLE_MS (in a transition, so input keeps its frames), before that the
 * last settled one unless the zoom went too far from it, when it catches up ahead of the
 * zoom. `zooming` says a zoom (not an edit that changed the episode's length) is still on its way.
 */
export function use_detail_scale(scale: number, zoom: number): { detail: number; zooming: boolean } {
  const [settled, setSettled] = useState({ scale, zoom });
  const far = detail_too_far(scale, settled.scale);
  const ahead = far ? caught_up_detail(scale, settled.scale, settled.zoom !== zoom) : settled.scale;
  // a render-phase update: React renders again at once, before anything is drawn; the zoom
  // itself counts as settled only once it rests
  if (far) setSettled({ scale: ahead, zoom: settled.zoom });
  useEffect(() => {
    if (settled.scale === scale && settled.zoom === zoom) return;
    const id = setTimeout(() => startTransition(() => setSettled({ scale, zoom })), SETTLE_MS);
    return () => clearTimeout(id);
  }, [scale, zoom, settled]);
  return { detail: ahead, zooming: settled.zoom !== zoom };
}

/** A time to keep in place across a zoom, and its x from the scroller's left edge (as a pointer's). */
export interface ZoomAnchor {
  t: number;
  x: number;
}

/**
 * Where a zoom no pointer aims (a key, the slider) keeps its place: the playhead while it is
 * in view, else the middle of the view. Keeping pixels instead would slide the view along
 * the episode and show a stretch the user wasn't looking at.
 */
export function steady_anchor(scroll_left: number, view: number, header: number, scale: number, playhead: number): ZoomAnchor {
  const at = header + x_of(playhead, scale) - scroll_left;
  const x = at >= header && at <= header + view ? at : header + view / 2;
  return { t: Math.max(0, (scroll_left + x - header - LEFT_INSET) / scale), x };
}

/** A span of time the lanes draw, in seconds. */
export interface DrawWindow {
  from: number;
  to: number;
}

export const EVERYTHING: DrawWindow = { from: -Infinity, to: Infinity };

/** The times at the view's edges: lanes `view` pixels wide scrolled to `scroll_left`. */
export function view_times(scroll_left: number, view: number, scale: number): DrawWindow {
  return { from: (scroll_left - LEFT_INSET) / scale, to: (scroll_left + view - LEFT_INSET) / scale };
}

/**
 * The window drawn for a view: the view and a quarter to half of it either side, in
 * quarter-view steps, so a scroll redraws only when it crosses a quarter past the margin.
 */
export function window_for(view: DrawWindow): DrawWindow {
  const unit = (view.to - view.from) / 4;
  if (!(unit > 0)) return EVERYTHING;
  const quarter = Math.floor(view.from / unit);
  return { from: (quarter - 1) * unit, to: (quarter + 6) * unit };
}

/** How much wider the view may grow before the next catch-up, with the zoom at `scale` and the detail at `detail`. */
export function widening_to_catch_up(scale: number, detail: number): number {
  return (MAX_DETAIL_RATIO * scale) / detail;
}

/**
 * The window drawn when the detail catches up during a zoom about time `anchor`: the scroll
 * window, and the view a zoom out to the next catch-up (the view `widening` times as wide)
 * would show, so the drawn clips change once per catch-up instead of again between them. A
 * zoom in to the next catch-up stays inside it too.
 */
export function zoom_window(view: DrawWindow, anchor: number, widening = MAX_DETAIL_RATIO): DrawWindow {
  const near = window_for(view);
  if (near === EVERYTHING) return near;
  // a little over, so a step landing just short of the catch-up still fits
  const k = widening * 1.02 - 1;
  return { from: Math.min(near.from, view.from - k * (anchor - view.from)), to: Math.max(near.to, view.to + k * (view.to - anchor)) };
}

/**
 * Whether a drawn window still serves a view: it covers it, and isn't so much wider that it
 * draws far too much. A zoom window (up to 3 views, drawn for a zoom out) must still serve a
 * zoom back in to the next catch-up, and the scroll window one drawn for a zoom in, to the
 * catch-up after it, MAX_DETAIL_RATIO × AHEAD_RATIO further in.
 */
export function window_holds(drawn: DrawWindow, view: DrawWindow): boolean {
  if (drawn === EVERYTHING) return false;
  return drawn.from <= view.from && view.to <= drawn.to && drawn.to - drawn.from <= 3 * MAX_DETAIL_RATIO * (view.to - view.from);
}

/** How a lane item's box follows the zoom: its start and length in seconds, and the pixels its width gives up. */
interface Place {
  start: number;
  length: number;
  /** Pixels taken off the rounded width (the gap between neighbours). */
  inset: number;
  /** The least width in pixels. */
  least: number;
}

/** Clips and runs of clips: two pixels apart, and never narrower than MIN_CLIP_WIDTH. */
export const CLIP_PLACE = { inset: 2, least: MIN_CLIP_WIDTH } as const;
/** A caption group's words: three pixels in from its clips' edges. */
export const WORDS_PLACE = { inset: 3, least: 0 } as const;

/** How long a held stretch's animation lasts: longer than any zoom. */
const HELD_MS = 1e9;

/** What the lanes show: the live scale, the scale their items are laid out at, and the drawn part of the lanes in pixels at that scale. */
export interface LaneView {
  scale: number;
  placed: number;
  laneWidth: number;
  /** The drawn part's edges in pixels at `placed`: 0 and the lanes' width there when everything is drawn. */
  drawFrom: number;
  drawTo: number;
}

/**
 * Places the lanes and the items on them at the live zoom. Items are laid out (left and
 * width in pixels) at the `placed` scale inside each lane's drawn part, a box as wide as
 * the window of time drawn; while a zoom runs ahead of that scale the compositor
 * stretches those boxes to the live scale about the lanes' zero, so a zoom step writes
 * one transform per lane whatever the clip count, and items are laid out again only when
 * the detail catches up or the drawn window moves. The drawn part is kept to the drawn
 * window: on its own, a stretched layer reaching far outside the view is recorded again
 * on every step. (Writing each item's box on every step cost layout, paint and
 * layerising for every clip drawn; a custom property for the scale restyled every
 * element under it.)
 */
export class LanePlacer {
  /** The live scale: what a pointer's pixels on screen mean in time. */
  scale = 1;
  /** The scale the items are laid out at. */
  placed = 1;
  laneWidth = 0;
  /** The drawn part's left edge in the lanes, in pixels at `placed`. */
  private origin = 0;
  private span = 0;
  private stretch = "";
  private runs = new Map<HTMLElement, Animation>();
  private items = new Map<HTMLElement, Place>();
  private lanes = new Set<HTMLElement>();
  private drawn = new Set<HTMLElement>();

  /** Places an item now and on every zoom step after; the answer forgets it. */
  place(el: HTMLElement, start: number, length: number, kind: { inset: number; least: number }): () => void {
    const place = { start, length, ...kind };
    this.items.set(el, place);
    this.apply(el, place);
    return () => {
      if (this.items.get(el) === place) this.items.delete(el);
    };
  }

  /** Sizes a lane now and whenever the lanes' width changes; the answer forgets it. */
  lane(el: HTMLElement): () => void {
    this.lanes.add(el);
    el.style.width = `${this.laneWidth}px`;
    return () => this.lanes.delete(el);
  }

  /** Sizes and stretches a lane's drawn part, the box its items are placed in; the answer forgets it. */
  drawn_part(el: HTMLElement): () => void {
    this.drawn.add(el);
    this.frame(el);
    this.stretch_part(el);
    return () => {
      this.drawn.delete(el);
      this.runs.get(el)?.cancel();
      this.runs.delete(el);
    };
  }

  set(view: LaneView): void {
    this.scale = view.scale;
    if (view.laneWidth !== this.laneWidth) {
      this.laneWidth = view.laneWidth;
      for (const el of this.lanes) el.style.width = `${view.laneWidth}px`;
    }
    const origin = Math.max(0, Math.floor(view.drawFrom));
    const span = Math.max(0, Math.ceil(view.drawTo) - origin);
    const relaid = origin !== this.origin || view.placed !== this.placed;
    if (origin !== this.origin || span !== this.span) {
      this.origin = origin;
      this.span = span;
      for (const el of this.drawn) this.frame(el);
    }
    if (relaid) {
      this.placed = view.placed;
      for (const [el, place] of this.items) this.apply(el, place);
    }
    const stretch = view.scale === view.placed ? "" : `scaleX(${view.scale / view.placed})`;
    if (stretch === this.stretch) return;
    this.stretch = stretch;
    for (const el of this.drawn) this.stretch_part(el);
  }

  /**
   * A stretch runs as an animation held at its value: on its own, a drawn part stretched
   * that way is recorded once for the whole stretch, where a transform set as a style is
   * recorded again on every step while some of the part lies outside the view.
   */
  private stretch_part(el: HTMLElement): void {
    const run = this.runs.get(el);
    if (!this.stretch || typeof el.animate !== "function") {
      run?.cancel();
      this.runs.delete(el);
      el.style.transform = this.stretch;
      return;
    }
    const held = [{ transform: this.stretch }, { transform: this.stretch }];
    if (run?.effect instanceof KeyframeEffect) run.effect.setKeyframes(held);
    else this.runs.set(el, el.animate(held, { duration: HELD_MS, fill: "both" }));
  }

  private frame(el: HTMLElement): void {
    el.style.left = `${this.origin}px`;
    el.style.width = `${this.span}px`;
    el.style.transformOrigin = `${LEFT_INSET - this.origin}px 0`;
  }

  private apply(el: HTMLElement, p: Place): void {
    el.style.left = `${x_of(p.start, this.placed) - this.origin}px`;
    el.style.width = `${Math.max(p.least, Math.round(p.length * this.placed) - p.inset)}px`;
  }
}

export const Placer = createContext<LanePlacer>(new LanePlacer());

export function use_placer(): LanePlacer {
  return useContext(Placer);
}
