import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

const bridge = await vi.hoisted(() => import("../app/test_bridge").then((fake) => fake.fake_bridge({ unanswered_commands: "answer null" })));
vi.mock("../app/bridge", async (original) => ({
  ...(await original<typeof import("../app/bridge")>()),
  in_desktop_shell: () => false,
  invoke_command: bridge.invoke_command,
}));
bridge.answers.media_filmstrip = ({ count }) => Array.from({ length: (count as number | undefined) ?? 1 }, (_, i) => `/cache/strip/${String(i).padStart(2, "0")}.jpg`);

import { media, project } from "../project/fixture";
import type { ProjectDocument } from "../project/types";
import type { ClockRef } from "./clip_video";
import { PreviewPane, type PreviewPaneProps } from "./PreviewPane";

const wide = media("v1", 0, 4, { source: { path: "/media/wide.mp4", hasVideo: true, width: 1920, height: 1080, durationSec: 4 } });
const doc = project({ video: [wide] }, { aspect: "9:16" });

function pane(extra: Partial<PreviewPaneProps> & { project?: ProjectDocument } = {}) {
  const props: PreviewPaneProps = {
    project: doc,
    duration: 4,
    aspect: "9:16",
    time: 1.5,
    playing: false,
    onTogglePlay: () => undefined,
    clockRef: { current: undefined } as ClockRef,
    onSeek: () => undefined,
    onAspect: () => undefined,
    ...extra,
  };
  return render(<PreviewPane {...props} />);
}

const stage = () => screen.getByLabelText("Preview");

// The page's video elements play in the browser tests; here they only need to answer.
HTMLMediaElement.prototype.play = () => Promise.resolve();
HTMLMediaElement.prototype.pause = () => undefined;

afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.useRealTimers();
});

describe("the preview's right-click menu", () => {
  it("lists play, safe zones, full screen and the reel shapes with the current one checked; each item acts", () => {
    const onAspect = vi.fn();
    const onTogglePlay = vi.fn();
    const { container } = pane({ onAspect, onTogglePlay });
    fireEvent.contextMenu(stage(), { clientX: 50, clientY: 50 });
    const menu = screen.getByRole("menu");
    const labels = [...menu.querySelectorAll("[data-menu-item]")].map((b) => b.textContent);
    expect(labels).toEqual(["Play", "Show safe zones", "Full screen", "9:16 Vertical", "1:1 Square", "4:5 Portrait", "16:9 Wide"]);
    expect(within(menu).getByRole("menuitemcheckbox", { name: "9:16 Vertical" }).getAttribute("aria-checked")).toBe("true");
    expect(menu.querySelectorAll("[role=separator]")).toHaveLength(1);

    fireEvent.click(within(menu).getByRole("menuitemcheckbox", { name: "1:1 Square" }));
    expect(onAspect).toHaveBeenCalledWith("1:1");
    fireEvent.contextMenu(stage(), { clientX: 50, clientY: 50 });
    fireEvent.click(screen.getByRole("menuitem", { name: "Show safe zones" }));
    // 9:16 covers the top, the bottom and the right edge with hatched bands, and frames the title-safe area 10 % in.
    const bands = [...container.querySelectorAll<HTMLElement>(".safe-zones__band")].map((b) => [b.style.top, b.style.bottom, b.style.height, b.style.width]);
    expect(bands).toEqual([
      ["0px", "", "10%", ""],
      ["", "0px", "20%", ""],
      ["10%", "20%", "", "12%"],
    ]);
    expect(container.querySelector<HTMLElement>(".safe-zones__title")?.style.inset).toBe("10%");
    expect(localStorage.getItem("kavra.safeZones")).toBe("1");
    fireEvent.contextMenu(stage(), { clientX: 50, clientY: 50 });
    expect(screen.getByRole("menuitem", { name: "Hide safe zones" })).toBeTruthy();
    fireEvent.click(screen.getByRole("menuitem", { name: "Full screen" }));
    expect(container.querySelector(".preview-pane.is-full")).not.toBeNull();
    fireEvent.contextMenu(stage(), { clientX: 50, clientY: 50 });
    fireEvent.click(screen.getByRole("menuitem", { name: "Play" }));
    expect(onTogglePlay).toHaveBeenCalledOnce();
  });

  it("keeps play and full screen disabled on an empty timeline, with the sample clip behind the empty state", () => {
    const { container } = pane({ project: project({}), duration: 0 });
    expect(container.querySelector("[data-sample='creator-day-in-life']")).not.toBeNull();
    fireEvent.contextMenu(stage(), { clientX: 5, clientY: 5 });
    expect(screen.getByRole("menuitem", { name: "Play" }).getAttribute("aria-disabled")).toBe("true");
    expect(screen.getByRole("menuitem", { name: "Full screen" }).getAttribute("aria-disabled")).toBe("true");
  });
});

describe("full screen while playing", () => {
  it("marks the pane idle after 2.5 s without pointer or keys, and wakes on movement", () => {
    vi.useFakeTimers();
    const { container, rerender } = pane();
    fireEvent.click(screen.getByRole("button", { name: "Full screen" }));
    const el = () => container.querySelector(".preview-pane")!;
    act(() => void vi.advanceTimersByTime(3000));
    expect(el().classList.contains("is-idle")).toBe(false); // paused: never idle
    rerender(<PreviewPane project={doc} duration={4} aspect="9:16" time={1.5} playing onTogglePlay={() => undefined} clockRef={{ current: undefined } as ClockRef} onSeek={() => undefined} onAspect={() => undefined} />);
    act(() => void vi.advanceTimersByTime(2400));
    expect(el().classList.contains("is-idle")).toBe(false);
    act(() => void vi.advanceTimersByTime(200));
    expect(el().classList.contains("is-idle")).toBe(true);
    fireEvent.pointerMove(window);
    expect(el().classList.contains("is-idle")).toBe(false);
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(el().classList.contains("is-full")).toBe(false);
  });
});

describe("comparing and trimming", () => {
  it("lays the clip's own picture over the left of the split, moved by arrow keys between 5 % and 95 %", async () => {
    const { container } = pane();
    fireEvent.click(screen.getByRole("button", { name: "Before and after" }));
    const slider = await screen.findByRole("slider", { name: "Before and after split" });
    // 4 s in 6 pictures: 1.5 s is picture 2.
    expect(container.querySelector(".frame__before img")?.getAttribute("src")).toContain("02.jpg");
    expect(slider.getAttribute("aria-valuenow")).toBe("50");
    for (let i = 0; i < 12; i++) fireEvent.keyDown(slider, { key: "ArrowLeft" });
    expect(slider.getAttribute("aria-valuenow")).toBe("5");
    expect((container.querySelector(".frame__before") as HTMLElement).style.clipPath).toBe("inset(0 95% 0 0)");
    fireEvent.keyDown(slider, { key: "ArrowRight" });
    expect(slider.getAttribute("aria-valuenow")).toBe("10");
    expect(screen.getByText("Before")).toBeTruthy();
    expect(screen.getByText("After")).toBeTruthy();
  });

  it("shows the two trim frames side by side with their labels and timecodes, or says a side is empty", async () => {
    const { container } = pane({ twoUp: { left: { clip: wide, time: 3.9, label: "Out" }, right: null } });
    const view = container.querySelector(".two-up")!;
    expect(view.getAttribute("aria-live")).toBe("polite");
    expect(within(view as HTMLElement).getByText("Out")).toBeTruthy();
    expect(within(view as HTMLElement).getByText("Nothing here")).toBeTruthy();
    expect(view.querySelector(".two-up__time")?.textContent).toBe("00:00:03:27");
    await vi.waitFor(() => expect(view.querySelector("img")?.getAttribute("src")).toContain("05.jpg"));
  });
});

describe("framing by hand", () => {
  function frame_box(container: HTMLElement) {
    const frame = container.querySelector(".frame") as HTMLElement;
    frame.getBoundingClientRect = () => ({ left: 0, top: 0, width: 90, height: 160, right: 90, bottom: 160, x: 0, y: 0, toJSON: () => ({}) });
  }

  it("drags the centred crop of a wide clip and hands back a manual keyframe at the crop time", () => {
    const onCropPath = vi.fn();
    const { container } = pane({ onCropPath });
    frame_box(container);
    expect(stage().dataset.tip).toBe("Drag the picture to frame it yourself here");
    fireEvent.pointerDown(stage(), { button: 0, clientX: 45, clientY: 80, pointerId: 1 });
    fireEvent.pointerMove(stage(), { clientX: 54, clientY: 80, pointerId: 1 });
    expect(onCropPath).not.toHaveBeenCalled();
    fireEvent.pointerUp(stage(), { clientX: 54, clientY: 80, pointerId: 1 });
    const [id, path] = onCropPath.mock.calls[0];
    expect(id).toBe("v1");
    const key = path.keyframes.find((k: { manual?: boolean }) => k.manual);
    expect(key.t).toBe(1.5);
    // Centred: w = 0.5625 ÷ 1.777… = 0.3164; a drag of 0.1 of the frame moves x back by 0.0316.
    expect(key.rects[0].x).toBeCloseTo((1 - 0.31640625) / 2 - 0.1 * 0.31640625);
  });

  it("lets the speaker tools supply the drag, the tracked box and an overlay", () => {
    const followed = { ...wide, cropPath: { mode: "follow", layout: "single", keyframes: [{ t: 0, rects: [{ x: 0.25, y: 0, w: 0.5, h: 1 }] }] } };
    const onCropPath = vi.fn();
    const overlay = vi.fn(() => <span data-testid="speaker-overlay" />);
    const { container } = pane({
      project: project({ video: [followed] }, { aspect: "9:16" }),
      onCropPath,
      speakers: {
        crop_drag: { nudge: (r) => ({ ...r, x: 0 }), set_keyframe: (p, t, rects) => ({ ...p, keyframes: [{ t, rects }] }) },
        speaker_at: () => ({ box: { x: 0.5, y: 0.25, w: 0.25, h: 0.25 }, label: "Ana" }),
        view_label: (mode) => (mode === "follow" ? "Follow one" : undefined),
        overlay,
      },
    });
    frame_box(container);
    const box = container.querySelector("[data-speaker-box]") as HTMLElement;
    expect(box.textContent).toBe("Follow one · Ana");
    expect([box.style.left, box.style.top, box.style.width]).toEqual(["50%", "25%", "50%"]);
    expect(screen.getByTestId("speaker-overlay")).toBeTruthy();
    expect(overlay).toHaveBeenLastCalledWith(expect.objectContaining({ cropTime: 1.5, framing: false }));
    fireEvent.pointerDown(stage(), { button: 0, clientX: 10, clientY: 10, pointerId: 1 });
    fireEvent.pointerMove(stage(), { clientX: 30, clientY: 10, pointerId: 1 });
    expect(overlay).toHaveBeenLastCalledWith(expect.objectContaining({ framing: true }));
    fireEvent.pointerUp(stage(), { pointerId: 1 });
    expect(onCropPath).toHaveBeenCalledWith("v1", { mode: "follow", layout: "single", keyframes: [{ t: 1.5, rects: [{ x: 0, y: 0, w: 0.5, h: 1 }] }] });
  });

  it("is not offered while playing", () => {
    pane({ onCropPath: vi.fn(), playing: true });
    expect(stage().dataset.tip).toBeUndefined();
  });
});

describe("the transport's time", () => {
  it("turns into a field where a typed time moves the playhead, within the timeline; Escape or a bad time does nothing", () => {
    const onSeek = vi.fn();
    pane({ onSeek, duration: 8 });
    const type = (text: string, key = "Enter") => {
      fireEvent.click(screen.getByRole("button", { name: "Current time. Click to type a time." }));
      const field = screen.getByRole("textbox", { name: "Go to time" });
      fireEvent.change(field, { target: { value: text } });
      fireEvent.keyDown(field, { key });
    };
    type("0:05");
    type("+2s");
    type("1:30");
    type("abc");
    type("0:01", "Escape");
    expect(onSeek.mock.calls).toEqual([[5], [3.5], [8]]);
    expect(screen.queryByRole("textbox", { name: "Go to time" })).toBeNull();
  });
});
