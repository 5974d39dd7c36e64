// The page's side of speech to text: languages and qualities, making sure a
// speech model is installed, running a transcription through the captions
// events, and the whole-video helpers other screens use. It keeps no state of
// its own besides event subscriptions: what it makes goes into the project.

import { invoke_command, listen_event } from "../app/bridge";
import { run_job, type RunningJob } from "../app/jobs";
import { get_settings, start_task, type TaskHandle } from "../app/stores";
import { apply_caption_words, fit_caption_lines, mark_key_words, type CaptionWord, type Segment } from "./words";

// ---- languages and qualities -----------------------------------------------------------------

export interface CaptionLanguageChoice {
  id: string;
  label: string;
  hint: string;
}

// The speech engine's language codes, in its own order.
const ENGINE_CODES =
  "en zh de es ru ko fr ja pt tr pl ca nl ar sv it id hi fi vi he uk el ms cs ro da hu ta no th ur hr bg lt la mi ml cy sk te fa lv bn sr az sl kn et mk br eu is hy ne mn bs kk sq sw gl mr pa si km sn yo so af oc ka be tg sd gu am yi lo uz fo ht ps tk nn mt sa lb my bo tl mg as tt haw ln ha ba jw su yue".split(
    " ",
  );

const OWN_NAMES: Record<string, string> = { jw: "Javanese", yue: "Cantonese", haw: "Hawaiian" };

function english_name(code: string): string {
  if (OWN_NAMES[code]) return OWN_NAMES[code];
  try {
    const name = new Intl.DisplayNames(["en"], { type: "language", fallback: "none" }).of(code);
    return name || code;
  } catch {
    return code;
  }
}

const FIRST_LANGUAGES: CaptionLanguageChoice[] = [
  { id: "en", label: "English", hint: "English speech" },
  { id: "hi", label: "Hindi", hint: "Written in Devanagari" },
  { id: "mr", label: "Marathi", hint: "Written in Devanagari" },
  { id: "hinglish", label: "Hinglish", hint: "Hindi + English, in English letters" },
];

export const CAPTION_LANGUAGES: readonly CaptionLanguageChoice[] = [
  ...FIRST_LANGUAGES,
  ...ENGINE_CODES.filter((c) => !FIRST_LANGUAGES.some((l) => l.id === c))
    .map((c) => ({ id: c, label: english_name(c), hint: "" }))
    .sort((a, b) => a.label.localeCompare(b.label)),
];

export const AUTO_LANGUAGE = { id: "auto", label: "Detect automatically" };

export type CaptionQualityId = "fast" | "balanced" | "best";

export const CAPTION_QUALITIES: readonly { id: CaptionQualityId; label: string; modelId: string; hint: string }[] = [
  { id: "fast", label: "Fast", modelId: "base-q5_1", hint: "Quick drafts" },
  { id: "balanced", label: "Balanced", modelId: "small-q5_1", hint: "Good for most reels" },
  { id: "best", label: "Best", modelId: "large-v3-turbo-q5_0", hint: "Best for Hindi and Marathi" },
];

export function default_quality(language: string): CaptionQualityId {
  return language === "hi" || language === "mr" || language === "auto" ? "best" : "balanced";
}

export function model_for(quality: CaptionQualityId): string {
  return CAPTION_QUALITIES.find((q) => q.id === quality)!.modelId;
}

/** The language setting when it is a language we offer, else automatic detection. */
export function chosen_language(setting: string | undefined): string {
  return setting && CAPTION_LANGUAGES.some((l) => l.id === setting) ? setting : "auto";
}

// ---- custom words --------------------------------------------------------------------------

/** Tells the engine the words to expect: the plain words, then the written side of every fix; a failure is ignored. */
export { apply_caption_words as sync_caption_words } from "../app/caption_words";

// ---- speech models ---------------------------------------------------------------------------

export interface CaptionModelStatus {
  id: string;
  label: string;
  sizeBytes: number;
  present: boolean;
  partialBytes: number;
}

export function caption_models(): Promise<CaptionModelStatus[]> {
  return invoke_command<CaptionModelStatus[]>("caption_models");
}

interface ModelProgress {
  id: string;
  downloaded: number;
  total: number;
}

/** A size as whole megabytes, or from 1,000 MB as gigabytes with one decimal. */
export function size_text(bytes: number): string {
  const mb = bytes / 1_000_000;
  return mb >= 1000 ? `${(mb / 1000).toFixed(1)} GB` : `${Math.round(mb)} MB`;
}

/** Downloads a speech model as a task the user can cancel; answers the model id. */
export async function ensure_caption_model(modelId: string, onProgress?: (p: ModelProgress) => void): Promise<string> {
  const task = start_task("Downloading the speech model", () => {
    invoke_command("cancel_caption_download", { id: modelId }).catch(() => {});
  });
  let unlisten: (() => Promise<void>) | null = null;
  try {
    unlisten = await listen_event<ModelProgress>("captions://model-progress", ({ payload }) => {
      if (!payload || payload.id !== modelId || !(payload.total > 0)) return;
      task.update({
        percent: (payload.downloaded / payload.total) * 100,
        step: `${size_text(payload.downloaded)} of ${size_text(payload.total)}`,
      });
      onProgress?.(payload);
    });
    await invoke_command("download_caption_model", { id: modelId });
    return modelId;
  } finally {
    unlisten?.().catch(() => {});
    task.end();
  }
}

/** The progress form: the caller hears 0..30 % while a missing model downloads. */
async function ensure_with_progress(modelId: string, progress: (percent: number, text: string) => void): Promise<void> {
  const models = await caption_models();
  if (models.find((m) => m.id === modelId)?.present) return;
  progress(0, "Getting the speech engine ready (one time)…");
  await ensure_caption_model(modelId, (p) =>
    progress(
      Math.round((p.downloaded / p.total) * 30),
      `Getting the speech engine ready, one time: ${Math.round(p.downloaded / 1_000_000)} of ${Math.round(p.total / 1_000_000)} MB`,
    ),
  );
}

// ---- transcription ---------------------------------------------------------------------------

export interface TranscribeArgs {
  path: string;
  inPoint: number;
  outPoint: number;
  language: string;
  modelId: string;
  keepFillers?: boolean;
}

export interface LiveEvent {
  jobId: string;
  line?: string;
  start?: number | null;
  end?: number | null;
  language?: string;
}

export interface ProgressEvent {
  jobId: string;
  percent: number;
  stage: string;
}

export interface TranscriptionHandlers {
  onProgress?: (payload: ProgressEvent) => void;
  onLive?: (payload: LiveEvent) => void;
  onDone?: (segments: Segment[]) => void;
  onError?: (message: string, cancelled: boolean) => void;
}

const STAGE_TEXT: Record<string, string> = {
  loading: "Loading the speech model",
  listening: "Listening to the audio",
  writing: "Writing the words down",
};

/** Words, lines and key words the way the user's settings ask for them. */
export function finish_segments(segments: Segment[]): Segment[] {
  const settings = get_settings();
  let out = apply_caption_words(segments, settings.captionWords ?? "");
  out = fit_caption_lines(out, settings.captionMaxChars ?? 32);
  return settings.captionKeywords === false ? out : mark_key_words(out);
}

/** Starts a transcription; `stop` only silences the handlers (cancel_transcription stops the job). */
export async function run_transcription(
  args: TranscribeArgs,
  handlers: TranscriptionHandlers,
): Promise<{ jobId: string; stop: () => void; ended: RunningJob["ended"] }> {
  let silenced = false;
  const running = await run_job({
    label: "Writing captions",
    start: () => invoke_command<string>("transcribe", { ...args, keepFillers: args.keepFillers ?? false }),
    cancel: (jobId) => invoke_command("cancel_transcription", { jobId }),
    ends: ["captions://done", "captions://error"],
    on: {
      "captions://progress": (p: ProgressEvent, task: TaskHandle) => {
        task.update({ step: STAGE_TEXT[p.stage] ?? p.stage });
        if (!silenced) handlers.onProgress?.(p);
      },
      "captions://live": (p: LiveEvent) => {
        if (!silenced) handlers.onLive?.(p);
      },
      "captions://done": (p: { segments?: Segment[] }) => {
        if (!silenced) handlers.onDone?.(finish_segments(clean_segments(p.segments)));
      },
      "captions://error": (p: { message?: string; cancelled?: boolean }) => {
        if (!silenced) handlers.onError?.(String(p.message ?? ""), p.cancelled === true);
      },
    },
  });
  return { jobId: running.jobId, stop: () => (silenced = true), ended: running.ended };
}

/** Segments as the back end sends them, with an unknown time (null) read as the line's edge. */
function clean_segments(list: unknown): Segment[] {
  if (!Array.isArray(list)) return [];
  return list.map((s: Partial<Segment>) => {
    const start = typeof s.start === "number" ? s.start : 0;
    const end = typeof s.end === "number" ? s.end : start;
    const words: CaptionWord[] = (Array.isArray(s.words) ? s.words : []).map((w: Partial<CaptionWord>) => ({
      ...w,
      text: String(w.text ?? ""),
      start: typeof w.start === "number" ? w.start : start,
      end: typeof w.end === "number" ? w.end : end,
    }));
    return { start, end, text: String(s.text ?? ""), words };
  });
}

// ---- whole videos ----------------------------------------------------------------------------

export interface WholeVideo {
  path: string;
  durationSec?: number;
}

type Progress = (percent: number, text: string) => void;

function abort_error(): Error {
  return new Error("cancelled");
}

/** Every word of a video, for the screens that cut by words. */
export async function transcribe_video_words(
  file: WholeVideo,
  progress: Progress,
  language: string,
  quality: CaptionQualityId,
  signal?: AbortSignal,
  keepFillers = false,
): Promise<{ text: string; start: number; end: number }[]> {
  const modelId = model_for(quality);
  await ensure_with_progress(modelId, progress);
  if (signal?.aborted) throw abort_error();
  return new Promise((resolve, reject) => {
    let job_id: string | null = null;
    const on_abort = () => {
      if (job_id) invoke_command("cancel_transcription", { jobId: job_id }).catch(() => {});
      reject(abort_error());
    };
    signal?.addEventListener("abort", on_abort, { once: true });
    const settle = () => signal?.removeEventListener("abort", on_abort);
    run_transcription(
      { path: file.path, inPoint: 0, outPoint: file.durationSec ?? 0, language, modelId, keepFillers },
      {
        onProgress: (p) => progress(30 + Math.round(p.percent * 0.68), "Listening to your video…"),
        onDone: (segments) => {
          settle();
          resolve(segments.flatMap((s) => s.words.map((w) => ({ text: w.text, start: w.start, end: w.end }))));
        },
        onError: (message, cancelled) => {
          settle();
          reject(new Error(cancelled ? "cancelled" : message));
        },
      },
    ).then(
      (r) => {
        job_id = r.jobId;
        if (signal?.aborted) on_abort();
      },
      (error) => {
        settle();
        reject(error);
      },
    );
  });
}

/** One chunk of a long transcription as the back end sends it. */
export interface LongChunk {
  index: number;
  total: number;
  start: number | null;
  end: number | null;
  words: CaptionWord[];
  [key: string]: unknown;
}

/** A whole episode in chunks, each handed on in order as it arrives. */
export async function transcribe_video_long(
  file: WholeVideo,
  onChunk: (chunk: LongChunk) => void,
  progress: Progress,
  signal: AbortSignal | undefined,
  language: string,
  quality: CaptionQualityId,
): Promise<void> {
  const modelId = model_for(quality);
  await ensure_with_progress(modelId, progress);
  if (signal?.aborted) throw abort_error();
  const words_text = get_settings().captionWords ?? "";
  let job_id: string | null = null;
  const on_abort = () => {
    if (job_id) invoke_command("cancel_transcription", { jobId: job_id }).catch(() => {});
  };
  signal?.addEventListener("abort", on_abort, { once: true });
  try {
    const running = await run_job({
      label: "Writing the transcript",
      start: () =>
        invoke_command<string>("transcribe_long", {
          path: file.path,
          inPoint: 0,
          outPoint: file.durationSec ?? 0,
          language,
          modelId,
          keepFillers: false,
        }),
      cancel: (jobId) => invoke_command("cancel_transcription", { jobId }),
      ends: ["longaudio://done", "captions://error"],
      on: {
        "longaudio://chunk": ({ chunk }: { chunk: LongChunk }) => {
          const words = Array.isArray(chunk?.words) ? chunk.words : [];
          const fixed = apply_caption_words([{ start: 0, end: 0, text: "", words }], words_text)[0].words;
          onChunk({ ...chunk, words: fixed });
        },
        "captions://progress": (p: ProgressEvent) => progress(30 + Math.round(p.percent * 0.68), "Listening to your video…"),
      },
    });
    job_id = running.jobId;
    if (signal?.aborted) on_abort();
    const end = await Promise.race([
      running.ended,
      new Promise<never>((_, reject) => {
        if (signal?.aborted) reject(abort_error());
        signal?.addEventListener("abort", () => reject(abort_error()), { once: true });
      }),
    ]);
    if (end.topic === "captions://error") {
      const p = end.payload as { message?: string; cancelled?: boolean };
      throw new Error(p.cancelled ? "cancelled" : String(p.message ?? ""));
    }
  } finally {
    signal?.removeEventListener("abort", on_abort);
  }
}
