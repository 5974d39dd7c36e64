// Moves a playhead mark (the ruler's handle, the line across the lanes) to the
// playhead's time. While playing, the mark runs as one linear animation the
// browser's compositor draws, started again only when the playhead drifts from
// it: a transform set from script on every frame makes the browser lay out its
// layers for the whole page again on each frame, at a cost that grows with the
// clips drawn. While paused (a frame step, a press on the ruler) the mark is
// placed by its left edge: the browser lays the page out in layers again when a
// mark's transform changes, but not when a mark a hair short of opaque (see the
// marks' styles) moves within a layer that stays put.

import { useLayoutEffect, type RefObject } from "react";
import type { PlayheadStore } from "../screen/playhead";

/** How long one run of the animation reaches ahead; a longer playback starts another. */
const RUN_SECONDS = 60;
/** How far the playhead may be from the animated mark before the mark is placed again. */
const DRIFT_SECONDS = 0.05;

export function use_playhead_motion(
  ref: RefObject<HTMLElement | null>,
  playhead: PlayheadStore,
  x: (t: number) => number,
  playing: boolean,
): void {
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    let run: Animation | undefined;
    let from = 0;
    let started = 0;
    const at = (t: number) => `translateX(${x(t)}px)`;
    const place = () => {
      const t = playhead.get();
      // Without animations (a test page) or while paused, the mark is simply placed.
      if (!playing || typeof el.animate !== "function") {
        run?.cancel();
        run = undefined;
        el.style.transform = "";
        el.style.left = `${x(t)}px`;
        return;
      }
      const now = performance.now();
      if (run && Math.abs(from + (now - started) / 1000 - t) <= DRIFT_SECONDS) return;
      run?.cancel();
      from = t;
      started = now;
      el.style.left = "0px";
      el.style.transform = at(t);
      run = el.animate([{ transform: at(t) }, { transform: at(t + RUN_SECONDS) }], { duration: RUN_SECONDS * 1000, easing: "linear", fill: "forwards" });
    };
    place();
    const stop = playhead.subscribe(place);
    return () => {
      stop();
      run?.cancel();
    };
  }, [ref, playhead, x, playing]);
}
