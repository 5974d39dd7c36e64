// The podcast studio's front-end work on a long episode, beside the back-end
// call it makes, in one run: a generated 2-hour, 4-camera episode (people
// taking turns, each camera louder for its own person) with 20,000 transcript
// words. The back end's `multicam_levels` reads the cached waveform peaks (a
// first call makes them and is reported on its own). Timed:
//  - "Who's talking": planning the switches from the levels and cutting the
//    timeline to them (what `follow_talker` does after its call);
//  - placing the transcript: snapping the words onto speech, labelling
//    speakers and putting them on the timeline;
// each against the median `multicam_levels` call. Goal: the front end costs
// less than the call.
//
// Run: bash bench/studio/run.sh (after a build).

import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { performance } from "node:perf_hooks";
import { project } from "../../ui/src/project/fixture";
import { add_multicam_clip, update_rozovav, type MultiAngle, type RozovavWord } from "../../ui/src/rozovav/multicam";
import { angle_of_rows, apply_camera_switches, plan_camera_switches, quiet_wide_row, type LevelGrid } from "../../ui/src/rozovav/switching";
import { label_speakers, people_of_rows, snap_words_to_speech, transcript_on_timeline } from "../../ui/src/rozovav/transcript";

const HOURS = 2;
const LENGTH = HOURS * 3600;
const CAMERAS = 4;
const WORDS = 20_000;
const TURN = 20;
const REPEATS = 5;

const exe = process.env.KAVRA_EXE ?? path.resolve("build", "kavra-podcast");
const home = mkdtempSync(path.join(tmpdir(), "kavra-bench-studio-"));

/** Camera c's sound: person p talks in turn p of every four; its own camera hears it at full level, the others at a tenth. */
function make_camera(c: number): string {
  const pattern = path.join(home, `cam${c + 1}-turns.wav`);
  const file = path.join(home, `cam${c + 1}.m4a`);
  const gain = (p: number) => (c === 0 ? 0.5 : c - 1 === p ? 1 : 0.1);
  const expr = [0, 1, 2].map((p) => `${gain(p)}*eq(mod(floor(t/${TURN}),3),${p})`).join("+");
  // One round of turns, repeated for the whole episode.
  execFileSync("ffmpeg", [
    "-v", "error", "-y", "-f", "lavfi",
    "-i", `aevalsrc=exprs='(${expr})*sin(2*PI*(180+40*${c})*t)*(0.6+0.4*sin(2*PI*3*t))':s=8000:d=${3 * TURN}`,
    pattern,
  ]);
  execFileSync("ffmpeg", ["-v", "error", "-y", "-stream_loop", "-1", "-i", pattern, "-t", String(LENGTH), "-c:a", "aac", "-b:a", "24k", file]);
  return file;
}

async function start_server(): Promise<{ call: (name: string, args: unknown) => Promise<unknown>; stop: () => void }> {
  const catalogue = path.join(home, "catalogue.json");
  writeFileSync(catalogue, "[]");
  const child = spawn(exe, ["--serve", "127.0.0.1:0"], {
    env: { ...process.env, XDG_DATA_HOME: path.join(home, "data"), XDG_CACHE_HOME: path.join(home, "cache"), XDG_CONFIG_HOME: path.join(home, "config"), KAVRA_SETUP_CATALOGUE: catalogue },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const url = await new Promise<string>((resolve, reject) => {
    let seen = "";
    child.stdout!.on("data", (chunk) => {
      seen += chunk;
      const m = seen.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/);
      if (m) resolve(m[0]);
    });
    child.on("exit", (code) => reject(new Error(`the back end exited with ${code}`)));
  });
  const origin = url.slice(0, url.indexOf("/?"));
  const token = url.slice(url.indexOf("token=") + 6);
  const call = async (name: string, args: unknown) => {
    const response = await fetch(`${origin}/ipc/${name}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Kavra-Token": token },
      body: JSON.stringify(args),
    });
    const value = await response.json();
    if (!response.ok) throw new Error(`${name}: ${JSON.stringify(value)}`);
    return value;
  };
  return { call, stop: () => child.kill("SIGTERM") };
}

function median(values: number[]): number {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

function time<T>(work: () => T): { value: T; ms: number } {
  const t0 = performance.now();
  const value = work();
  return { value, ms: performance.now() - t0 };
}

async function main() {
  console.log(`Making ${CAMERAS} camera sound files of ${HOURS} hours…`);
  const files = Array.from({ length: CAMERAS }, (_, c) => make_camera(c));
  const angles: MultiAngle[] = files.map((f, i) => ({ source: { path: f, fileName: path.basename(f), durationSec: LENGTH, hasVideo: true, hasAudio: true }, offset: 0 }));
  const people = [0, 1, 2].map((i) => ({ id: `pp${i}`, name: i === 0 ? "Host" : `Guest ${i}`, role: i === 0 ? "Host" : "Guest", angle: i + 1 }));
  const { project: base } = add_multicam_clip(project({}), angles);
  const transcript: RozovavWord[] = Array.from({ length: WORDS }, (_, k) => {
    const start = (k * LENGTH) / WORDS;
    return { text: k % 17 === 0 ? "um" : `word${k % 300}`, start, end: start + 0.25 };
  });
  let episode = update_rozovav(base, { people, wideAngle: 0, transcript });
  episode = { ...episode, rozovav: { ...(episode.rozovav as object), multiId: (episode.multiClips as { id: string }[])[0].id } };

  const server = await start_server();
  try {
    const args = { angles: angles.map((a) => ({ path: a.source.path, durationSec: LENGTH, offset: 0 })), start: 0, end: LENGTH };
    const first = performance.now();
    await server.call("multicam_levels", args);
    const first_ms = performance.now() - first;
    const calls: number[] = [];
    let levels: number[][] = [];
    for (let i = 0; i < REPEATS; i++) {
      const t0 = performance.now();
      levels = (await server.call("multicam_levels", args)) as number[][];
      calls.push(performance.now() - t0);
    }
    const grid: LevelGrid = { start: 0, rate: 10, rows: quiet_wide_row(levels, 0) };
    const id = (episode.multiClips as { id: string }[])[0].id;

    const follow: number[] = [];
    let switches = 0;
    let pieces = 0;
    for (let i = 0; i < REPEATS; i++) {
      const run = time(() => {
        const plan = plan_camera_switches(grid, { angleOf: angle_of_rows(episode, "cameras"), wide: 0, crosstalk: true, longAnswers: true });
        const doc = apply_camera_switches(episode, id, plan);
        return { plan, doc };
      });
      follow.push(run.ms);
      switches = run.value.plan.length;
      pieces = run.value.doc.tracks.find((t) => t.kind === "video")!.clips.length;
    }

    const placing: number[] = [];
    let placed = 0;
    for (let i = 0; i < REPEATS; i++) {
      const run = time(() => {
        const labelled = label_speakers(snap_words_to_speech(transcript, grid), grid, people_of_rows(episode, "cameras"));
        return transcript_on_timeline(update_rozovav(episode, { transcript: labelled }), labelled);
      });
      placing.push(run.ms);
      placed = run.value.length;
    }

    const call_ms = median(calls);
    const row = (label: string, ms: number) => console.log(`${label.padEnd(52)} ${ms.toFixed(1).padStart(8)} ms`);
    console.log(`\n${HOURS}-hour episode, ${CAMERAS} cameras, ${levels[0]?.length ?? 0} level steps, ${WORDS} words (median of ${REPEATS})`);
    row("multicam_levels, first call (makes the peaks)", first_ms);
    row("multicam_levels, cached peaks (reference)", call_ms);
    row(`Who's talking: plan + cut (${switches} switches, ${pieces} clips)`, median(follow));
    row(`Placing the transcript: snap + label + place (${placed} words)`, median(placing));
    const ok = median(follow) < call_ms && median(placing) < call_ms;
    console.log(ok ? "Goal met: the front end costs less than the call." : "Goal missed: the front end costs more than the call.");
  } finally {
    server.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

await main();
