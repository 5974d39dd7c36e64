// Serve mode's event stream when it can't be opened (its own file: the bridge
// opens one stream per page, and the other tests stand in for the desktop shell).
import { afterEach, describe, expect, it, vi } from "vitest";
import { listen_event, STREAM_FAILED } from "./bridge";
import { run_job } from "./jobs";
import { get_tasks } from "./stores/tasks";

/** An EventSource whose connection fails, or opens when `opens` is set. */
function stream_that(opens: boolean) {
  const made: unknown[] = [];
  class Stream {
    onopen: (() => void) | null = null;
    onerror: (() => void) | null = null;
    onmessage: ((m: { data: string }) => void) | null = null;
    closed = false;
    constructor(url: string) {
      made.push(url);
      setTimeout(() => (opens ? this.onopen?.() : this.onerror?.()));
    }
    close() {
      this.closed = true;
    }
  }
  return { Stream, made };
}

describe("listen_event when the stream can't open", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("rejects with a clear error, starts no job, and a later listen tries again", async () => {
    const failing = stream_that(false);
    vi.stubGlobal("EventSource", failing.Stream);
    const handler = vi.fn();
    await expect(listen_event("export://done", handler)).rejects.toThrow(STREAM_FAILED);

    const start = vi.fn(async () => "exp-5");
    await expect(
      run_job({ label: "Exporting", on: {}, ends: ["export://done", "export://error"], start }),
    ).rejects.toThrow(STREAM_FAILED);
    expect(start).not.toHaveBeenCalled();
    expect(get_tasks()).toEqual([]);

    const opening = stream_that(true);
    vi.stubGlobal("EventSource", opening.Stream);
    const unlisten = await listen_event("export://done", handler);
    expect(opening.made).toHaveLength(1);
    await unlisten();
  });
});
