// Times "Follow the speaker" (framing every clip of a project with the
// "Who's talking" view) in the real page against serve mode, beside its
// reference in the same run: the 50 plan_crop round trips that framing makes,
// sent one after another from the same page. The analysis is made once and
// held, so both sides only plan. Goal: the front end adds at most 10 %.
//
// Run: bash bench/speakers/run.sh after a build (needs the shared face model,
// the voice finder and the speech sample of scripts/setup).

import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { homedir, tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { start_server } from "../../ui/tests/e2e/serve_backend.mjs";
import { command, page_bundle, until } from "../../ui/tests/e2e/page_commands.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
const { chromium } = createRequire(path.join(root, "ui", "package.json"))("playwright-core");
const deps = process.env.KAVRA_DEPS ?? path.join(homedir(), ".cache", "kavra-rozovav-deps");
const shared = process.env.KAVRA_SHARED_DIR || path.resolve(root, "../shared");
const APP = "com.razozadud.kavra.rozovav";
const CLIPS = 50;
const ROUNDS = 7;

const FACE = path.join(shared, "models", "face_detection_yunet_2023mar.onnx");
const VOICE = path.join(deps, "models", "silero_vad.onnx");
const PHOTO = path.join(shared, "fixtures", "astronaut.png");
const SPEECH = path.join(deps, "samples", "jfk.wav");
for (const f of [FACE, VOICE, PHOTO, SPEECH]) {
  if (!existsSync(f)) {
    console.log(`skipped: ${f} is missing`);
    process.exit(0);
  }
}

const scratch = mkdtempSync(path.join(tmpdir(), "kavra-bench-speakers-"));
const media = path.join(scratch, "two-speakers.mp4");
execFileSync("ffmpeg", ["-v", "error", "-y", "-loop", "1", "-framerate", "24", "-i", PHOTO, "-i", SPEECH, "-filter_complex",
  "color=c=0x303030:s=1280x720:r=24:d=24[bg];[0:v]scale=600:600,split[a][b];[bg][a]overlay=20:60[l];[l][b]overlay=660:60:shortest=1,format=yuv420p[v];" +
  "[1:a]asplit[x][y];[y]adelay=12000|12000[z];[x][z]amix=inputs=2:duration=longest:normalize=0,apad=whole_dur=24[s]",
  "-map", "[v]", "-map", "[s]", "-t", "24", "-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", media]);

const server = await start_server();
const packs = path.join(server.home, "data", APP, "models", "reframe");
mkdirSync(packs, { recursive: true });
copyFileSync(FACE, path.join(packs, "face_detection_yunet_2023mar.onnx"));
copyFileSync(VOICE, path.join(packs, "silero_vad_v5.1.2.onnx"));

const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--disable-gpu"] });
try {
  const page = await browser.newPage();
  await page.goto(server.url);
  await page.addScriptTag({ content: await page_bundle(path.join(here, "entry.ts"), "speakerBench") });

  // One analysis of the whole clip, made by the back end and then read back.
  await command(page, "analyze_reframe", { path: media, inPoint: 0, outPoint: 24 });
  const analysis = await until(
    () => command(page, "reframe_cached", { path: media, inPoint: 0, outPoint: 24 }).catch(() => null),
    "the speaker analysis",
    300_000,
  );
  const source = await command(page, "probe_media", { path: media });

  const result = await page.evaluate(
    async ({ analysis, source, media, clips, rounds }) => {
      const bench = window.speakerBench;
      bench.store_analysis(analysis, media);
      const length = 20 / clips;
      const project = {
        id: "bench", name: "Bench", aspect: "9:16", captionStyle: "clean", createdAt: 1, updatedAt: 1,
        tracks: [{ kind: "video", label: "Video", clips: Array.from({ length: clips }, (_, i) => ({ id: `v${i}`, label: `v${i}`, start: i * length, end: (i + 1) * length, inPoint: i * length, source })) }],
      };
      const options = { smoothness: 0.2, switchSpeed: 0.4, locked: false };
      const reference = async () => {
        for (let i = 0; i < clips; i++) await bench.invoke_command("plan_crop", { analysisId: analysis.analysisId, aspect: "9:16", mode: "active_speaker", options });
      };
      const framing = async () => {
        const out = await bench.frame_project(project, { view: "talking" });
        if (!out.tracks[0].clips.every((c) => c.cropPath?.mode === "active_speaker")) throw new Error("not every clip was framed");
      };
      const time = async (f) => {
        const t0 = performance.now();
        await f();
        return performance.now() - t0;
      };
      await reference();
      await framing();
      const ref = [];
      const fp = [];
      // Alternated, so both sides see the same state of the machine.
      for (let r = 0; r < rounds; r++) {
        ref.push(await time(reference));
        fp.push(await time(framing));
      }
      return { ref, fp };
    },
    { analysis, source, media, clips: CLIPS, rounds: ROUNDS },
  );
  const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
  const ref = median(result.ref);
  const fp = median(result.fp);
  const extra = ((fp - ref) / ref) * 100;
  console.log(`${CLIPS} plan_crop round trips (reference): ${ref.toFixed(1)} ms (median of ${ROUNDS})`);
  console.log(`Follow the speaker over ${CLIPS} clips:       ${fp.toFixed(1)} ms (median of ${ROUNDS})`);
  console.log(`front end adds ${extra.toFixed(1)} % (goal: at most 10 %) ${extra <= 10 ? "met" : "NOT met"}`);
} finally {
  await browser.close();
  await server.stop();
  rmSync(scratch, { recursive: true, force: true });
}
