import { afterEach, describe, expect, it, vi } from "vitest";
import { NO_DRAWING, paint_graphic_job, render_graphic_frames, set_graphic_painter } from "./jobs";
import type { ExportRequest } from "./request";

const request = (jobs: ExportRequest["graphicJobs"]) =>
  ({ aspect: "9:16", quality: "draft", fps: 30, outputPath: "/o.mp4", graphicJobs: jobs }) as ExportRequest;

/** graphics_dir answers a folder; each frame upload takes a moment; the most in flight at once is kept. */
function fake_uploads() {
  const names: string[] = [];
  let in_flight = 0;
  let most = 0;
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      const route = decodeURIComponent(String(url).split("/ipc/")[1]);
      if (route === "graphics_dir") return new Response(JSON.stringify("/tmp/gfx"), { status: 200 });
      const headers = init.headers as Record<string, string>;
      names.push(`${headers["x-job"].startsWith("j")} ${headers["x-name"]}`);
      in_flight++;
      most = Math.max(most, in_flight);
      await new Promise((r) => setTimeout(r, 2));
      in_flight--;
      return new Response("null", { status: 200 });
    }),
  );
  return { names, most: () => most };
}

describe("render_graphic_frames", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
    set_graphic_painter(paint_graphic_job);
  });

  it("leaves a request without graphics alone", async () => {
    const fetch = vi.fn();
    vi.stubGlobal("fetch", fetch);
    const r = request([]);
    expect(await render_graphic_frames(r)).toBe(r);
    expect(fetch).not.toHaveBeenCalled();
  });

  it("fails in one sentence without a drawing surface", async () => {
    fake_uploads();
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
    await expect(render_graphic_frames(request([{ ref: {}, start: 0, end: 1 }]))).rejects.toBe(NO_DRAWING);
  });

  it("draws every frame at the draft size, keeps six uploads in flight at most, and names the overlays", async () => {
    const uploads = fake_uploads();
    const sizes = new Set<string>();
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue({ clearRect() {} } as unknown as CanvasRenderingContext2D);
    vi.spyOn(HTMLCanvasElement.prototype, "toBlob").mockImplementation((done) => done({ arrayBuffer: async () => new Uint8Array([137, 80]).buffer } as Blob));
    set_graphic_painter((_ctx, _job, frame) => sizes.add(`${frame.width}x${frame.height}`));
    const percents: number[] = [];
    const out = await render_graphic_frames(
      request([
        { ref: { id: "a" }, start: 1, end: 3, layer: "top" },
        { ref: { id: "b" }, start: 0, end: 0.01 },
      ]),
      (p) => percents.push(p),
    );
    expect(uploads.names).toHaveLength(61);
    expect(uploads.names[0]).toBe("true g0_00000.png");
    expect(uploads.names[59]).toBe("true g0_00059.png");
    expect(uploads.names[60]).toBe("true g1_00000.png");
    expect(uploads.most()).toBe(6);
    expect([...sizes]).toEqual(["720x1280"]);
    expect(percents[percents.length - 1]).toBe(100);
    expect(out.graphicJobs).toBeUndefined();
    expect(out.graphics).toEqual([
      { pattern: "/tmp/gfx/g0_%05d.png", start: 1, frames: 60, fps: 30, layer: "top" },
      { pattern: "/tmp/gfx/g1_%05d.png", start: 0, frames: 1, fps: 30 },
    ]);
  });
});
