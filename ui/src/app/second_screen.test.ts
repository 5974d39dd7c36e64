import { describe, expect, it, vi } from "vitest";

const bridge = await vi.hoisted(() => import("./test_bridge").then((fake) => fake.fake_bridge({ unanswered_commands: "answer null" })));
vi.mock("./bridge", () => bridge.module());

import { monitor_rect, mute_page_media, pick_output_monitor } from "./second_screen";

const desk = { x: 0, y: 0, w: 1920, h: 1080 };
const tv = { x: -1920, y: 0, w: 1920, h: 1080 };

describe("second screen", () => {
  it("picks the first monitor that is not the window's own", () => {
    expect(pick_output_monitor([desk], desk)).toBeNull();
    expect(pick_output_monitor([desk, tv], desk)).toEqual(tv);
    expect(pick_output_monitor([tv, desk], null)).toEqual(tv);
    expect(pick_output_monitor([desk, { ...desk, w: 1280 }], desk)).toBeNull(); // same corner: same monitor
    expect(monitor_rect({ position: { x: -1920, y: 0 }, size: { width: 1920, height: 1080 } })).toEqual(tv);
    expect(monitor_rect(null)).toBeNull();
  });

  it("leaves the page no way to make a sound", async () => {
    const play = vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(() => Promise.resolve());
    mute_page_media();
    const video = document.createElement("video");
    video.muted = false;
    await video.play();
    expect(video.muted).toBe(true);
    video.muted = false;
    expect(video.muted).toBe(true);
    expect((window as unknown as { AudioContext?: unknown }).AudioContext).toBeUndefined();
    play.mockRestore();
  });
});
