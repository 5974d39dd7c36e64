// Renders preview scenes with FFmpeg: one child process per scene writes its
// still (WebP) and, for moving scenes, a 2 s loop (VP9 WebM). Output is
// byte-for-byte repeatable (fixed seeds, one encoder thread, bit-exact
// muxing), and a scene whose hash is unchanged since the last run is not
// rendered again. Only the preview build (scripts/make-template-previews)
// and its test use this module; the page never does.

import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync } from "node:fs";
import { copyFile, mkdir, mkdtemp, readFile, rename, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import type { Scene } from "./scenes";

export const LOOP_SECONDS = 2;
const FPS = 15;
const POSTER_FRAME = 18; // 1.2 s in, once the text has faded in
const SETTINGS = "v2 vp9 crf42 good cpu4 t1 | webp q72 m4";
const MANIFEST = ".hashes.json";

export interface RenderJob {
  scene: Scene;
  /** What the cache compares: anything that changes the picture. */
  hash: string;
}

export interface RenderResult {
  rendered: string[];
  cached: string[];
}

export function job_of(scene: Scene, record?: unknown): RenderJob {
  const hash = createHash("sha256").update(JSON.stringify({ SETTINGS, scene, record })).digest("hex");
  return { scene, hash };
}

const hex = (c: string) => `0x${c.replace("#", "")}`;
const n3 = (x: number) => Math.round(x * 1000) / 1000;

/** Word-wraps a line so it fits the frame at its size, shrinking it when three lines aren't enough. */
export function fit_lines(words: string, width: number, font_px: number): { lines: string[]; size: number } {
  let size = font_px;
  for (;;) {
    const per_line = Math.max(4, Math.floor((width * 0.86) / (size * 0.56)));
    const lines: string[] = [];
    for (const word of words.split(" ")) {
      const last = lines[lines.length - 1];
      if (last !== undefined && (last + " " + word).length <= per_line) lines[lines.length - 1] = `${last} ${word}`;
      else lines.push(word);
    }
    if ((lines.length <= 3 && lines.every((l) => l.length <= per_line)) || size <= 12) return { lines, size: Math.round(size) };
    size *= 0.88;
  }
}

const LETTERBOX: Record<string, number> = { "2.39": 0.1, "2.00": 0.08, "1.85": 0.06 };
const TINT: Record<string, string> = {
  warm: "colorbalance=rm=0.08:gm=0.02:bm=-0.08",
  cool: "colorbalance=rm=-0.06:bm=0.1",
  film: "eq=contrast=1.08:saturation=0.85",
};

/** The filter graph of a scene; text lines are read from line0.txt… in the working folder. */
export function scene_graph(scene: Scene, lines: string[], text_px: number): string {
  const { width: w, height: h } = scene;
  const seconds = scene.loop ? LOOP_SECONDS : 1 / FPS;
  const f: string[] = [
    `gradients=s=${w}x${h}:c0=${hex(scene.colors[0])}:c1=${hex(scene.colors[1])}:x0=0:y0=0:x1=${w}:y1=${h}:n=2:speed=0.02:r=${FPS}:d=${n3(seconds)}:seed=7`,
  ];
  for (const b of scene.boxes) {
    const enable = b.from !== undefined && b.to !== undefined ? `:enable='between(t,${n3(b.from * LOOP_SECONDS)},${n3(b.to * LOOP_SECONDS)})'` : "";
    const box = [Math.round(b.x * w), Math.round(b.y * h), Math.max(1, Math.round(b.w * w)), Math.max(1, Math.round(b.h * h))];
    f.push(`drawbox=x=${box[0]}:y=${box[1]}:w=${box[2]}:h=${box[3]}:color=${hex(b.color)}@${n3(b.opacity ?? 1)}:t=fill${enable}`);
  }
  const p = scene.picture ?? {};
  if (p.tint) f.push(TINT[p.tint]);
  if (scene.text && lines.length) {
    const gap = Math.round(text_px * 0.25);
    const block = lines.length * text_px + (lines.length - 1) * gap;
    const top = Math.round(Math.min(h * 0.95 - block, Math.max(h * 0.05, scene.text.y * h - block / 2)));
    const centre = Math.round((scene.text.x ?? 0.5) * w);
    // A soft dark band behind the words keeps them readable on light accents.
    if (!scene.text.x) f.push(`drawbox=x=0:y=${Math.max(0, top - gap * 2)}:w=${w}:h=${block + gap * 4}:color=0x000000@0.3:t=fill`);
    lines.forEach((_, i) => {
      const y = top + i * (text_px + gap);
      f.push(`drawtext=fontfile=font.ttf:textfile=line${i}.txt:expansion=none:fontsize=${text_px}:fontcolor=${hex(scene.text!.color)}:shadowcolor=0x000000@0.5:shadowx=1:shadowy=1:x=${centre}-text_w/2:y=${y}:alpha='min(1,t/0.4)'`);
    });
  }
  if (p.grain) f.push(`noise=alls=${Math.round(p.grain * 60)}:allf=t:all_seed=7`);
  if (p.vignette) f.push(`vignette=angle=${n3(0.3 + p.vignette)}`);
  if (p.letterbox) {
    const bar = Math.round(h * (LETTERBOX[p.letterbox] ?? 0.08));
    f.push(`drawbox=x=0:y=0:w=${w}:h=${bar}:color=black:t=fill`, `drawbox=x=0:y=${h - bar}:w=${w}:h=${bar}:color=black:t=fill`);
  }
  f.push("format=yuv420p");
  return f.join(",");
}

export function ffmpeg_args(scene: Scene, graph: string): string[] {
  const common = ["-fflags", "+bitexact", "-flags:v", "+bitexact", "-map_metadata", "-1"];
  const webp = ["-frames:v", "1", "-c:v", "libwebp", "-quality", "72", "-compression_level", "4", ...common, "-f", "webp", "still.webp"];
  const head = ["-hide_banner", "-loglevel", "error", "-nostdin", "-y"];
  if (!scene.loop) return [...head, "-filter_complex", `${graph}[still]`, "-map", "[still]", ...webp];
  return [
    ...head,
    "-filter_complex",
    `${graph},split=2[loop][p0];[p0]trim=start_frame=${POSTER_FRAME}:end_frame=${POSTER_FRAME + 1},setpts=PTS-STARTPTS[still]`,
    "-map", "[loop]", "-c:v", "libvpx-vp9", "-b:v", "0", "-crf", "42", "-deadline", "good", "-cpu-used", "4",
    "-threads", "1", "-row-mt", "0", "-g", String(FPS * LOOP_SECONDS), "-pix_fmt", "yuv420p", "-an", ...common, "-f", "webm", "loop.webm",
    "-map", "[still]", ...webp,
  ];
}

function run_ffmpeg(args: string[], cwd: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const child = spawn(process.env.KAVRA_FFMPEG ?? "ffmpeg", args, { cwd, stdio: ["ignore", "ignore", "pipe"] });
    let err = "";
    child.stderr.on("data", (d) => (err = (err + d).slice(-2000)));
    const timer = setTimeout(() => child.kill("SIGKILL"), 120_000);
    child.on("error", (e) => {
      clearTimeout(timer);
      reject(new Error(`FFmpeg could not start: ${e.message}`));
    });
    child.on("close", (code) => {
      clearTimeout(timer);
      if (code === 0) resolve();
      else reject(new Error(`FFmpeg could not render a preview: ${err.trim() || `exit ${code}`}`));
    });
  });
}

async function render_one(job: RenderJob, out: string, fonts: string): Promise<void> {
  const work = await mkdtemp(path.join(out, ".work-"));
  try {
    const s = job.scene;
    let lines: string[] = [];
    let px = 0;
    if (s.text) {
      const fitted = fit_lines(s.text.words, s.width, s.text.size * s.height);
      lines = fitted.lines;
      px = fitted.size;
      const face = [s.text.font, "Manrope-ExtraBold.ttf"].map((f) => path.join(fonts, f)).find((f) => existsSync(f));
      if (!face) throw new Error(`The shipped fonts aren't in ${fonts}; run scripts/setup first.`);
      await copyFile(face, path.join(work, "font.ttf"));
      await Promise.all(lines.map((l, i) => writeFile(path.join(work, `line${i}.txt`), l)));
    }
    await run_ffmpeg(ffmpeg_args(s, scene_graph(s, lines, px)), work);
    // Each output lands under its final name in one step, so a stopped run leaves no half file.
    const moves: [string, string][] = [["still.webp", s.still]];
    if (s.loop) moves.push(["loop.webm", s.loop]);
    for (const [from, to] of moves) {
      const target = path.join(out, asset_file(to));
      await mkdir(path.dirname(target), { recursive: true });
      await rename(path.join(work, from), target);
    }
  } finally {
    await rm(work, { recursive: true, force: true });
  }
}

/** Where an asset path is kept in the output folder: the preview folder's own files at its top. */
export function asset_file(asset: string): string {
  return asset.replace(/^template-previews\//, "");
}

export function outputs_of(job: RenderJob): string[] {
  return [job.scene.still, ...(job.scene.loop ? [job.scene.loop] : [])].map(asset_file);
}

async function read_manifest(out: string): Promise<Record<string, string>> {
  try {
    const parsed = JSON.parse(await readFile(path.join(out, MANIFEST), "utf8"));
    return parsed && typeof parsed === "object" ? parsed : {};
  } catch {
    return {};
  }
}

/** Renders every job whose outputs are missing or whose hash changed, `parallel` at a time. */
export async function render_all(jobs: RenderJob[], out: string, fonts: string, parallel = 3): Promise<RenderResult> {
  await mkdir(out, { recursive: true });
  const before = await read_manifest(out);
  const after: Record<string, string> = {};
  const result: RenderResult = { rendered: [], cached: [] };
  const todo: RenderJob[] = [];
  for (const job of jobs) {
    const key = job.scene.still;
    if (before[key] === job.hash && outputs_of(job).every((f) => existsSync(path.join(out, f)))) {
      after[key] = job.hash;
      result.cached.push(key);
    } else todo.push(job);
  }
  let next = 0;
  let failure: unknown;
  const worker = async () => {
    while (next < todo.length && !failure) {
      const job = todo[next++];
      try {
        await render_one(job, out, fonts);
        after[job.scene.still] = job.hash;
        result.rendered.push(job.scene.still);
      } catch (e) {
        failure = e;
      }
    }
  };
  await Promise.all(Array.from({ length: Math.max(1, parallel) }, worker));
  const sorted = Object.fromEntries(Object.entries(after).sort(([a], [b]) => a.localeCompare(b)));
  const temp = path.join(out, `${MANIFEST}.${process.pid}`);
  await writeFile(temp, JSON.stringify(sorted, null, 1));
  await rename(temp, path.join(out, MANIFEST));
  if (failure) throw failure;
  return result;
}
