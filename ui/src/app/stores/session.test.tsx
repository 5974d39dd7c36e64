import { describe, expect, it, vi } from "vitest";
import { act, render, screen } from "@testing-library/react";
import { get_keyed_value, is_keyed_running, run_fix, run_once, set_keyed_value, use_keyed_running, use_keyed_value } from "./session";

describe("keyed values", () => {
  it("answers the fallback without storing it, and stores what is set", () => {
    expect(get_keyed_value("autocut:/a.mp4", "none")).toBe("none");
    expect(get_keyed_value("autocut:/a.mp4", "other")).toBe("other");
    set_keyed_value("autocut:/a.mp4", "none", (current) => `${current}!`);
    expect(get_keyed_value("autocut:/a.mp4", "other")).toBe("none!");
    set_keyed_value("autocut:/a.mp4", "none", undefined as unknown as string);
    // a stored undefined is still a stored value
    expect(get_keyed_value("autocut:/a.mp4", "other")).toBeUndefined();
  });

  it("re-renders readers on change and tells nobody when the value stays the same", () => {
    const renders = vi.fn();
    function Reader() {
      const [value, set] = use_keyed_value("voice:synthesize", Number.NaN);
      renders(value);
      return (
        <button type="button" onClick={() => set((n) => (Number.isNaN(n) ? 5 : n + 1))}>
          {String(value)}
        </button>
      );
    }
    render(<Reader />);
    expect(screen.getByRole("button").textContent).toBe("NaN");
    const count = renders.mock.calls.length;
    act(() => set_keyed_value("voice:synthesize", Number.NaN, Number.NaN));
    expect(renders.mock.calls.length).toBe(count);
    act(() => screen.getByRole("button").click());
    expect(screen.getByRole("button").textContent).toBe("5");
    const object = { a: 1 };
    set_keyed_value<object>("enhance:cleaned", {}, object);
    const told = renders.mock.calls.length;
    act(() => set_keyed_value<object>("enhance:cleaned", {}, object));
    expect(renders.mock.calls.length).toBe(told);
  });
});

describe("run_once", () => {
  it("starts the work once for callers that overlap, and again after it settled", async () => {
    let runs = 0;
    let finish!: () => void;
    const work = () => {
      runs++;
      return new Promise<number>((resolve) => (finish = () => resolve(runs)));
    };
    const first = run_once("reelplan:analyze:p1", work);
    const second = run_once("reelplan:analyze:p1", work);
    expect(second).toBe(first);
    expect(runs).toBe(1);
    expect(is_keyed_running("reelplan:analyze:p1")).toBe(true);
    finish();
    await expect(first).resolves.toBe(1);
    expect(is_keyed_running("reelplan:analyze:p1")).toBe(false);
    const third = run_once("reelplan:analyze:p1", work);
    expect(third).not.toBe(first);
    finish();
    await expect(third).resolves.toBe(2);
  });

  it("hands a failure to every waiting caller and frees the key", async () => {
    let fail!: (reason: string) => void;
    const work = () => new Promise<never>((_resolve, reject) => (fail = reject));
    const a = run_once("dub", work);
    const b = run_once("dub", work);
    fail("The voice engine is busy. Try again.");
    await expect(a).rejects.toBe("The voice engine is busy. Try again.");
    await expect(b).rejects.toBe("The voice engine is busy. Try again.");
    expect(is_keyed_running("dub")).toBe(false);
  });

  it("a work that throws before its first await still becomes a rejected promise", async () => {
    const promise = run_once("voiceover", () => {
      throw new Error("boom");
    });
    await expect(promise).rejects.toThrow("boom");
    expect(is_keyed_running("voiceover")).toBe(false);
  });

  it("use_keyed_running follows the work", async () => {
    function Busy() {
      return <span>{use_keyed_running("rozovav:cameras") ? "busy" : "idle"}</span>;
    }
    render(<Busy />);
    let finish!: () => void;
    let promise!: Promise<void>;
    act(() => {
      promise = run_once("rozovav:cameras", () => new Promise<void>((resolve) => (finish = resolve)));
    });
    expect(screen.getByText("busy")).toBeTruthy();
    await act(async () => {
      finish();
      await promise;
    });
    expect(screen.getByText("idle")).toBeTruthy();
  });
});

describe("run_fix", () => {
  it.each([
    ["not worth it", false, true, 0, undefined],
    ["no longer wanted", true, false, 0, undefined],
    ["worth it and wanted", true, true, 1, "done"],
  ])("%s", async (_name, worth, wanted, runs, result) => {
    const run = vi.fn(async () => "done");
    const answer = await run_fix({ run, worthIt: () => worth }, { project: {} }, () => wanted);
    expect(run).toHaveBeenCalledTimes(runs);
    expect(answer).toBe(result);
  });
});
