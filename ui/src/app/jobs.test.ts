import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deliver_event_for_tests as send } from "./bridge";
import { run_job, type LongJob } from "./jobs";
import { get_tasks } from "./stores/tasks";

/** A starting command that answers when the test says so. */
function deferred_start() {
  let answer: (id: string) => void = () => {};
  let fail: (sentence: string) => void = () => {};
  const start = vi.fn(() => new Promise<string>((resolve, reject) => ((answer = resolve), (fail = reject))));
  return { start, answer: (id: string) => answer(id), fail: (s: string) => fail(s) };
}

export function export_job(start: () => Promise<string>, seen: string[], cancel?: (id: string) => unknown): LongJob {
  return {
    label: "Exporting",
    on: {
      "export://progress": (p) => seen.push(`progress ${p.percent}`),
      "export://done": (p) => seen.push(`done ${p.outputPath}`),
      "export://error": (p) => seen.push(`error ${p.message}`),
    },
    ends: ["export://done", "export://error"],
    start,
    cancel,
  };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("run_job", () => {
  beforeEach(() => {
    window.__KAVRA_SHELL__ = { kind: "desktop", label: "main" };
  });
  afterEach(() => {
    for (const task of get_tasks()) task.cancel?.();
    delete window.__KAVRA_SHELL__;
  });

  it("keeps events until the id is known, replays them in order, and acts only on its own job", async () => {
    const seen: string[] = [];
    const { start, answer } = deferred_start();
    const running = run_job(export_job(start, seen));
    await vi.waitFor(() => expect(start).toHaveBeenCalled());
    expect(get_tasks().map((t) => t.label)).toEqual(["Exporting"]);

    send("export://progress", { jobId: "exp-2", percent: 10 });
    send("export://progress", { jobId: "exp-1", percent: 20, stage: "Encoding" });
    // the job's last event comes before its id
    send("export://done", { jobId: "exp-1", outputPath: "/out.mp4" });
    send("export://done", { jobId: "exp-2", outputPath: "/other.mp4" });
    expect(seen).toEqual([]);

    answer("exp-1");
    const job = await running;
    expect(job.jobId).toBe("exp-1");
    expect(seen).toEqual(["progress 20", "done /out.mp4"]);
    await expect(job.ended).resolves.toEqual({ topic: "export://done", payload: { jobId: "exp-1", outputPath: "/out.mp4" } });
    expect(get_tasks()).toEqual([]);

    // every listener is gone
    send("export://progress", { jobId: "exp-1", percent: 30 });
    send("export://error", { jobId: "exp-1", message: "late" });
    expect(seen).toEqual(["progress 20", "done /out.mp4"]);
  });

  it("shows progress in the task list and ends with the error event", async () => {
    const seen: string[] = [];
    const job = await run_job(export_job(async () => "exp-7", seen));
    send("export://progress", { jobId: "exp-7", percent: 40, stage: "Encoding", etaSec: 12 });
    expect(get_tasks()[0]).toMatchObject({ percent: 40, step: "Encoding", etaSec: 12 });
    send("export://error", { jobId: "exp-7", message: "Export cancelled.", cancelled: true });
    expect((await job.ended).topic).toBe("export://error");
    expect(seen).toEqual(["progress 40", "error Export cancelled."]);
    expect(get_tasks()).toEqual([]);
  });

  it("passes a failed start on and leaves no task and no listener behind", async () => {
    const seen: string[] = [];
    const { start, fail } = deferred_start();
    const running = run_job(export_job(start, seen));
    await vi.waitFor(() => expect(start).toHaveBeenCalled());
    send("export://progress", { jobId: "exp-3", percent: 1 });
    fail("Add a clip to your timeline before exporting.");
    await expect(running).rejects.toBe("Add a clip to your timeline before exporting.");
    expect(get_tasks()).toEqual([]);
    send("export://done", { jobId: "exp-3", outputPath: "/x.mp4" });
    expect(seen).toEqual([]);
  });

  it("cancels only once the id is known", async () => {
    const cancel = vi.fn(async () => null);
    const { start, answer } = deferred_start();
    const running = run_job(export_job(start, [], cancel));
    await vi.waitFor(() => expect(start).toHaveBeenCalled());
    get_tasks()[0].cancel?.();
    await flush();
    expect(cancel).not.toHaveBeenCalled();
    answer("exp-4");
    await running;
    get_tasks()[0].cancel?.();
    await flush();
    expect(cancel).toHaveBeenCalledWith("exp-4");
    send("export://error", { jobId: "exp-4", message: "Export cancelled." });
  });
});
