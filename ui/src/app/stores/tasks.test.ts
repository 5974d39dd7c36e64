import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const handlers = new Map<string, (event: { event: string; id: number; payload: unknown }) => void>();
const unlistened: string[] = [];
vi.mock("../bridge", () => ({
  listen_event: async (topic: string, handler: (event: { event: string; id: number; payload: unknown }) => void) => {
    handlers.set(topic, handler);
    return async () => {
      handlers.delete(topic);
      unlistened.push(topic);
    };
  },
}));

import {
  estimate_eta,
  eta_text,
  get_tasks,
  run_task,
  run_task_with_progress,
  start_task,
  subscribe_tasks,
} from "./tasks";

describe("estimate_eta", () => {
  it.each([
    [4.9, 60000, undefined],
    [50, 2999, undefined],
    [100, 60000, undefined],
    [undefined, 60000, undefined],
    [5, 3000, 57],
    [50, 60000, 60],
  ])("percent %s after %s ms gives %s", (percent, elapsed, expected) => {
    const eta = estimate_eta(percent, elapsed);
    if (expected === undefined) expect(eta).toBeUndefined();
    else expect(eta).toBeCloseTo(expected, 6);
  });
});

describe("eta_text", () => {
  it.each([
    [undefined, undefined],
    [Number.NaN, undefined],
    [59, "Less than a minute left"],
    [89, "About 1 minute left"],
    [90, "About 2 minutes left"],
    [600, "About 10 minutes left"],
  ])("%s seconds read %s", (seconds, expected) => {
    expect(eta_text(seconds)).toBe(expected);
  });
});

describe("task list", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
  });
  afterEach(() => {
    vi.useRealTimers();
    // every case ends the tasks it started
    expect(get_tasks()).toEqual([]);
  });

  it("appends in start order, gives fresh ids and replaces the list on each change", () => {
    const a = start_task("First");
    const b = start_task("Second", () => {});
    const list = get_tasks();
    expect(list.map((task) => task.label)).toEqual(["First", "Second"]);
    expect(list[1].id).toBeGreaterThan(list[0].id);
    expect(list[1].cancel).toBeTypeOf("function");
    a.update({ percent: 10 });
    expect(get_tasks()).not.toBe(list);
    expect(get_tasks()[1]).toBe(list[1]);
    a.end();
    b.end();
    expect(get_tasks()).toEqual([]);
  });

  it("keeps what an update leaves out and re-estimates the time left each time", () => {
    const task = start_task("Exporting a.mp4");
    vi.setSystemTime(1_000_000 + 60_000);
    task.update({ percent: 50, etaSec: 5 });
    expect(get_tasks()[0]).toMatchObject({ percent: 50, etaSec: 5 });
    task.update({ step: "Encoding" });
    // no eta given: the estimate replaces the reported value
    expect(get_tasks()[0]).toMatchObject({ percent: 50, step: "Encoding", etaSec: 60 });
    task.update({ percent: 75, step: null });
    expect(get_tasks()[0]).toMatchObject({ percent: 75, step: "Encoding", updatedAt: 1_060_000 });
    task.update({ percent: 100 });
    expect(get_tasks()[0].etaSec).toBeUndefined();
    task.end();
  });

  it("tells subscribers once when a task is ended twice, and ignores updates after the end", () => {
    const task = start_task("Writing captions");
    const told = vi.fn();
    const stop = subscribe_tasks(told);
    task.end();
    task.end();
    task.update({ percent: 5 });
    expect(told).toHaveBeenCalledTimes(1);
    expect(get_tasks()).toEqual([]);
    stop();
  });

  it("run_task ends its task whether the work succeeds or fails", async () => {
    vi.useRealTimers();
    await expect(run_task("ok", async () => 7)).resolves.toBe(7);
    await expect(
      run_task("bad", async () => {
        expect(get_tasks().map((task) => task.label)).toEqual(["bad"]);
        throw "We couldn't do that.";
      }),
    ).rejects.toBe("We couldn't do that.");
    expect(get_tasks()).toEqual([]);
  });

  it("run_task_with_progress maps the topic's events only while the call runs", async () => {
    vi.useRealTimers();
    let finish!: (value: string) => void;
    const result = run_task_with_progress<string, { percent: number; path: string }>(
      "Making an editing copy",
      "proxy://progress",
      (payload) => (payload.path === "/a.mp4" ? { percent: payload.percent, step: "Copying" } : null),
      () => new Promise<string>((resolve) => (finish = resolve)),
    );
    await vi.waitFor(() => expect(handlers.has("proxy://progress")).toBe(true));
    const emit = handlers.get("proxy://progress")!;
    emit({ event: "proxy://progress", id: 1, payload: { percent: 40, path: "/a.mp4" } });
    emit({ event: "proxy://progress", id: 1, payload: { percent: 90, path: "/other.mp4" } });
    expect(get_tasks()[0]).toMatchObject({ label: "Making an editing copy", percent: 40, step: "Copying" });
    finish("/cache/a.mp4");
    await expect(result).resolves.toBe("/cache/a.mp4");
    expect(get_tasks()).toEqual([]);
    await vi.waitFor(() => expect(unlistened).toContain("proxy://progress"));
  });
});
