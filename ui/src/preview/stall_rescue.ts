// The desktop window's player can wedge as it starts playing a large file on
// a busy machine: the element says it plays, its time stands still, and
// nothing ever moves it on; the picture and the playhead (which follows the
// element) freeze with Pause showing. A seek, even a reload, leaves it so; a
// pause and play sets it going. So a playing element whose time has stood
// still for a while is paused and played again.

import { useEffect, type RefObject } from "react";

/** How long a playing element may stand still before it is set going again. */
export const STALL_MS = 2000;
/** Moving less than this between looks is standing still (a slow speed ramp still moves more). */
const MOVED_S = 0.01;

/** The part of a media element the rescue reads and restarts. */
export interface StallElement {
  currentTime: number;
  paused: boolean;
  seeking: boolean;
  ended: boolean;
  pause(): void;
  play(): Promise<void>;
}

interface Seen {
  time: number;
  since: number;
  /** Rescues tried at this time. */
  tries: number;
}

/** Per element: where it was last seen, since when it has stood there, and the rescues tried there. */
export type StallWatch = WeakMap<StallElement, Seen>;

export function stall_watch(): StallWatch {
  return new WeakMap();
}

/**
 * Looks at one element at `now` (ms): once it has been playing with its time
 * standing still for STALL_MS (twice as long after each rescue at that time,
 * so a source that is merely slow is not pressed every look), it is paused and
 * played again. True when it was. A seek under way is not standing still.
 */
export function rescue_if_stalled(watch: StallWatch, el: StallElement, now: number): boolean {
  const t = el.currentTime;
  const seen = watch.get(el);
  if (!seen || el.paused || el.ended || Math.abs(t - seen.time) > MOVED_S) {
    watch.set(el, { time: t, since: now, tries: 0 });
    return false;
  }
  if (el.seeking) {
    watch.set(el, { ...seen, since: now });
    return false;
  }
  if (now - seen.since < STALL_MS * 2 ** seen.tries) return false;
  el.pause();
  void el.play().catch(() => undefined);
  watch.set(el, { time: t, since: now, tries: seen.tries + 1 });
  return true;
}

/** How often a playing preview looks at its media elements. */
const LOOK_MS = 500;

/** While `playing`, sets going again any media element under `root` that has wedged. */
export function use_stall_rescue(root: RefObject<HTMLElement | null>, playing: boolean): void {
  useEffect(() => {
    if (!playing) return;
    const watch = stall_watch();
    const timer = window.setInterval(() => {
      const now = performance.now();
      for (const el of root.current?.querySelectorAll<HTMLMediaElement>("video, audio") ?? []) rescue_if_stalled(watch, el, now);
    }, LOOK_MS);
    return () => window.clearInterval(timer);
  }, [root, playing]);
}
