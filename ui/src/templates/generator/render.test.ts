// @vitest-environment node
// The preview build on a few real scenes: FFmpeg renders them, the outputs
// probe right, a second run renders nothing and changes no byte, and a
// changed record renders only its own previews.

import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { homedir, tmpdir } from "node:os";
import path from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { find_template } from "../catalogue";
import { job_of, outputs_of, render_all, type RenderJob } from "./render";
import { look_scenes, sample_scenes, template_scene } from "./scenes";
import { all_jobs } from "./jobs";
import { preview_listing } from "../previews";

const FONTS = [process.env.KAVRA_FONTS_DIR, path.resolve(__dirname, "../../../../build/fonts"), path.join(process.env.KAVRA_DEPS ?? path.join(homedir(), ".cache/kavra-rozovav-deps"), "fonts")]
  .filter((d): d is string => !!d)
  .find((d) => existsSync(path.join(d, "Manrope-ExtraBold.ttf")));

const dirs: string[] = [];
const fresh = () => {
  const d = mkdtempSync(path.join(tmpdir(), "kavra-previews-"));
  dirs.push(d);
  return d;
};
afterAll(() => dirs.forEach((d) => rmSync(d, { recursive: true, force: true })));

function probe(file: string): { width: number; height: number; codec: string; duration?: number; frames?: number } {
  const r = spawnSync("ffprobe", ["-v", "error", "-count_frames", "-show_entries", "stream=width,height,codec_name,nb_read_frames:format=duration", "-of", "json", file], { encoding: "utf8" });
  const j = JSON.parse(r.stdout);
  const s = j.streams[0];
  return { width: s.width, height: s.height, codec: s.codec_name, duration: Number(j.format?.duration) || undefined, frames: Number(s.nb_read_frames) || undefined };
}

describe("the preview build's plan", () => {
  it("writes exactly the files the page looks for", () => {
    const planned = all_jobs().flatMap((j) => [j.scene.still, ...(j.scene.loop ? [j.scene.loop] : [])]);
    expect(planned.sort()).toEqual(preview_listing().sort());
  });
});

describe.skipIf(!FONTS)("rendering previews with FFmpeg", () => {
  const reel = find_template("ci-scope-opening")!; // letterbox, grain, a Latin title
  const square = find_template("pc-waveform-card")!;
  const jobs: RenderJob[] = [job_of(template_scene(reel), reel), job_of(template_scene(square), square), job_of(sample_scenes()[0]), job_of(look_scenes()[10])];
  const a = fresh();
  const files = jobs.flatMap(outputs_of);

  it("renders posters, loops and stills that probe with their size and length", async () => {
    const result = await render_all(jobs, a, FONTS!, 2);
    expect(result.rendered).toHaveLength(4);
    const want: Record<string, [number, number]> = { "ci-scope-opening": [270, 480], "pc-waveform-card": [360, 360], "samples/cafe-pour": [270, 480], "rozovav/cinematic": [270, 480] };
    for (const file of files) {
      const p = probe(path.join(a, file));
      const [w, h] = want[file.replace(/\.(webp|webm)$/, "")];
      expect([p.width, p.height], file).toEqual([w, h]);
      if (file.endsWith(".webm")) {
        expect(p.codec).toBe("vp9");
        expect(p.frames).toBe(30);
        expect(p.duration).toBeCloseTo(2, 1);
      } else expect(p.codec).toBe("webp");
    }
  }, 120_000);

  it("renders nothing on a second run, and another folder gets the same bytes", async () => {
    const again = await render_all(jobs, a, FONTS!, 2);
    expect([again.rendered, again.cached.length]).toEqual([[], 4]);
    const b = fresh();
    await render_all(jobs, b, FONTS!, 2);
    for (const file of files) expect(readFileSync(path.join(b, file)).equals(readFileSync(path.join(a, file))), file).toBe(true);
  }, 120_000);

  it("renders only the previews of a changed record", async () => {
    const before = readFileSync(path.join(a, "ci-scope-opening.webp"));
    const changed = { ...reel, accents: ["#FF0000", "#00FF00"] as [string, string] };
    const result = await render_all([job_of(template_scene(changed), changed), ...jobs.slice(1)], a, FONTS!, 2);
    expect([result.rendered, result.cached.length]).toEqual([["template-previews/ci-scope-opening.webp"], 3]);
    expect(readFileSync(path.join(a, "ci-scope-opening.webp")).equals(before)).toBe(false);
  }, 120_000);
});
