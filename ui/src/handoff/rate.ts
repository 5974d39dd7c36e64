// The frame grid both hand-off timelines are written on: a timing rate from a
// frame rate (NTSC rates snap to their exact fractions), frame counts and
// exact rational times.

export interface TimingRate {
  timebase: number;
  ntsc: boolean;
  /** One frame lasts numerator / denominator seconds. */
  numerator: number;
  denominator: number;
}

const NTSC_BASES = [24, 30, 48, 60];

export function rate_for(fps: unknown): TimingRate {
  const v = typeof fps === "number" && Number.isFinite(fps) && fps > 0 ? fps : 30;
  for (const base of NTSC_BASES) {
    if (Math.abs(v - (base * 1000) / 1001) <= 0.02) return { timebase: base, ntsc: true, numerator: 1001, denominator: base * 1000 };
  }
  const timebase = Math.min(120, Math.max(1, Math.round(v)));
  return { timebase, ntsc: false, numerator: 100, denominator: timebase * 100 };
}

/** Whole frames of t seconds at the rate. */
export function frames(t: number, rate: TimingRate): number {
  const n = Math.round((t * rate.denominator) / rate.numerator);
  return Number.isFinite(n) ? n : 0;
}

/** A frame count as an exact rational time: "0s" or "<n × numerator>/<denominator>s". */
export function frame_time(n: number, rate: TimingRate): string {
  return n === 0 ? "0s" : `${n * rate.numerator}/${rate.denominator}s`;
}
