import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../app/bridge", async (load) => ({ ...(await load<typeof import("../../app/bridge")>()), invoke_command: vi.fn() }));

import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { invoke_command } from "../../app/bridge";
import { get_tasks } from "../../app/stores";
import type { ProjectDocument, TimelineClip } from "../../project/types";
import { BlurFollow } from "./BlurFollow";

const invoke = vi.mocked(invoke_command);

const clip: TimelineClip = {
  id: "a",
  label: "a",
  start: 0,
  end: 4,
  source: { path: "/talk.mp4", durationSec: 20, hasVideo: true, hasAudio: true, width: 1920, height: 1080 },
  objects: [{ id: "face-1", kind: "face", blur: true, keys: [{ t: 0, x: 0.4, y: 0.2, w: 0.1, h: 0.1 }] }],
};
const doc: ProjectDocument = { id: "p", aspect: "9:16", captionStyle: "x", createdAt: 0, updatedAt: 0, tracks: [{ kind: "video", label: "V", clips: [clip] }] };

beforeEach(() => {
  window.__KAVRA_SHELL__ = { kind: "desktop", label: "main" };
});
afterEach(() => {
  cleanup();
  for (const task of get_tasks()) task.cancel?.();
  invoke.mockReset();
  delete window.__KAVRA_SHELL__;
});

describe("Blur and follow", () => {
  it("keeps its switches and buttons off while the faces are found, also after the card is shown again", async () => {
    let fail!: (error: Error) => void;
    invoke.mockImplementation((name) => (name === "reframe_models" ? new Promise((_, reject) => (fail = reject)) : new Promise(() => {})));
    const show = () => render(<BlurFollow doc={doc} clip={clip} apply={() => {}} />);
    show();
    const controls = () => ["Blur every face", "Follow something", "Remove Face 1"].map((name) => screen.getByRole("button", { name }) as HTMLButtonElement);
    const blur = () => screen.getByRole("switch", { name: "Blur Face 1" }) as HTMLButtonElement;
    expect([...controls(), blur()].map((b) => b.disabled)).toEqual([false, false, false, false]);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Blur every face" })));
    expect([...controls(), blur()].map((b) => b.disabled)).toEqual([true, true, true, true]);
    expect(screen.getByText("Finding the people…")).toBeTruthy();
    cleanup();
    show();
    expect([...controls(), blur()].map((b) => b.disabled)).toEqual([true, true, true, true]);
    // the job ends (here with a failure): everything can be used again
    await act(async () => fail(new Error("We couldn't list the face models.")));
    await act(async () => {});
    expect([...controls(), blur()].map((b) => b.disabled)).toEqual([false, false, false, false]);
    expect(screen.getByRole("alert").textContent).toBe("We couldn't list the face models.");
  });
});
