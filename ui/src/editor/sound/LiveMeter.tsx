// Level meters that follow the playhead. The bar moves every frame of playback,
// so each move is written on the meter's element; React draws a meter again
// only when what it measures changes (the clip under the playhead, its
// waveform, the gain).

import { useCallback, useLayoutEffect, useRef, useSyncExternalStore } from "react";
import { use_waveform } from "../../media/waveform";
import type { TimelineClip, TimelineTrack } from "../../project/types";
import { meter_fill, meter_peak, meter_reading } from "./gain";

/** The playhead a meter reads: the editor's live one, or a fixed time where there is none. */
export interface MeterClock {
  get: () => number;
  subscribe: (listener: () => void) => () => void;
}

const never = () => () => {};

/** A clock that stays at one time (a meter drawn outside the editor). */
export function fixed_clock(get: () => number): MeterClock {
  return { get, subscribe: never };
}

/** Writes a level on a meter element, touching only what changed. */
function show_level(el: HTMLElement, label: string, across: boolean, peak: number): void {
  const fill = meter_fill(peak);
  const reading = meter_reading(peak);
  const className = `level-meter${across ? " is-across" : ""}${fill > 0.95 ? " is-hot" : ""}`;
  if (el.className !== className) el.className = className;
  const now = String(fill);
  if (el.getAttribute("aria-valuenow") !== now) {
    el.setAttribute("aria-valuenow", now);
    el.style.setProperty("--level", `${fill * 100}%`);
  }
  if (el.getAttribute("aria-valuetext") !== reading) {
    el.setAttribute("aria-valuetext", reading);
    el.dataset.tip = `${label}: ${reading}`;
  }
}

/** A meter whose bar shows `peak_at` of the clock's time, moved without a React render. */
export function LiveLevelMeter({ label, across, clock, peak_at }: { label: string; across?: boolean; clock: MeterClock; peak_at: (t: number) => number }) {
  const ref = useRef<HTMLDivElement | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    // A label change must rewrite the tip even where the reading stays.
    el.removeAttribute("aria-valuetext");
    const draw = () => show_level(el, label, !!across, peak_at(clock.get()));
    draw();
    return clock.subscribe(draw);
  }, [label, across, clock, peak_at]);
  return <div ref={ref} className={`level-meter${across ? " is-across" : ""}`} role="meter" aria-label={`${label} level`} aria-valuemin={0} aria-valuemax={1} />;
}

/** The first enabled clip of a track under a time. */
function clip_under(track: TimelineTrack | undefined, t: number): TimelineClip | undefined {
  return track?.clips.find((c) => !c.disabled && c.start <= t && t < c.end);
}

/** A meter of one clip, or of whichever clip of `track` is under the playhead; none measures silence. */
export function ClipLevelMeter({
  clock,
  clip,
  track,
  gain = 1,
  label,
  across,
}: {
  clock: MeterClock;
  clip?: TimelineClip;
  track?: TimelineTrack;
  gain?: number;
  label: string;
  across?: boolean;
}) {
  // Drawn again only when the clip under the playhead changes, not on every frame.
  const get = useCallback(() => clip ?? clip_under(track, clock.get()), [clip, track, clock]);
  const measured = useSyncExternalStore(clock.subscribe, get, get);
  const wave = use_waveform(measured?.source);
  const peak_at = useCallback((t: number) => (measured ? meter_peak(measured, t, wave, gain) : 0), [measured, wave, gain]);
  return <LiveLevelMeter label={label} across={across} clock={clock} peak_at={peak_at} />;
}
