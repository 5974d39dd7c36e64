import { fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EmptyFan, hover_play } from "./preview_media";

// jsdom has no media playback: count the calls instead.
let play: ReturnType<typeof vi.fn>;
let pause: ReturnType<typeof vi.fn>;
beforeEach(() => {
  play = vi.fn(() => Promise.resolve());
  pause = vi.fn();
  vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(play as never);
  vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(pause as never);
});
afterEach(() => {
  document.documentElement.classList.remove("reduce-motion");
  vi.restoreAllMocks();
});

function card() {
  const { container } = render(
    <div data-card tabIndex={0} {...hover_play}>
      <video src="template-previews/tr-one-liner.webm" preload="none" />
    </div>,
  );
  return { el: container.querySelector<HTMLElement>("[data-card]")!, video: container.querySelector("video")! };
}

describe("hover_play", () => {
  it("plays the card's video on pointer or focus, and pauses and rewinds it on leave or blur", () => {
    const { el, video } = card();
    fireEvent.pointerEnter(el);
    expect(play).toHaveBeenCalledTimes(1);
    expect([video.preload, video.muted]).toEqual(["auto", true]);
    video.currentTime = 1.2;
    fireEvent.pointerLeave(el);
    expect(pause).toHaveBeenCalledTimes(1);
    expect(video.currentTime).toBe(0);
    fireEvent.focus(el);
    fireEvent.blur(el);
    expect([play.mock.calls.length, pause.mock.calls.length]).toEqual([2, 2]);
  });

  it("leaves the video still under reduced motion", () => {
    document.documentElement.classList.add("reduce-motion");
    const { el, video } = card();
    fireEvent.pointerEnter(el);
    fireEvent.focus(el);
    expect(play).not.toHaveBeenCalled();
    expect(video.preload).toBe("none");
  });
});

describe("EmptyFan", () => {
  it("shows a still, the sample loop with its poster, and a still", () => {
    const { container } = render(<EmptyFan />);
    const fan = container.querySelector("[data-empty-fan]")!;
    expect([...fan.children].map((c) => [c.tagName, c.getAttribute("src")])).toEqual([
      ["IMG", "samples/podcast-duo.webp"],
      ["VIDEO", "template-previews/creator-day-in-life.webm"],
      ["IMG", "samples/travel.webp"],
    ]);
    const video = fan.querySelector("video")!;
    expect([video.getAttribute("poster"), video.muted, video.loop, video.autoplay, video.preload]).toEqual(["template-previews/creator-day-in-life.webp", true, true, true, "auto"]);
    expect(play).toHaveBeenCalled();
  });

  it("keeps the loop on its poster, not loading it, under reduced motion", () => {
    document.documentElement.classList.add("reduce-motion");
    const video = render(<EmptyFan />).container.querySelector("video")!;
    expect([video.autoplay, video.preload]).toEqual([false, "none"]);
    expect(play).not.toHaveBeenCalled();
  });
});
