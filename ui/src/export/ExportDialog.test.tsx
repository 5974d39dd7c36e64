import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deliver_event_for_tests as send } from "../app/bridge";
import { update_settings } from "../app/stores/settings";
import { get_tasks } from "../app/stores/tasks";
import { media, project } from "../project/fixture";
import { ExportDialog } from "./ExportDialog";

/** The back end: start_export answers "exp-1" and records the request; the rest answer null. */
function fake_backend() {
  const requests: Record<string, unknown>[] = [];
  const calls: string[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      const route = decodeURIComponent(String(url).split("/ipc/")[1]);
      calls.push(route);
      if (route === "start_export") {
        requests.push(JSON.parse(String(init.body)).request);
        return new Response(JSON.stringify("exp-1"), { status: 200 });
      }
      return new Response("null", { status: 200 });
    }),
  );
  return { requests, calls };
}

const doc = () => project({ video: [media("v", 0, 2)], audio: [media("a", 0, 2)] }, { name: "Ep 1", aspect: "9:16" });

describe("ExportDialog", () => {
  beforeEach(() => {
    window.__KAVRA_SHELL__ = { kind: "desktop", label: "main" };
    update_settings({ exportFolder: "/videos" });
  });
  afterEach(() => {
    cleanup();
    for (const task of get_tasks()) task.cancel?.();
    delete window.__KAVRA_SHELL__;
    update_settings({ exportFolder: "" });
    vi.unstubAllGlobals();
  });

  it("exports for Spotify in 16:9 at -16 LUFS, keeps the retried note, and ignores other jobs", async () => {
    const backend = fake_backend();
    const notify = vi.fn();
    render(<ExportDialog project={doc()} aspect="9:16" onClose={() => {}} notify={notify} />);
    fireEvent.click(screen.getByRole("button", { name: /Spotify video/ }));
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    await screen.findByRole("heading", { name: "Getting ready…" });
    await vi.waitFor(() => expect(backend.requests).toHaveLength(1));
    expect(backend.requests[0]).toMatchObject({ aspect: "16:9", quality: "standard", loudness: -16, outputPath: "/videos/Ep 1.mp4" });

    await act(async () => {
      send("export://progress", { jobId: "exp-1", percent: 30, stage: "retrying" });
      send("export://progress", { jobId: "exp-1", percent: 40, stage: "encoding", etaSec: 30 });
      send("export://progress", { jobId: "exp-2", percent: 90, stage: "checking" });
      send("export://done", { jobId: "exp-2", outputPath: "/other.mp4", copied: false });
    });
    expect(screen.getByRole("heading", { name: "Exporting your episode" })).toBeTruthy();
    expect(screen.getByText("Making your episode another way…")).toBeTruthy();
    expect(screen.getByText("Less than a minute left")).toBeTruthy();

    await act(async () => send("export://error", { jobId: "exp-1", message: "Cancelled.", cancelled: true }));
    expect(screen.getByRole("heading", { name: "Export episode" })).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(notify).toHaveBeenCalledWith({ tone: "info", text: "Export cancelled." });
  });

  it("offers tall presets first for a 9:16 project and keeps its shape with them", async () => {
    const backend = fake_backend();
    render(<ExportDialog project={doc()} aspect="9:16" onClose={() => {}} notify={() => {}} />);
    const made_for = screen.getByRole("group", { name: "Made for" });
    const titles = within(made_for).getAllByRole("button").map((b) => b.firstChild?.textContent);
    expect(titles.slice(0, 3)).toEqual(["Reels, Shorts and TikTok", "Vertical 4K", "Quick check"]);
    fireEvent.click(within(made_for).getByRole("button", { name: /Reels, Shorts and TikTok/ }));
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    await vi.waitFor(() => expect(backend.requests).toHaveLength(1));
    expect(backend.requests[0]).toMatchObject({ aspect: "9:16", quality: "high", loudness: -14 });
  });

  it("schedules the shutdown when asked and offers to take it back", async () => {
    const backend = fake_backend();
    const notify = vi.fn();
    render(<ExportDialog project={doc()} aspect="9:16" onClose={() => {}} notify={notify} />);
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    await vi.waitFor(() => expect(backend.requests).toHaveLength(1));
    fireEvent.click(await screen.findByRole("switch", { name: "Shut down when done" }));
    await act(async () => send("export://done", { jobId: "exp-1", outputPath: "/videos/Ep 1.mp4", copied: false }));
    await vi.waitFor(() => expect(notify).toHaveBeenCalled());
    expect(backend.calls).toContain("schedule_shutdown");
    const toast = notify.mock.calls[0][0];
    expect(toast.text).toBe("Export done. This computer shuts down in 2 minutes.");
    toast.action.run();
    await vi.waitFor(() => expect(backend.calls).toContain("cancel_shutdown"));
    expect(screen.getByRole("heading", { name: "Your episode is ready" })).toBeTruthy();
  });

  it("asks for a name before starting", () => {
    fake_backend();
    render(<ExportDialog project={doc()} aspect="9:16" onClose={() => {}} notify={() => {}} />);
    fireEvent.change(screen.getByLabelText("File name"), { target: { value: " :? " } });
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    expect(screen.getByRole("alert").textContent).toBe("Choose a file name and a folder first.");
  });

  it("hosts the hand-off panel, which can switch back to the video export", () => {
    fake_backend();
    render(<ExportDialog project={doc()} aspect="9:16" onClose={() => {}} notify={() => {}} />);
    fireEvent.click(screen.getByRole("radio", { name: "Hand off to a pro editor" }));
    const panel = screen.getByRole("region", { name: "Hand off to a pro editor" });
    expect(within(panel).getByText("/videos")).toBeTruthy();
    fireEvent.click(within(panel).getByRole("radio", { name: /^Just the video/ }));
    expect(screen.getByLabelText("File name")).toBeTruthy();
    expect(screen.getByRole("radio", { name: "Video" }).getAttribute("aria-checked")).toBe("true");
  });
});
