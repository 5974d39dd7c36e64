import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

const calls = vi.hoisted(() => ({ commands: [] as [string, unknown][], emitted: [] as [string, string, unknown][], ops: [] as [string, unknown][] }));

vi.mock("../app/bridge", async (original) => ({
  ...(await original<typeof import("../app/bridge")>()),
  in_desktop_shell: () => true,
  shell_op: async (op: string, args: unknown) => {
    calls.ops.push([op, args]);
    return op === "window|available_monitors"
      ? [
          { position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 } },
          { position: { x: -1920, y: 0 }, size: { width: 1920, height: 1080 } },
        ]
      : { position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 } };
  },
  invoke_command: async (name: string, args: unknown) => {
    calls.commands.push([name, args]);
    return null;
  },
  emit_event_to: async (target: string, event: string, payload: unknown) => {
    calls.emitted.push([target, event, payload]);
  },
  listen_event: async () => async () => {},
}));

import { media, project } from "../project/fixture";
import type { ClockRef } from "./clip_video";
import { PreviewPane } from "./PreviewPane";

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
    calls.commands.length = 0;
    calls.emitted.length = 0;
    calls.ops.length = 0;
  });

  it("opens the output on the other monitor and sends it the scene and the clock", async () => {
    render(pane(false));
    const show = await screen.findByRole("button", { name: "Show on second screen" });
    expect(show.dataset.tip).toBe("Play the preview full screen on your other screen");
    await act(async () => fireEvent.click(show));
    expect(calls.commands).toContainEqual(["open_output", { x: -1920, y: 0, w: 1920, h: 1080 }]);
    await screen.findByRole("button", { name: "Stop showing on second screen" });
    expect(calls.emitted).toContainEqual(["output", "output-scene", { project: doc, aspect: "16:9", duration: 4 }]);
    expect(calls.emitted).toContainEqual(["output", "output-clock", { time: 1.5, playing: false }]);
  });

  it("is not offered by the output page's own preview", async () => {
    render(pane(true));
    await act(async () => new Promise((r) => setTimeout(r, 20)));
    expect(screen.queryByRole("button", { name: /second screen/ })).toBeNull();
    expect(calls.commands.filter(([name]) => name === "open_output")).toEqual([]);
  });

  it("puts the desktop window in full screen with the pane and gives it back when the pane goes", async () => {
    const { unmount } = render(pane(false));
    const full = () => calls.ops.filter(([op]) => op === "window|set_fullscreen").map(([, args]) => args);
    expect(full()).toEqual([]);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Full screen" })));
    expect(full()).toEqual([{ value: true }]);
    unmount();
    expect(full()).toEqual([{ value: true }, { value: false }]);
  });
});
