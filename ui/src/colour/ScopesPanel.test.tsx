import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { invoke_command } from "../app/bridge";
import { media, project } from "../project/fixture";
import { ScopesPanel, SCOPES_DELAY_MS } from "./ScopesPanel";
import { scope_image, type FrameScopes } from "./scopes";

vi.mock("../app/bridge", () => ({ invoke_command: vi.fn() }));
const frame_scopes = vi.mocked(invoke_command);

function scopes(patch: Partial<FrameScopes> = {}): FrameScopes {
  return { histogram: new Array(256).fill(0), waveform: new Array(128 * 64).fill(0), vectorscope: new Array(4096).fill(0), width: 128, ...patch };
}

// A clip from 2 s to 10 s of the timeline showing its source from 5 s, at double speed.
const doc = project({ video: [media("talk", 2, 10, { inPoint: 5, speed: 2 })], audio: [media("voice", 0, 10)] });

// A promise settled by the test, to answer calls out of order.
function deferred<T>() {
  let resolve!: (v: T) => void, reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

async function settle() {
  await act(async () => {
    await Promise.resolve();
  });
}

describe("ScopesPanel", () => {
  let painted: ImageData[];
  beforeEach(() => {
    vi.useFakeTimers();
    frame_scopes.mockReset();
    painted = [];
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(
      () =>
        ({
          createImageData: (w: number, h: number) => ({ width: w, height: h, data: new Uint8ClampedArray(w * h * 4) }),
          putImageData: (d: ImageData) => painted.push(d),
        }) as unknown as CanvasRenderingContext2D,
    );
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("without a video clip under the playhead it only shows the hint and asks nothing", () => {
    render(<ScopesPanel project={doc} time={1} playing={false} />);
    expect(screen.getByText("Move the playhead over a video clip.")).toBeTruthy();
    act(() => vi.advanceTimersByTime(1000));
    expect(frame_scopes).not.toHaveBeenCalled();
    expect(screen.queryByRole("img")).toBeNull();
  });

  it("a source without video counts as no clip", () => {
    const audio_only = project({ video: [media("a", 0, 5, { source: { path: "/m/a.m4a", fileName: "a.m4a", durationSec: 5, hasVideo: false, hasAudio: true } })] });
    render(<ScopesPanel project={audio_only} time={1} playing={false} />);
    expect(screen.getByText("Move the playhead over a video clip.")).toBeTruthy();
  });

  it("asks once, 250 ms after the last change, at the clip's source time", async () => {
    frame_scopes.mockResolvedValue(scopes({ histogram: [...new Array(255).fill(0), 9] }));
    const { rerender } = render(<ScopesPanel project={doc} time={3} playing={false} />);
    act(() => vi.advanceTimersByTime(SCOPES_DELAY_MS - 50));
    rerender(<ScopesPanel project={doc} time={4} playing={false} />);
    act(() => vi.advanceTimersByTime(SCOPES_DELAY_MS - 1));
    expect(frame_scopes).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(frame_scopes).toHaveBeenCalledTimes(1);
    expect(frame_scopes).toHaveBeenCalledWith("frame_scopes", { path: "/media/talk.mp4", time: 9 });
    await settle();
    expect(painted.map((d) => [d.width, d.height])).toEqual([[128, 64], [64, 64], [256, 64]]);
    for (const name of ["Brightness waveform", "Colour vectorscope", "Brightness histogram"]) expect(screen.getByRole("img", { name })).toBeTruthy();
  });

  it("asks nothing while playing, and asks after the pause", () => {
    frame_scopes.mockResolvedValue(scopes());
    const { rerender } = render(<ScopesPanel project={doc} time={3} playing={true} />);
    act(() => vi.advanceTimersByTime(1000));
    expect(frame_scopes).not.toHaveBeenCalled();
    rerender(<ScopesPanel project={doc} time={3} playing={false} />);
    act(() => vi.advanceTimersByTime(SCOPES_DELAY_MS));
    expect(frame_scopes).toHaveBeenCalledTimes(1);
  });

  it("drops an answer that arrives after a newer change, and keeps the last scopes on failure", async () => {
    const first = deferred<FrameScopes>(), second = deferred<FrameScopes>(), third = deferred<FrameScopes>();
    frame_scopes.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise).mockReturnValueOnce(third.promise);
    const { rerender } = render(<ScopesPanel project={doc} time={3} playing={false} />);
    act(() => vi.advanceTimersByTime(SCOPES_DELAY_MS));
    rerender(<ScopesPanel project={doc} time={5} playing={false} />);
    act(() => vi.advanceTimersByTime(SCOPES_DELAY_MS));
    expect(frame_scopes).toHaveBeenCalledTimes(2);

    first.reject("We couldn't read that frame.");
    await settle();
    expect(screen.queryByRole("status")).toBeNull();  // stale: ignored

    second.resolve(scopes({ width: 128 }));
    await settle();
    expect(painted).toHaveLength(3);

    rerender(<ScopesPanel project={doc} time={6} playing={false} />);
    act(() => vi.advanceTimersByTime(SCOPES_DELAY_MS));
    third.reject("We couldn't read that frame.");
    await settle();
    expect(screen.getByRole("status").textContent).toBe("We couldn't read that frame.");
    expect(painted).toHaveLength(3);  // the last scopes stay
  });
});

describe("scope_image", () => {
  it("paints each canvas in its colour with alpha sqrt(value / largest)", () => {
    const waveform = new Array(128 * 64).fill(0);
    waveform[0 * 64 + 63] = 4; // column 0, brightest level: the top-left pixel
    waveform[5 * 64 + 0] = 1; // column 5, darkest level: the bottom row
    const w = scope_image("waveform", scopes({ waveform }));
    expect([w.width, w.height]).toEqual([128, 64]);
    expect(Array.from(w.rgba.slice(0, 4))).toEqual([185, 255, 214, 255]);
    expect(w.rgba[(63 * 128 + 5) * 4 + 3]).toBe(Math.round(Math.sqrt(1 / 4) * 255));
    expect(w.rgba[(1 * 128 + 0) * 4 + 3]).toBe(0);

    const vectorscope = new Array(4096).fill(0);
    vectorscope[32 * 64 + 32] = 1;
    const v = scope_image("vectorscope", scopes({ vectorscope }));
    expect(Array.from(v.rgba.slice((32 * 64 + 32) * 4, (32 * 64 + 32) * 4 + 4))).toEqual([255, 180, 140, 255]);
  });

  it("draws the histogram as solid bars scaled to the tallest bin", () => {
    const histogram = new Array(256).fill(0);
    histogram[10] = 100;
    histogram[20] = 50;
    const h = scope_image("histogram", scopes({ histogram }));
    const alpha = (x: number, y: number) => h.rgba[(y * 256 + x) * 4 + 3];
    expect([alpha(10, 0), alpha(10, 63)]).toEqual([255, 255]);
    expect([alpha(20, 31), alpha(20, 32)]).toEqual([0, 255]);
    expect(alpha(30, 63)).toBe(0);
    expect(Array.from(h.rgba.slice(0, 3))).toEqual([220, 220, 230]);
  });
});
