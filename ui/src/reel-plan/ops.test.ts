import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MediaInfo } from "../app/media";
import { new_project } from "../project/document";
import type { ProjectDocument } from "../project/types";
import { moment, scripted_finder, test_ids } from "./fixture";
import fc from "fast-check";
import { MomentFinder, find_moments, type Moment } from "../editor/smart/moments";
import {
  NO_FOLDER,
  ONE_PERSON,
  change_reel_length,
  current_plan,
  export_reels,
  frame_reel_speakers,
  frame_where_needed,
  get_session,
  new_plan_project,
  open_plan,
  patch_reel,
  plan_reels,
  reset_plan_runs_for_tests,
  set_plan_deps,
  stop_planning,
  type LongChunkIn,
  type PlanDeps,
  type SpeakerAnalysisIn,
} from "./ops";
import { new_planned_reel, type PlannedReel, type PlanWord, type ReelPlanState } from "./plan";

/** Words of `text` one every `step` seconds from `start`. */
function spoken_words(text: string, start: number, step: number): PlanWord[] {
  return text.split(" ").map((w, i) => ({ text: w, start: start + i * step, end: start + i * step + step * 0.8 }));
}

const SOURCE: MediaInfo = { path: "/v/talk.mp4", fileName: "talk.mp4", durationSec: 600, hasVideo: true, hasAudio: true };

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
  return { promise, resolve, reject };
}

function fake_deps(over: Partial<PlanDeps> = {}): PlanDeps & { saved: ProjectDocument[] } {
  const saved: ProjectDocument[] = [];
  return {
    saved,
    make_id: test_ids,
    now: () => 1000,
    moment_finder: () => scripted_finder(() => []),
    face_share_pass: async (_m, pick) => pick(1),
    request_shots: async () => [],
    transcribe_long: async () => {},
    count_people: async () => 1,
    autosave: async (p) => saved.push(p),
    open_saved: async () => {
      throw new Error("missing");
    },
    moment_project: (media, m) => ({ ...new_project(m.title), tracks: [{ id: "v", kind: "video", label: "Video", clips: [{ id: "c", start: 0, end: m.end - m.start, source: media }] }] }) as ProjectDocument,
    keep_only: (p) => p,
    cached_speakers: async () => null,
    ensure_face_packs: async () => {},
    find_speakers: async () => analysis(2),
    plan_crop: async (_id, aspect) => ({ aspect }),
    export_request: (project, aspect, quality, outputPath) => ({ project: project.id, aspect, quality, outputPath }),
    run_export: async (request) => ({ jobId: "j", ended: Promise.resolve({ topic: "export://done", payload: { outputPath: request.outputPath } }) }),
    cancel_export: async () => {},
    files_exist: async (paths) => paths.map(() => false),
    join_path: (folder, name) => `${folder}/${name}`,
    book_time_saved: () => {},
    language: () => "en",
    ...over,
  };
}

function analysis(speakers: number): SpeakerAnalysisIn {
  return {
    analysisId: "an1",
    speakers: Array.from({ length: speakers }, (_, i) => ({ id: i + 1, label: `Person ${i + 1}`, talkTimeSec: 5 })),
    speechSegments: [{ start: 1, end: 2, speakerId: 1 }],
  };
}

let plan_counter = 0;
function start_plan(reels: PlannedReel[] = [], extra: Record<string, unknown> = {}): string {
  const base = { ...new_project("x"), id: `plan${++plan_counter}` };
  const project = new_plan_project(base, SOURCE, "/out", 1);
  const plan = { ...(project.reelPlan as object), reels, ...extra };
  open_plan({ ...project, reelPlan: plan });
  return project.id;
}

const reel = (m: Moment, extra: Partial<PlannedReel> = {}): PlannedReel => ({ ...new_planned_reel(m, "9:16", 1, test_ids), ...extra });

beforeEach(() => reset_plan_runs_for_tests());
afterEach(() => vi.useRealTimers());

describe("planning a video", () => {
  it("grows reels as chunks arrive, then settles and saves the plan", async () => {
    const chunks: LongChunkIn[] = [0, 1, 2].map((i) => ({
      index: i,
      total: 3,
      end: (i + 1) * 200,
      words: [{ text: `w${i}`, start: i * 200, end: i * 200 + 1 }],
      peakFrom: i * 2,
      peaks: [255, 0],
    }));
    const seen: number[] = [];
    const deps = fake_deps({
      transcribe_long: async (_m, on_chunk) => {
        for (const c of chunks) {
          on_chunk(c);
          seen.push(current_plan(id)!.reels.length);
        }
      },
      moment_finder: () =>
        scripted_finder((_words, o) => {
          const all = [moment(20, 60, 90), moment(210, 250, 80), moment(420, 460, 70), moment(100, 140, 60)];
          return all.filter((m) => m.end <= (o.durationSec ?? 0)).slice(0, o.count);
        }),
      count_people: async () => 2,
    });
    set_plan_deps(deps);
    const id = start_plan();
    await plan_reels(id);
    // 7 reels for 600 s: a third of them after each 200 s heard.
    expect(seen).toEqual([2, 3, 4]);
    const plan = current_plan(id)!;
    expect(plan.status).toBe("ready");
    expect(plan.heard).toBeUndefined();
    expect(plan.words.map((w) => w.text)).toEqual(["w0", "w1", "w2"]);
    expect(plan.people).toBe(2);
    expect(plan.reels.every((r) => r.speakerView)).toBe(true);
    expect(plan.reels.map((r) => r.moment.hookScore)).toEqual([90, 80, 70, 60]);
    expect(get_session(id)!.analysis).toBeUndefined();
    await vi.waitFor(() => expect(deps.saved.at(-1)?.reelPlan).toEqual(plan));
  });

  it("stopping keeps what was heard and cancels the listening", async () => {
    const gate = deferred<void>();
    let aborted = false;
    const deps = fake_deps({
      transcribe_long: async (_m, on_chunk, _p, signal) => {
        on_chunk({ index: 0, total: 3, end: 200, words: [{ text: "heard", start: 0, end: 1 }] });
        signal.addEventListener("abort", () => ((aborted = true), gate.reject(new Error("cancelled"))));
        await gate.promise;
      },
      request_shots: (_m, signal) => new Promise((_, reject) => signal.addEventListener("abort", () => reject(new Error("cancelled")))),
    });
    set_plan_deps(deps);
    const id = start_plan();
    const run = plan_reels(id);
    await vi.waitFor(() => expect(current_plan(id)!.heard).toBe(200));
    stop_planning(id);
    await run;
    expect(aborted).toBe(true);
    expect(current_plan(id)).toMatchObject({ status: "new", heard: 200, words: [{ text: "heard" }] });
    expect(get_session(id)!.analysis).toBeUndefined();
  });

  it("without sentences says so and stays new; another failure is shown with its message", async () => {
    set_plan_deps(fake_deps());
    const id = start_plan();
    await plan_reels(id);
    expect(get_session(id)!.analysis).toEqual({
      kind: "error",
      message: "We couldn't find complete sentences to make reels from. Try a video with more talking.",
    });
    set_plan_deps(fake_deps({ transcribe_long: async () => Promise.reject(new Error("The file is gone.")) }));
    await plan_reels(id);
    expect(get_session(id)!.analysis).toEqual({ kind: "error", message: "That didn't work. The file is gone." });
    expect(current_plan(id)!.status).toBe("new");
  });

  it("saves 400 ms after the last of several changes", async () => {
    vi.useFakeTimers();
    const deps = fake_deps();
    set_plan_deps(deps);
    const r = reel(moment(10, 40));
    const id = start_plan([r]);
    patch_reel(id, r.id, { aspect: "1:1" });
    vi.advanceTimersByTime(300);
    patch_reel(id, r.id, { aspect: "4:5" });
    vi.advanceTimersByTime(399);
    expect(deps.saved).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(deps.saved.length).toBe(1);
    expect((deps.saved[0].reelPlan as { reels: PlannedReel[] }).reels[0].aspect).toBe("4:5");
  });
});

describe("growing with the moment finder", () => {
  /** Chunks of a talk: words from `words`, cut at `cuts` (seconds), with waveform peaks at 10 a second. */
  function chunks_of(words: PlanWord[], cuts: number[], seed = 1): LongChunkIn[] {
    let peakFrom = 0;
    return cuts.map((end, index) => {
      const start = index ? cuts[index - 1] : 0;
      const count = Math.floor((end - start) * 10);
      const peaks = Array.from({ length: count }, (_, i) => ((peakFrom + i) * 7919 * seed) % 256);
      const chunk = { index, total: cuts.length, end, words: words.filter((w) => w.start >= start && w.start < end), peakFrom, peaks };
      peakFrom += count;
      return chunk;
    });
  }

  /** Sentences of 4 to 17 words, some opening strong or asking, some left without an end mark. */
  function talk(seed: number, seconds: number): PlanWord[] {
    let state = seed >>> 0 || 1;
    const rand = () => (state = (Math.imul(state, 1664525) + 1013904223) >>> 0) / 2 ** 32;
    const plain = ["we", "it", "was", "about", "people", "time", "think", "going", "and", "so", "um", "like"];
    const strong = ["Why", "Never", "Money", "You", "Honestly", "3", "The secret"];
    const words: PlanWord[] = [];
    for (let t = 0.4; t < seconds - 3; t += rand() < 0.25 ? 1.1 : 0.3) {
      const n = 4 + Math.floor(rand() * 14);
      for (let i = 0; i < n && t < seconds - 1; i++) {
        let text = i === 0 && rand() < 0.3 ? strong[Math.floor(rand() * strong.length)] : plain[Math.floor(rand() * plain.length)];
        if (i === n - 1) text += ["?", ".", ".", ".", "!", ""][Math.floor(rand() * 6)];
        const length = 0.2 + rand() * 0.2;
        words.push({ text, start: t, end: t + length });
        t += length + 0.08;
      }
    }
    return words;
  }

  /** Plans a video from `chunks`; answers the reels after each chunk and the settled plan. */
  async function plan_with(finder: () => PlanDeps["moment_finder"] extends () => infer F ? F : never, chunks: LongChunkIn[], seconds: number, length: number) {
    let n = 0;
    const after: PlannedReel[][] = [];
    set_plan_deps(
      fake_deps({
        make_id: (prefix) => `${prefix}${++n}`,
        moment_finder: finder,
        transcribe_long: async (_m, on_chunk) => {
          for (const c of chunks) {
            on_chunk(c);
            after.push(current_plan(id)!.reels);
          }
        },
      }),
    );
    const base = { ...new_project("x"), id: `grown${++plan_counter}` };
    const project = new_plan_project(base, { ...SOURCE, durationSec: seconds }, "/out", 1);
    open_plan({ ...project, reelPlan: { ...(project.reelPlan as ReelPlanState), length } });
    const id = project.id;
    await plan_reels(id);
    // Moment ids are random; everything else must match.
    const plain = (reels: PlannedReel[]) => reels.map((r) => ({ ...r, moment: { ...r.moment, id: "" } }));
    return { after: after.map(plain), reels: plain(current_plan(id)!.reels), analysis: get_session(id)!.analysis };
  }

  it("plans the same reels, after every chunk and at the end, as find_moments over all that was heard", async () => {
    await fc.assert(
      fc.asyncProperty(fc.integer(), fc.integer({ min: 200, max: 1500 }), fc.constantFrom(15, 30, 60), fc.integer({ min: 2, max: 12 }), async (seed, seconds, length, pieces) => {
        const words = talk(seed, seconds);
        const cuts = Array.from({ length: pieces }, (_, i) => (i + 1 === pieces ? seconds : Math.round((seconds * (i + 1)) / pieces + ((seed >>> i) % 7) - 3)));
        const chunks = chunks_of(words, cuts, (seed & 7) + 1);
        const fast = await plan_with(() => new MomentFinder(), chunks, seconds, length);
        const plain = await plan_with(() => scripted_finder(find_moments), chunks, seconds, length);
        expect(fast).toEqual(plain);
        expect(fast.reels.length).toBeGreaterThan(0);
      }),
      { numRuns: 15 },
    );
  });

  it("keeps a sentence cut by a chunk whole, and plans its moment only once it ends 5 s before the heard point", async () => {
    // Weak unfinished statements up to 66 s, then a question from 72 s that ends after the first chunk, at 81.6 s.
    const filler = (from: number, to: number) => {
      for (let t = from; t < to; t += 4.2) words.push(...spoken_words("and we went to the shop and it was fine", t, 0.35));
    };
    const words: PlanWord[] = [];
    filler(1, 63);
    words.push(...spoken_words("Why did you never take the money and quit that job right away honestly?", 72, 0.7));
    filler(86, 236);
    const chunks = chunks_of(words, [80, 160, 240]);
    const seen: Moment[][] = [];
    const watching = () => {
      const finder = new MomentFinder();
      return {
        add_words: (w: PlanWord[]) => finder.add_words(w),
        set_peaks: (from: number, v: number[]) => finder.set_peaks(from, v),
        find: (o: Parameters<MomentFinder["find"]>[0]) => (seen.push(finder.find(o)), seen[seen.length - 1]),
      };
    };
    const fast = await plan_with(watching, chunks, 240, 15);
    // After 80 s one reel is due: the best moment is the question so far, which ends within 5 s of 80, so it waits.
    expect(seen[0]).toHaveLength(1);
    expect(seen[0][0].start).toBeGreaterThan(71);
    expect(seen[0][0].end).toBeGreaterThan(75);
    expect(fast.after[0]).toEqual([]);
    // After 160 s the whole question is one sentence and its reel is planned.
    const asked = fast.after[1].find((r) => r.moment.start > 71 && r.moment.start < 72);
    expect(asked?.moment.sentences[0].text).toBe("Why did you never take the money and quit that job right away honestly?");
    expect(asked?.moment.reasons[0]).toBe("Opens with a question");
    expect(fast).toEqual(await plan_with(() => scripted_finder(find_moments), chunks, 240, 15));
  });
});

describe("change_reel_length", () => {
  it("re-plans the loose reels for the new length and keeps the kept ones", () => {
    const options: unknown[] = [];
    set_plan_deps(
      fake_deps({
        moment_finder: () =>
          scripted_finder((_w, o) => {
            options.push(o);
            return [moment(100, 125, 90), moment(300, 320, 80), moment(20, 40, 70)];
          }),
      }),
    );
    const kept = reel(moment(110, 150, 10), { projectId: "p" });
    const loose = reel(moment(500, 550, 99), { aspect: "4:5" });
    const id = start_plan([loose, kept], { words: [{ text: "a", start: 0, end: 1 }], shots: [3], people: 2 });
    change_reel_length(id, 30);
    expect(options[0]).toEqual({ minSec: 12, maxSec: 30, targetSec: 24, durationSec: 600, shots: [3], count: 8 });
    const plan = current_plan(id)!;
    expect(plan.length).toBe(30);
    expect(plan.reels.map((r) => r.moment.start)).toEqual([300, 20, 110]);
    expect(plan.reels[0]).toMatchObject({ aspect: "4:5", speakerView: true });
    expect(plan.reels[2]).toBe(kept);
  });

  it("without words only stores the length", () => {
    set_plan_deps(fake_deps({ moment_finder: () => scripted_finder(() => [moment(0, 20)]) }));
    const r = reel(moment(10, 40));
    const id = start_plan([r]);
    change_reel_length(id, 15);
    expect(current_plan(id)!.length).toBe(15);
    expect(current_plan(id)!.reels).toEqual([r]);
  });
});

describe("frame_reel_speakers", () => {
  it("frames a reel on two speakers with crops for every shape", async () => {
    const crops: unknown[] = [];
    set_plan_deps(fake_deps({ plan_crop: async (...args) => (crops.push(args), { aspect: args[1] }) }));
    const r = reel(moment(10, 40), { view: "both", speakerIds: [2] });
    const id = start_plan([r]);
    expect(await frame_reel_speakers(id, r.id)).toBe(true);
    expect(crops).toEqual(["9:16", "1:1", "4:5"].map((a) => ["an1", a, "split_two", { speakerIds: [2, 1] }]));
    expect(current_plan(id)!.reels[0]).toMatchObject({
      analysisId: "an1",
      speakerView: true,
      speakerIds: [2, 1],
      crops: { "9:16": { aspect: "9:16" }, "1:1": { aspect: "1:1" }, "4:5": { aspect: "4:5" } },
      talk: [{ start: 1, end: 2, speakerId: 1 }],
    });
    expect(get_session(id)!.jobs[r.id]).toBeUndefined();
  });

  it.each([
    ["one speaker for both", { find_speakers: async () => analysis(1) }, false, { kind: "error", message: ONE_PERSON }, true],
    ["a stopped analysis", { find_speakers: async () => Promise.reject(new Error("Stopped.")) }, "stopped", undefined, false],
    ["another failure", { find_speakers: async () => Promise.reject(new Error("No faces model.")) }, false, { kind: "error", message: "No faces model." }, true],
  ] as const)("%s", async (_name, over, answer, job, view) => {
    set_plan_deps(fake_deps(over as Partial<PlanDeps>));
    const r = reel(moment(10, 40), { view: "both", speakerView: true });
    const id = start_plan([r]);
    expect(await frame_reel_speakers(id, r.id)).toBe(answer);
    expect(get_session(id)!.jobs[r.id]).toEqual(job);
    expect(current_plan(id)!.reels[0].speakerView).toBe(view);
  });

  it("uses an earlier analysis without downloading or analysing again", async () => {
    const ensure = vi.fn(async () => {});
    const find = vi.fn(async () => analysis(2));
    set_plan_deps(fake_deps({ cached_speakers: async () => analysis(1), ensure_face_packs: ensure, find_speakers: find }));
    const r = reel(moment(10, 40), { view: "follow" });
    const id = start_plan([r]);
    expect(await frame_reel_speakers(id, r.id)).toBe(true);
    expect(ensure).not.toHaveBeenCalled();
    expect(find).not.toHaveBeenCalled();
    expect(current_plan(id)!.reels[0].speakerIds).toEqual([1]);
  });

  it("frames the reels that need it in turn, and a stop frames none of the rest", async () => {
    const asked: number[] = [];
    set_plan_deps(
      fake_deps({
        find_speakers: async (_p, inPoint) => {
          asked.push(inPoint);
          if (inPoint === 100) throw new Error("Stopped.");
          return analysis(2);
        },
      }),
    );
    const reels = [
      reel(moment(10, 40), { speakerView: true }),
      reel(moment(50, 80), { speakerView: false }),
      reel(moment(100, 130), { speakerView: true }),
      reel(moment(200, 230), { speakerView: true }),
    ];
    const id = start_plan(reels);
    expect(await frame_where_needed(id, reels.map((r) => r.id))).toBe(false);
    expect(asked).toEqual([10, 100]);
    expect(current_plan(id)!.reels.map((r) => r.speakerView)).toEqual([true, false, false, true]);
  });
});

describe("export_reels", () => {
  it("names files by position, steps around other files and reuses the reel's own earlier file", async () => {
    const existing = new Set(["/out/01 First.mp4", "/out/01 First (2).mp4", "/out/02 Reel.mp4"]);
    const requests: Record<string, unknown>[] = [];
    set_plan_deps(
      fake_deps({
        files_exist: async (paths) => paths.map((p) => existing.has(p)),
        run_export: async (request) => {
          requests.push(request);
          return { jobId: "j", ended: Promise.resolve({ topic: "export://done", payload: { outputPath: request.outputPath } }) };
        },
      }),
    );
    const a = reel(moment(10, 40, 90, "First"));
    const b = reel(moment(100, 140, 80, "???"), { outputPath: "/out/02 Reel.mp4", aspect: "4:5" });
    const id = start_plan([a, b]);
    expect(await export_reels(id, [a.id, b.id])).toBe(2);
    expect(requests.map((r) => [r.outputPath, r.aspect, r.quality])).toEqual([
      ["/out/01 First (3).mp4", "9:16", "standard"],
      ["/out/02 Reel.mp4", "4:5", "standard"],
    ]);
    expect(get_session(id)!.jobs[a.id]).toEqual({ kind: "exported", outputPath: "/out/01 First (3).mp4" });
    expect(get_session(id)!.exporting).toBe(false);
  });

  it("runs once in the whole interface, goes on after a failed reel and needs a folder", async () => {
    const first_end = deferred<{ topic: string; payload: unknown }>();
    let calls = 0;
    set_plan_deps(
      fake_deps({
        run_export: async () => {
          calls++;
          if (calls === 1) return { jobId: "j1", ended: first_end.promise };
          return { jobId: "j2", ended: Promise.resolve({ topic: "export://done", payload: { outputPath: "/out/x.mp4" } }) };
        },
      }),
    );
    const a = reel(moment(10, 40));
    const b = reel(moment(100, 140));
    const id = start_plan([a, b]);
    const other = start_plan([reel(moment(1, 30))]);
    const run = export_reels(id, [a.id, b.id]);
    await vi.waitFor(() => expect(get_session(id)!.jobs[a.id]).toEqual({ kind: "exporting", percent: 0 }));
    expect(get_session(id)!.jobs[b.id]).toEqual({ kind: "queued" });
    expect(await export_reels(other, current_plan(other)!.reels.map((r) => r.id))).toBe(0);
    first_end.resolve({ topic: "export://error", payload: { jobId: "j1", message: "Disk full.", cancelled: false } });
    expect(await run).toBe(1);
    expect(get_session(id)!.jobs[a.id]).toEqual({ kind: "error", message: "Disk full." });

    const empty = start_plan([a], { export: { preset: "reel", quality: "standard", folder: "" } });
    await expect(export_reels(empty, [a.id])).rejects.toThrow(NO_FOLDER);
  });

  it("exports the wide preset as 16:9", async () => {
    const requests: Record<string, unknown>[] = [];
    set_plan_deps(fake_deps({ export_request: (_p, aspect) => (requests.push({ aspect }), {}) }));
    const a = reel(moment(10, 40));
    const id = start_plan([a], { export: { preset: "youtube", quality: "high", folder: "/out" } });
    await export_reels(id, [a.id]);
    expect(requests).toEqual([{ aspect: "16:9" }]);
  });
});
