import { describe, expect, it } from "vitest";
import { STALL_MS, rescue_if_stalled, stall_watch } from "./stall_rescue";

/** A media element in the given state, standing at its time until played on; what is done to it is kept. */
function element(first: { time: number; paused?: boolean; seeking?: boolean; ended?: boolean }) {
  let time = first.time;
  const done: string[] = [];
  return {
    paused: first.paused ?? false,
    seeking: first.seeking ?? false,
    ended: first.ended ?? false,
    done,
    get currentTime() {
      return time;
    },
    set currentTime(t: number) {
      time = t;
      done.push(`seek ${t}`);
    },
    pause() {
      done.push("pause");
    },
    play() {
      done.push("play");
      return Promise.resolve();
    },
    play_to(t: number) {
      time = t;
    },
  };
}

const RESCUE = ["pause", "play"];

describe("a playing preview element that wedges", () => {
  it.each([
    { case: "playing with its time standing still", state: {}, rescued: true },
    { case: "paused", state: { paused: true }, rescued: false },
    { case: "seeking", state: { seeking: true }, rescued: false },
    { case: "at its end", state: { ended: true }, rescued: false },
  ])("is paused and played again only when $case", ({ state, rescued }) => {
    const watch = stall_watch();
    const el = element({ time: 0.67, ...state });
    const said = [0, STALL_MS / 2, STALL_MS - 1, STALL_MS].map((at) => rescue_if_stalled(watch, el, at));
    expect(said).toEqual([false, false, false, rescued]);
    expect(el.done).toEqual(rescued ? RESCUE : []);
  });

  it("waits afresh whenever it plays on, and twice as long after each rescue at one time", () => {
    const watch = stall_watch();
    const el = element({ time: 0.2 });
    rescue_if_stalled(watch, el, 0);
    el.play_to(0.67);
    const looks = [STALL_MS, 2 * STALL_MS - 1, 2 * STALL_MS, 4 * STALL_MS - 1, 4 * STALL_MS, 8 * STALL_MS - 1, 8 * STALL_MS];
    expect(looks.map((at) => rescue_if_stalled(watch, el, at))).toEqual([false, false, true, false, true, false, true]);
    expect(el.done).toEqual([...RESCUE, ...RESCUE, ...RESCUE]);
    // Playing on from there forgets the rescues.
    el.play_to(1.5);
    rescue_if_stalled(watch, el, 9 * STALL_MS);
    expect(rescue_if_stalled(watch, el, 10 * STALL_MS)).toBe(true);
  });
});
