// The readability check of 48 points on a 500-clip document, against the 48
// `text_contrast` round trips it makes, alone, in the same run and against the
// same back end (serve mode, started here): what the front end adds on top of
// asking the back end. Rounds alternate the two so a change of load falls on both.
//
// Run: cd ui && npm run bench:readability (after a build)

import { spawnSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { performance } from "node:perf_hooks";
import { clip, media, project } from "../../ui/src/project/fixture";
import type { ProjectDocument, TimelineClip } from "../../ui/src/project/types";
import { invoke_command } from "../../ui/src/app/bridge";
import "../../ui/src/captions/catalogue";
import { caption_look, check_readability, frame_aspect, picture_under, sample_text } from "../../ui/src/readability/check";
import { readability_samples } from "../../ui/src/readability/samples";
// @ts-expect-error: a plain script of the browser tests
import { start_server } from "../../ui/tests/e2e/serve_backend.mjs";

const ROUNDS = 6;

function test_video(folder: string): string {
  const file = path.join(folder, "talk.mp4");
  const run = spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=60", "-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt", "yuv420p", file]);
  if (run.status !== 0) throw new Error(`ffmpeg failed: ${run.stderr}`);
  return file;
}

/** 200 video clips with linked sound, 40 texts and 60 captions (500 clips), every picture from one real file. */
function document_of(file: string): ProjectDocument {
  const source = { path: file, fileName: "talk.mp4", durationSec: 60, hasVideo: true, hasAudio: false, width: 640, height: 360 };
  const video: TimelineClip[] = [];
  const audio: TimelineClip[] = [];
  const text: TimelineClip[] = [];
  const captions: TimelineClip[] = [];
  for (let i = 0; i < 200; i++) {
    video.push(media(`v${i}`, i * 4, i * 4 + 4, { inPoint: (i * 7) % 50, source, linkId: `l${i}` }));
    audio.push(media(`a${i}`, i * 4, i * 4 + 4, { inPoint: (i * 7) % 50, linkId: `l${i}` }));
  }
  for (let i = 0; i < 40; i++) text.push(clip(`t${i}`, i * 20, i * 20 + 3, { text: `Title number ${i}` }));
  for (let i = 0; i < 60; i++) captions.push(clip(`c${i}`, i * 13 + 0.5, i * 13 + 2.5, { text: `caption line ${i} for the reel` }));
  return project({ video, audio, text, captions }, { aspect: "9:16" });
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function main(): Promise<void> {
  const folder = mkdtempSync(path.join(tmpdir(), "kavra-bench-readability-"));
  const file = test_video(folder);
  const server = await start_server({});
  try {
    // The page's command client reads the address and token from the location.
    Object.assign(globalThis, { location: new URL(server.url), window: globalThis });
    const doc = document_of(file);
    const points = readability_samples(doc);
    // The same questions the check asks, worked out once, for the round trips alone.
    const aspect = frame_aspect(doc.aspect);
    const captions = caption_look(doc);
    const questions = points.flatMap((p) => {
      const picture = picture_under(doc, p.time);
      if (!picture) return [];
      const { box, look } = sample_text(doc, p, aspect, captions);
      return [{ sample: { path: picture.path, time: picture.time, aspect, ...box, look } }];
    });
    const round_trips = async () => {
      for (const q of questions) await invoke_command("text_contrast", q);
    };
    const check = async () => {
      const measured = await check_readability(doc, { quiet: true });
      if (measured.length !== questions.length) throw new Error(`measured ${measured.length} of ${questions.length} points`);
    };
    await round_trips();
    await check();
    const checks: number[] = [];
    const trips: number[] = [];
    for (let r = 0; r < ROUNDS; r++) {
      for (const [job, out] of r % 2 ? ([[check, checks], [round_trips, trips]] as const) : ([[round_trips, trips], [check, checks]] as const)) {
        const t0 = performance.now();
        await job();
        out.push(performance.now() - t0);
      }
    }
    const c = median(checks);
    const t = median(trips);
    console.log(`readability check: ${points.length} points (${questions.length} with a picture) on a ${doc.tracks.reduce((n, tr) => n + tr.clips.length, 0)}-clip document, ${ROUNDS} rounds`);
    console.log(`  the check          median ${c.toFixed(1)} ms`);
    console.log(`  round trips alone  median ${t.toFixed(1)} ms`);
    console.log(`  the front end adds ${(((c - t) / t) * 100).toFixed(1)} % (goal: at most 10 %)`);
  } finally {
    await server.stop();
  }
}

await main();
