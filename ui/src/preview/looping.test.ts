import { describe, expect, it } from "vitest";
import { moved, round_watch, still_playing_through } from "./looping";

function element(times: number[]) {
  let i = 0;
  return {
    paused: false,
    pauses: 0,
    get currentTime() {
      return times[Math.min(i, times.length - 1)];
    },
    set currentTime(t: number) {
      times[Math.min(i, times.length - 1)] = t;
    },
    pause() {
      this.paused = true;
      this.pauses += 1;
    },
    next() {
      i += 1;
    },
  };
}

/** Reads each time in turn and answers what the watch said of each. */
function read_all(times: number[]) {
  const watch = round_watch();
  const el = element([...times]);
  const said: boolean[] = [];
  for (let k = 0; k < times.length; k++, el.next()) said.push(still_playing_through(watch, el));
  return { said, watch, el };
}

describe("a looping preview element", () => {
  it.each([
    { case: "plays forward", times: [0, 0.5, 1, 1.5], said: [true, true, true, true], ended: false },
    { case: "holds still (a stall is no round)", times: [2, 2, 2], said: [true, true, true], ended: false },
    { case: "a tiny step back is jitter", times: [1, 1.05, 1.0], said: [true, true, true], ended: false },
    { case: "goes round at its end", times: [2.9, 2.97, 0.02, 0.05], said: [true, true, false, false], ended: true },
  ])("$case", ({ times, said, ended }) => {
    const got = read_all(times);
    expect(got.said).toEqual(said);
    expect(got.watch.ended).toBe(ended);
  });

  it("is paused back on its last time once it went round, and plays again after the page moves it", () => {
    const watch = round_watch();
    const el = element([2.97, 0.01]);
    expect(still_playing_through(watch, el)).toBe(true);
    el.next();
    expect(still_playing_through(watch, el)).toBe(false);
    expect(el.pauses).toBe(1);
    expect(el.currentTime).toBe(2.97);
    moved(watch);
    el.paused = false;
    el.currentTime = 1;
    expect(still_playing_through(watch, el)).toBe(true);
    expect(watch.ended).toBe(false);
  });

  it("reads nothing into a paused element's time", () => {
    const watch = round_watch();
    const el = element([3, 0.5]);
    expect(still_playing_through(watch, el)).toBe(true);
    el.paused = true;
    el.next();
    expect(still_playing_through(watch, el)).toBe(true);
    expect(watch.ended).toBe(false);
  });
});
