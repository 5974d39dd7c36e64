import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deliver_event_for_tests as send } from "../app/bridge";
import { get_tasks } from "../app/stores/tasks";
import { exports_running_besides, run_export_job } from "./jobs";
import type { ExportRequest } from "./request";

const REQUEST = { aspect: "9:16", quality: "draft", fps: 30, outputPath: "/videos/Episode 1.mp4" } as ExportRequest;

/** The back end's start_export, answering with an id when the test says so. */
function fake_start() {
  const calls: { name: string; body: unknown }[] = [];
  let answer: (id: string) => void = () => {};
  const fetch = vi.fn(async (url: string, init: RequestInit) => {
    const name = decodeURIComponent(String(url).split("/ipc/")[1]);
    calls.push({ name, body: JSON.parse(String(init.body)) });
    const id = await new Promise<string>((resolve) => (answer = resolve));
    return new Response(JSON.stringify(id), { status: 200 });
  });
  vi.stubGlobal("fetch", fetch);
  return { calls, answer: (id: string) => answer(id) };
}

describe("the export job client", () => {
  beforeEach(() => {
    window.__KAVRA_SHELL__ = { kind: "desktop", label: "main" };
  });
  afterEach(() => {
    for (const task of get_tasks()) task.cancel?.();
    delete window.__KAVRA_SHELL__;
    vi.unstubAllGlobals();
  });

  it("ends with an error that came before the id, and ignores other jobs' events", async () => {
    const backend = fake_start();
    const seen: string[] = [];
    const running = run_export_job(REQUEST, {
      progress: (p) => seen.push(`progress ${p.percent}`),
      done: (p) => seen.push(`done ${p.outputPath}`),
      error: (p) => seen.push(`error ${p.message}`),
    });
    await vi.waitFor(() => expect(backend.calls).toHaveLength(1));
    expect(backend.calls[0]).toEqual({ name: "start_export", body: { request: REQUEST } });
    expect(get_tasks().map((t) => t.label)).toEqual(["Exporting Episode 1.mp4"]);

    send("export://progress", { jobId: "other", percent: 50, stage: "encoding" });
    send("export://done", { jobId: "other", outputPath: "/elsewhere.mp4", copied: false });
    // this job fails before start_export has answered
    send("export://error", { jobId: "exp-7", message: "We couldn't write to that folder.", cancelled: false });
    backend.answer("exp-7");

    const job = await running;
    expect(job.jobId).toBe("exp-7");
    const ended = await job.ended;
    expect(ended.topic).toBe("export://error");
    expect(seen).toEqual(["error We couldn't write to that folder."]);
    expect(get_tasks()).toEqual([]);
    expect(exports_running_besides(null)).toBe(0);
  });

  it("shows the stage text of this job's progress in the task list and ends on done", async () => {
    const backend = fake_start();
    const running = run_export_job(REQUEST);
    await vi.waitFor(() => expect(backend.calls).toHaveLength(1));
    backend.answer("exp-8");
    const job = await running;
    expect(exports_running_besides(null)).toBe(1);
    expect(exports_running_besides("exp-8")).toBe(0);

    send("export://progress", { jobId: "exp-8", percent: 40, stage: "encoding", etaSec: 90 });
    send("export://progress", { jobId: "exp-9", percent: 99, stage: "finishing" });
    expect(get_tasks()[0]).toMatchObject({ percent: 40, step: "Making the video", etaSec: 90 });

    send("export://done", { jobId: "exp-8", outputPath: "/videos/Episode 1.mp4", copied: false });
    expect((await job.ended).topic).toBe("export://done");
    expect(get_tasks()).toEqual([]);
  });

  it("passes a refused request on as its sentence and leaves no task", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify("There's nothing on the timeline to export."), { status: 400 })));
    await expect(run_export_job(REQUEST)).rejects.toBe("There's nothing on the timeline to export.");
    expect(get_tasks()).toEqual([]);
  });
});
