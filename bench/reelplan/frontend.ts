// The reel plan's front-end work on the cached chunks of a long transcription,
// run by bench/reelplan: each chunk as it would arrive (growing the reels and
// storing the plan), the final pick and merge, and writing the plan project
// once per chunk as the 400 ms auto-save does while chunks come in slower
// than that. Prints one line per part and "total <ms>".

import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { performance } from "node:perf_hooks";
import { MomentFinder } from "../../ui/src/editor/smart/moments";
import { new_project, serialize_project } from "../../ui/src/project/document";
import { current_plan, get_session, new_plan_project, open_plan, plan_reels, reset_plan_runs_for_tests, set_plan_deps, type LongChunkIn, type PlanDeps } from "../../ui/src/reel-plan/ops";

const [folder, rounds_text] = process.argv.slice(2);
const rounds = Math.max(1, Number(rounds_text) || 3);
const chunks: LongChunkIn[] = readdirSync(folder)
  .filter((f) => f.endsWith(".json"))
  .sort()
  .map((f) => JSON.parse(readFileSync(path.join(folder, f), "utf8")));
const duration = chunks[chunks.length - 1].end ?? 0;
let ids = 0;

function deps(): PlanDeps {
  const none = async () => {
    throw new Error("not in this bench");
  };
  return {
    make_id: (prefix) => `${prefix}${++ids}`,
    now: () => Date.now(),
    moment_finder: () => new MomentFinder(),
    face_share_pass: async (_media, pick) => pick(1),
    request_shots: async () => [],
    transcribe_long: async (_media, on_chunk) => {
      for (const chunk of chunks) on_chunk(chunk);
    },
    count_people: async () => 1,
    autosave: async () => {},
    open_saved: none,
    moment_project: () => new_project(),
    keep_only: (p) => p,
    cached_speakers: async () => null,
    ensure_face_packs: async () => {},
    find_speakers: none,
    plan_crop: none,
    export_request: () => ({}),
    run_export: none,
    cancel_export: async () => {},
    files_exist: async (paths) => paths.map(() => false),
    join_path: (a, b) => `${a}/${b}`,
    book_time_saved: () => {},
    language: () => "en",
  };
}

const median = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const planning: number[] = [];
const saving: number[] = [];
let read = 0;
for (let r = 0; r < rounds; r++) {
  reset_plan_runs_for_tests();
  set_plan_deps(deps());
  const source = { path: "/episode.mp4", fileName: "episode.mp4", durationSec: duration, hasVideo: true, hasAudio: true };
  const project = new_plan_project({ ...new_project("x"), id: `plan${r}` }, source, "/out", Date.now());
  open_plan(project);
  const t0 = performance.now();
  await plan_reels(project.id);
  planning.push(performance.now() - t0);
  const plan = current_plan(project.id);
  if (!plan || plan.status !== "ready") throw new Error(`the plan did not settle: ${JSON.stringify(get_session(project.id)?.analysis)}`);
  // One save per chunk, of the plan as it grows (a fortieth more words each time).
  const done = get_session(project.id)!.project;
  const t1 = performance.now();
  for (let i = 1; i <= chunks.length; i++) {
    const words = plan.words.slice(0, Math.round((plan.words.length * i) / chunks.length));
    const text = serialize_project({ ...done, reelPlan: { ...plan, words } });
    // Read it once, as the save command does: a text joined from pieces is only laid out in one piece when read.
    read += text.charCodeAt(text.length >> 1);
  }
  saving.push(performance.now() - t1);
  if (r === 0) console.log(`front end: ${plan.words.length} words, ${plan.reels.length} reels planned`);
}
reset_plan_runs_for_tests();
const total = median(planning) + median(saving);
console.log(`front end: growing and merging ${median(planning).toFixed(1)} ms, saving ${median(saving).toFixed(1)} ms (medians of ${rounds})`);
console.log(`front end total ${total.toFixed(1)}`);
