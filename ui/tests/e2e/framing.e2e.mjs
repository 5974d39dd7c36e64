// Framing a project on its speakers in Chromium against the real back end,
// with the real face and voice finders in the data folder: the first run
// finds the speakers as a job, a later page finds them in the cache.
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { homedir, tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ffmpeg } from "./ffmpeg.mjs";
import { page_bundle } from "./page_commands.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../../..");
const shared = process.env.KAVRA_SHARED_DIR || path.resolve(root, "../shared");
const deps = process.env.KAVRA_DEPS || path.join(homedir(), ".cache", "kavra-rozovav-deps");
const APP = "com.razozadud.kavra.rozovav";

const photo = path.join(shared, "fixtures", "astronaut.png");
const yunet = path.join(shared, "models", "face_detection_yunet_2023mar.onnx");
const silero = path.join(deps, "models", "silero_vad.onnx");
const speech = path.join(deps, "samples", "jfk.wav");

// 12 s at 1280 × 720: two copies of the photo; the left one talks for the
// first five seconds, the right one from 6 to 11 s, each with a blinking mouth.
function two_speaker_clip(folder) {
  const mouth = (left, from, to) =>
    `drawbox=x=${left + Math.floor((222 * 600) / 512) - 45}:y=${60 + Math.floor((143 * 600) / 512) - 14}:w=90:h=28:` +
    `color=black:t=fill:enable='between(t,${from},${to})*lt(mod(t,0.5),0.25)'`;
  const graph =
    "color=c=0x303030:s=1280x720:r=24:d=12[bg];[0:v]scale=600:600,split[a][b];" +
    `[bg][a]overlay=20:60[l];[l][b]overlay=660:60:shortest=1,${mouth(20, 0, 5)},${mouth(660, 6, 11)},format=yuv420p[v];` +
    "[1:a]atrim=0:5,asplit[x][y];[y]adelay=6000|6000[z];[x][z]amix=inputs=2:duration=longest:normalize=0,apad=whole_dur=12[s]";
  const file = path.join(folder, "two-speakers.mp4");
  ffmpeg([
    "-loop", "1", "-framerate", "24", "-i", photo, "-i", speech, "-filter_complex", graph,
    "-map", "[v]", "-map", "[s]", "-t", "12", "-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", file,
  ]);
  return file;
}

function frame_in_page(page, clip) {
  return page.evaluate(async (path) => {
    const project = {
      id: "p1",
      aspect: "9:16",
      captionStyle: "clean",
      createdAt: 0,
      updatedAt: 0,
      tracks: [
        {
          kind: "video",
          label: "Video",
          clips: [
            {
              id: "c1",
              label: "Talk",
              start: 0,
              end: 12,
              inPoint: 0,
              source: { path, durationSec: 12, hasVideo: true, hasAudio: true, width: 1280, height: 720 },
            },
          ],
        },
      ],
    };
    const framed = await window.kavraSpeakers.frame_project(project, { view: "talking" });
    const clip = framed.tracks[0].clips[0];
    return { cropPath: clip.cropPath, view: window.kavraSpeakers.clip_view(clip) };
  }, clip);
}

export const tests = [
  {
    name: "Who's talking puts an active-speaker crop path on the clip, and a later page reuses the analysis",
    async run({ page, url, server }) {
      for (const file of [photo, yunet, silero, speech])
        if (!existsSync(file)) {
          console.log(`     skipped: ${file} is missing`);
          return;
        }
      const models = path.join(server.home, "data", APP, "models", "reframe");
      mkdirSync(models, { recursive: true });
      copyFileSync(yunet, path.join(models, "face_detection_yunet_2023mar.onnx"));
      copyFileSync(silero, path.join(models, "silero_vad_v5.1.2.onnx"));
      const folder = mkdtempSync(path.join(tmpdir(), "kavra-e2e-framing-"));
      try {
        const clip = two_speaker_clip(folder);
        const script = await page_bundle(path.join(root, "ui", "src", "speakers", "index.ts"), "kavraSpeakers");
        const called = [];
        page.on("request", (request) => {
          const match = new URL(request.url()).pathname.match(/^\/ipc\/(.+)$/);
          if (match) called.push(decodeURIComponent(match[1]));
        });

        await page.goto(url);
        await page.addScriptTag({ content: script });
        const first = await frame_in_page(page, clip);
        assert.equal(first.view, "talking");
        assert.equal(first.cropPath.mode, "active_speaker");
        assert.equal(first.cropPath.aspect, "9:16");
        assert.equal(first.cropPath.layout, "single");
        assert.ok(first.cropPath.keyframes.length >= 2, JSON.stringify(first.cropPath));
        assert.deepEqual(first.cropPath.camera, { smoothness: 0.2, switchSpeed: 0.4, locked: false });
        for (const key of first.cropPath.keyframes) {
          const [r] = key.rects;
          assert.ok(Math.abs(r.w - 0.31640625) < 1e-9 && r.x >= 0 && r.x + r.w <= 1 + 1e-9, JSON.stringify(key));
        }
        assert.ok(called.includes("analyze_reframe"), called.join(", "));

        // A fresh page holds no analysis: the stored one answers, no new job starts.
        called.length = 0;
        await page.reload();
        await page.addScriptTag({ content: script });
        const second = await frame_in_page(page, clip);
        assert.deepEqual(second.cropPath, first.cropPath);
        assert.ok(called.includes("reframe_cached") && called.includes("plan_crop"), called.join(", "));
        assert.ok(!called.includes("analyze_reframe"), called.join(", "));
      } finally {
        rmSync(folder, { recursive: true, force: true });
      }
    },
  },
];
