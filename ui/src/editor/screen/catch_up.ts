// A panel that may show the document one frame late: the edit reaches the timeline in
// the frame after the key, and the panel draws it in the frame after that, in a
// transition that any input interrupts. Before anything inside the panel takes a press,
// a key or the focus, it is brought up to date, so no handler acts on an older document.

import { startTransition, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { flushSync } from "react-dom";

/** Runs `fn` once the next frame has been painted; the answer cancels it. */
export function after_next_paint(fn: () => void): () => void {
  let cancelled = false;
  const run = () => {
    if (!cancelled) fn();
  };
  // a message posted from a frame callback arrives after that frame's paint
  const frame = typeof requestAnimationFrame === "function" ? requestAnimationFrame(() => setTimeout(run, 0)) : setTimeout(run, 0);
  return () => {
    cancelled = true;
    if (typeof cancelAnimationFrame === "function") cancelAnimationFrame(frame as number);
  };
}

// a click without a press first comes from assistive tools or a script
const INPUT_EVENTS = ["pointerdown", "mousedown", "click", "keydown", "focusin", "wheel", "contextmenu"] as const;

/**
 * The value a panel draws: `value` itself when `urgent` says so (the part of it the
 * panel is about changed), else the last one drawn until the frame after this one is
 * painted. `root` is the panel's element: input inside it draws the latest value first.
 */
export function use_catch_up<T>(value: T, urgent: (shown: T, value: T) => boolean, root: RefObject<HTMLElement | null>): T {
  const [shown, setShown] = useState(value);
  const latest = useRef(value);
  latest.current = value;
  const now = shown !== value && urgent(shown, value);
  // a render-phase update: React draws again at once with the latest value, before any paint
  if (now) setShown(value);
  const drawn = now ? value : shown;

  useEffect(() => {
    if (drawn === value) return;
    return after_next_paint(() => startTransition(() => setShown(latest.current)));
  }, [drawn, value]);

  // input in the panel while it lags: draw the latest value before any handler sees the event
  // (set up as the lag is committed, not after it)
  const lagging = drawn !== value;
  useLayoutEffect(() => {
    if (!lagging) return;
    const catch_up = (event: Event) => {
      const el = root.current;
      if (el && event.target instanceof Node && el.contains(event.target)) flushSync(() => setShown(latest.current));
    };
    for (const type of INPUT_EVENTS) window.addEventListener(type, catch_up, true);
    return () => {
      for (const type of INPUT_EVENTS) window.removeEventListener(type, catch_up, true);
    };
  }, [lagging, root]);
  return drawn;
}
