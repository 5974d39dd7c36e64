// Running an export: graphics drawn into numbered PNG frames and handed to the
// back end, then `start_export`, its events followed and shown in the task
// list. Every handler filters by job id: other exports share the topics.

import { useEffect, useState } from "react";
import { asset_url, invoke_command, listen_event, type Unlisten } from "../app/bridge";
import { run_job, type RunningJob } from "../app/jobs";
import { error_text } from "../app/errors";
import { draw_graphic, type GraphicRef } from "../graphics/catalogue";
import { export_frame_size, type ExportRequest, type GraphicJob, type GraphicOverlay } from "./request";

export interface ExportProgress {
  jobId: string;
  percent: number;
  stage?: string;
  etaSec?: number | null;
}
export interface ExportDone {
  jobId: string;
  outputPath: string;
  copied: boolean;
}
export interface ExportError {
  jobId: string;
  message: string;
  cancelled: boolean;
}

export const EXPORT_STAGE_LABELS: Record<string, string> = {
  preparing: "Getting your clips ready",
  encoding: "Making the video",
  copying: "Copying without re-encoding",
  checking: "Checking the finished file",
  retrying: "Trying another way to make the video",
  finishing: "Saving the file",
};

export const NO_DRAWING = "Couldn't draw the graphics on this computer.";
/** Uploads of graphics frames allowed in flight at once. */
export const MAX_FRAME_UPLOADS = 6;

export interface ExportHandlers {
  progress?: (payload: ExportProgress) => void;
  done?: (payload: ExportDone) => void;
  error?: (payload: ExportError) => void;
}

/** Subscribes the three export topics; the answer removes all three. */
export async function listen_export_events(handlers: ExportHandlers): Promise<() => void> {
  const subscriptions = await Promise.allSettled([
    listen_event<ExportProgress>("export://progress", (e) => handlers.progress?.(e.payload)),
    listen_event<ExportDone>("export://done", (e) => handlers.done?.(e.payload)),
    listen_event<ExportError>("export://error", (e) => handlers.error?.(e.payload)),
  ]);
  const live = subscriptions.flatMap((s) => (s.status === "fulfilled" ? [s.value as Unlisten] : []));
  const remove = () => {
    for (const unlisten of live) unlisten().catch(() => {});
  };
  const failed = subscriptions.find((s) => s.status === "rejected");
  if (failed) {
    remove();
    throw (failed as PromiseRejectedResult).reason;
  }
  return remove;
}

export function cancel_export_job(jobId: string): Promise<unknown> {
  return invoke_command("cancel_export", { jobId });
}

// ---- graphics frames -----------------------------------------------------------------------

/** Draws one frame of a graphic into a canvas of the export's size. */
export type GraphicPainter = (
  ctx: CanvasRenderingContext2D,
  job: GraphicJob,
  frame: { time: number; duration: number; width: number; height: number; aspect: string; logo: CanvasImageSource | null },
) => void;

/** The motion-graphics catalogue's drawing of a job's frame, as the preview draws it. */
export const paint_graphic_job: GraphicPainter = (ctx, job, frame) => {
  draw_graphic(ctx, frame.width, frame.height, frame.aspect, job.ref as GraphicRef, frame.time, frame.duration, frame.logo);
};

let painter: GraphicPainter = paint_graphic_job;
export function set_graphic_painter(next: GraphicPainter): void {
  painter = next;
}

const images = new Map<string, Promise<HTMLImageElement | null>>();

/** A picture by URL, loaded once; none when it fails to load. */
export function load_image(url: string): Promise<HTMLImageElement | null> {
  const known = images.get(url);
  if (known) return known;
  const load = new Promise<HTMLImageElement | null>((resolve) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => resolve(null);
    image.src = url;
  });
  images.set(url, load);
  return load;
}

/** The decoded picture of a local file once loaded; none before, on failure, and for no path. */
export function use_image(path: string | null | undefined): HTMLImageElement | null {
  const [loaded, setLoaded] = useState<{ path: string; image: HTMLImageElement | null } | null>(null);
  useEffect(() => {
    if (!path) return;
    let live = true;
    void load_image(asset_url(path)).then((image) => live && setLoaded({ path, image }));
    return () => {
      live = false;
    };
  }, [path]);
  return path && loaded?.path === path ? loaded.image : null;
}

let fonts_loaded: Promise<void> | null = null;
const PAINTER_FACES = [
  "600 40px sans-serif", "700 40px sans-serif", "800 40px sans-serif", "500 40px serif", "400 40px display", "700 40px hand",
];
function load_painter_fonts(): Promise<void> {
  if (!fonts_loaded) {
    const fonts = typeof document !== "undefined" ? document.fonts : undefined;
    fonts_loaded = fonts
      ? Promise.allSettled(PAINTER_FACES.map((face) => fonts.load(face, "Aa1@"))).then(() => undefined)
      : Promise.resolve();
  }
  return fonts_loaded;
}

export function frame_name(job: number, frame: number): string {
  return `g${job}_${String(frame).padStart(5, "0")}.png`;
}

export function frame_count(job: { start: number; end: number }, fps: number): number {
  return Math.max(1, Math.round((job.end - job.start) * fps));
}

function make_canvas(width: number, height: number): { canvas: HTMLCanvasElement | OffscreenCanvas; ctx: CanvasRenderingContext2D | null } {
  if (typeof OffscreenCanvas !== "undefined") {
    const canvas = new OffscreenCanvas(width, height);
    return { canvas, ctx: canvas.getContext("2d") as unknown as CanvasRenderingContext2D | null };
  }
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  return { canvas, ctx: canvas.getContext("2d") };
}

async function png_bytes(canvas: HTMLCanvasElement | OffscreenCanvas): Promise<Uint8Array> {
  const blob =
    "convertToBlob" in canvas
      ? await canvas.convertToBlob({ type: "image/png" })
      : await new Promise<Blob>((resolve, reject) =>
          (canvas as HTMLCanvasElement).toBlob((b) => (b ? resolve(b) : reject(new Error(NO_DRAWING))), "image/png"),
        );
  return new Uint8Array(await blob.arrayBuffer());
}

/** Draws every graphic job into frames, uploads them and answers the request with `graphics` set. */
export async function render_graphic_frames(request: ExportRequest, onPercent?: (percent: number) => void): Promise<ExportRequest> {
  const jobs = request.graphicJobs;
  if (!jobs || jobs.length === 0) return request;
  const [width, height] = export_frame_size(request);
  const fps = request.fps;
  const job_id = `j${Date.now().toString(36)}`;
  const folder = await invoke_command<string>("graphics_dir", { job: job_id });
  await load_painter_fonts();
  const logo = typeof request.logo === "string" && request.logo ? await load_image(asset_url(request.logo)) : null;
  const { canvas, ctx } = make_canvas(width, height);
  if (!ctx) throw NO_DRAWING;

  const total = jobs.reduce((sum, job) => sum + frame_count(job, fps), 0);
  let finished = 0;
  let failure: unknown = null;
  const in_flight = new Set<Promise<void>>();
  for (let g = 0; g < jobs.length && failure === null; g++) {
    const job = jobs[g];
    const frames = frame_count(job, fps);
    for (let n = 0; n < frames && failure === null; n++) {
      while (in_flight.size >= MAX_FRAME_UPLOADS) await Promise.race(in_flight);
      if (failure !== null) break;
      ctx.clearRect(0, 0, width, height);
      painter(ctx, job, { time: n / fps, duration: job.end - job.start, width, height, aspect: request.aspect, logo });
      const bytes = await png_bytes(canvas);
      const upload: Promise<void> = invoke_command("graphics_frame", bytes, { headers: { "x-job": job_id, "x-name": frame_name(g, n) } })
        .then(
          () => {
            finished++;
            onPercent?.(Math.round((finished / total) * 100));
          },
          (error) => {
            failure ??= error;
          },
        )
        .finally(() => in_flight.delete(upload));
      in_flight.add(upload);
    }
  }
  await Promise.all(in_flight);
  if (failure !== null) throw failure;

  const graphics: GraphicOverlay[] = jobs.map((job, g) => {
    const overlay: GraphicOverlay = { pattern: `${folder}/g${g}_%05d.png`, start: job.start, frames: frame_count(job, fps), fps };
    if (job.layer !== undefined) overlay.layer = job.layer;
    return overlay;
  });
  const out: ExportRequest = { ...request, graphics };
  delete out.graphicJobs;
  return out;
}


// ---- the job -----------------------------------------------------------------------------

const running = new Set<string>();

/** How many exports of this page run besides the given one. */
export function exports_running_besides(jobId: string | null): number {
  return [...running].filter((id) => id !== jobId).length;
}

function file_name_of(path: string): string {
  const name = path.split(/[\\/]/).pop() ?? "";
  return name || "your video";
}

/**
 * Starts an export, shown in the task list as "Exporting <file name>", and
 * answers once `start_export` gave its id. The handlers get only this job's
 * events, also those that came before the id did (a bad output folder fails at
 * once); `ended` settles with the done or error event. Failures before the
 * start (graphics, the request reader) reject with their sentence.
 */
export async function run_export_job(
  request: ExportRequest,
  handlers: ExportHandlers = {},
  onGraphicsPercent?: (percent: number) => void,
): Promise<RunningJob> {
  return run_job({
    label: `Exporting ${file_name_of(request.outputPath)}`,
    on: {
      "export://progress": (p: ExportProgress, task) => {
        if (p.stage && EXPORT_STAGE_LABELS[p.stage]) task.update({ step: EXPORT_STAGE_LABELS[p.stage], etaSec: p.etaSec });
        handlers.progress?.(p);
      },
      "export://done": (p: ExportDone) => {
        running.delete(p.jobId);
        handlers.done?.(p);
      },
      "export://error": (p: ExportError) => {
        running.delete(p.jobId);
        handlers.error?.(p);
      },
    },
    ends: ["export://done", "export://error"],
    start: async () => {
      let ready = request;
      if (request.graphicJobs && request.graphicJobs.length > 0) ready = await render_graphic_frames(request, onGraphicsPercent);
      const id = await invoke_command<string>("start_export", { request: ready });
      running.add(id);
      return id;
    },
    cancel: (jobId) => cancel_export_job(jobId),
  }).catch((error) => {
    throw typeof error === "string" ? error : error_text(error);
  });
}

/** Starts an export in the background; answers its job id. */
export async function start_export_job(request: ExportRequest, onGraphicsPercent?: (percent: number) => void): Promise<string> {
  return (await run_export_job(request, {}, onGraphicsPercent)).jobId;
}
