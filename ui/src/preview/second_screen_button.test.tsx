import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const bridge = await vi.hoisted(() =>
  import("../app/test_bridge").then((fake) => fake.fake_bridge({ unanswered_commands: "answer null", unanswered_shell_ops: "answer null" })),
);
const emitted: [string, string, unknown][] = [];
vi.mock("../app/bridge", async (original) => ({
  ...(await original<typeof import("../app/bridge")>()),
  in_desktop_shell: () => true,
  shell_op: bridge.shell_op,
  invoke_command: bridge.invoke_command,
  emit_event_to: async (target: string, event: string, payload: unknown) => {
    emitted.push([target, event, payload]);
  },
  listen_event: async () => async () => {},
}));

import { media, project } from "../project/fixture";
import type { ClockRef } from "./clip_video";
import { PreviewPane } from "./PreviewPane";

// The desktop shell on a desk monitor with a second one to its left.
const desk = { position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 } };
const second = { position: { x: -1920, y: 0 }, size: { width: 1920, height: 1080 } };
const doc = project({ video: [media("v1", 0, 4)] }, { aspect: "16:9" });
const pane = (output: boolean) => (
  <PreviewPane
    project={doc}
    duration={4}
    aspect="16:9"
    time={1.5}
    playing={false}
    onTogglePlay={() => undefined}
    clockRef={{ current: undefined } as ClockRef}
    onSeek={() => undefined}
    onAspect={() => undefined}
    output={output}
  />
);

describe("the preview's second-screen button", () => {
  afterEach(() => {
    cleanup();
    bridge.reset();
    emitted.length = 0;
  });
  beforeEach(() => {
    bridge.answers["window|available_monitors"] = [desk, second];
    bridge.answers["window|current_monitor"] = desk;
  });

  it("opens the output on the other monitor and sends it the scene and the clock", async () => {
    render(pane(false));
    const show = await screen.findByRole("button", { name: "Show on second screen" });
    expect(show.dataset.tip).toBe("Play the preview full screen on your other screen");
    await act(async () => fireEvent.click(show));
    expect(bridge.named("open_output")).toContainEqual({ name: "open_output", args: { x: -1920, y: 0, w: 1920, h: 1080 } });
    await screen.findByRole("button", { name: "Stop showing on second screen" });
    expect(emitted).toContainEqual(["output", "output-scene", { project: doc, aspect: "16:9", duration: 4 }]);
    expect(emitted).toContainEqual(["output", "output-clock", { time: 1.5, playing: false }]);
  });

  it("is not offered by the output page's own preview", async () => {
    render(pane(true));
    await act(async () => new Promise((r) => setTimeout(r, 20)));
    expect(screen.queryByRole("button", { name: /second screen/ })).toBeNull();
    expect(bridge.named("open_output")).toEqual([]);
  });

  it("puts the desktop window in full screen with the pane and gives it back when the pane goes", async () => {
    const { unmount } = render(pane(false));
    const full = () => bridge.named("window|set_fullscreen").map((c) => c.args);
    expect(full()).toEqual([]);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Full screen" })));
    expect(full()).toEqual([{ value: true }]);
    unmount();
    expect(full()).toEqual([{ value: true }, { value: false }]);
  });
});
