import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";

const bridge = await vi.hoisted(() => import("../app/test_bridge").then((fake) => fake.fake_bridge()));
// Every live subscription, so a test can send the download's progress.
const handlers: { topic: string; handler: (event: { payload: unknown }) => void }[] = [];
vi.mock("../app/bridge", () => ({
  ...bridge.module(),
  listen_event: async (topic: string, handler: (event: { payload: unknown }) => void) => {
    const entry = { topic, handler };
    handlers.push(entry);
    return async () => {
      const at = handlers.indexOf(entry);
      if (at >= 0) handlers.splice(at, 1);
    };
  },
}));

import { apply_setup_status, reset_setup_for_tests } from "../app/setup_store";
import { get_tasks } from "../app/stores/tasks";
import { PackDownloads } from "./PackDownloads";
import type { PackStatus } from "./client";

const PACKS: PackStatus[] = [
  { id: "voice", name: "Voices", purpose: "Speaks English and Hindi", sizeBytes: 102_639_022, licence: "Apache-2.0", installed: false },
  { id: "mt_en_indic", name: "Translate from English", purpose: "", sizeBytes: 307_485_583, licence: "MIT", installed: true },
];

const { calls } = bridge;
let finish_download: ((value: null) => void) | null = null;

beforeEach(() => {
  bridge.reset();
  bridge.answers.download_voice_model = () => new Promise((resolve) => (finish_download = resolve));
  handlers.length = 0;
  finish_download = null;
  reset_setup_for_tests();
});
afterEach(cleanup);

describe("PackDownloads", () => {
  it("shows nothing when the needed packs are installed", () => {
    const { container } = render(<PackDownloads packs={PACKS} ids={["mt_en_indic"]} onDownloaded={() => {}} />);
    expect(container.textContent).toBe("");
  });

  it("downloads a missing pack as a task with its progress, then reloads", async () => {
    const reloaded = vi.fn();
    render(<PackDownloads packs={PACKS} ids={["voice", "mt_en_indic"]} onDownloaded={reloaded} />);
    expect(screen.queryByText("Translate from English")).toBeNull();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Download 103 MB" })));
    expect(calls).toEqual([{ name: "download_voice_model", args: { id: "voice" } }]);
    const payload = { task: "download", id: "voice", percent: 42, stage: "downloading" };
    act(() => handlers.filter((h) => h.topic === "voice://progress").forEach((h) => h.handler({ payload })));
    expect(screen.getByRole("progressbar", { name: "Downloading…" }).getAttribute("aria-valuenow")).toBe("42");
    expect(get_tasks().map((t) => [t.label, t.percent, t.step])).toEqual([["Downloading a voice", 42, "Downloading"]]);
    await act(async () => finish_download!(null));
    expect(reloaded).toHaveBeenCalledTimes(1);
    expect(get_tasks()).toEqual([]);
  });

  it("refuses at once while the first-run setup still fetches the voices", async () => {
    const states = ["done", "done", "done", "done", "active", "waiting"];
    apply_setup_status({
      items: ["captions", "faces", "clean_voice", "background", "voices", "translate"].map((key, i) => ({
        key,
        state: states[i],
        doneBytes: 0,
        totalBytes: 100,
      })),
      doneBytes: 457,
      totalBytes: 1000,
      speedBps: 0,
      etaSec: null,
      phase: "downloading",
      retryIn: null,
      note: null,
    } as never);
    render(<PackDownloads packs={PACKS} ids={["voice"]} onDownloaded={() => {}} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Download 103 MB" })));
    expect(screen.getByRole("alert").textContent).toBe("Error: Still getting ready, 45%");
    expect(calls).toEqual([]);
  });
});
