// "Auto captions": every clip of the first video track that has sound is
// transcribed on this computer, and its lines replace the captions over it.
// The words heard so far are kept where the Captions panel shows them live.

import { invoke_command } from "../app/bridge";
import { get_settings, set_keyed_value } from "../app/stores";
import type { ProjectDocument, TimelineClip } from "../project/types";
import type { OneTapContext, OneTapEdit } from "../editor/onetap/runner";
import { caption_models, chosen_language, type CaptionQualityId, default_quality, ensure_caption_model, model_for, run_transcription } from "./client";
import { replace_captions_in_span, segments_to_caption_clips } from "./track";
import type { Segment } from "./words";

export const LIVE_KEY = "captions:live";

export interface LiveCaptions {
  lines: string[];
  /** The clip being written, counted from 1, of how many. */
  clip: number;
  clips: number;
}

export const NO_LIVE: LiveCaptions = { lines: [], clip: 0, clips: 0 };

function clips_with_sound(project: ProjectDocument): TimelineClip[] {
  const track = project.tracks.find((t) => t.kind === "video");
  return (track?.clips ?? [])
    .filter((c) => !c.variant && c.source?.path && c.source.hasAudio !== false)
    .sort((a, b) => a.start - b.start);
}

/** Transcribes one clip's span of its file; resolves with the finished lines. */
function transcribe_clip(clip: TimelineClip, language: string, modelId: string, signal: AbortSignal, live: (line: string) => void): Promise<Segment[]> {
  const inPoint = clip.inPoint ?? 0;
  return new Promise((resolve, reject) => {
    let job: string | null = null;
    const stop = () => {
      if (job) invoke_command("cancel_transcription", { jobId: job }).catch(() => {});
      reject(new Error("Stopped."));
    };
    if (signal.aborted) return stop();
    signal.addEventListener("abort", stop, { once: true });
    const settle = () => signal.removeEventListener("abort", stop);
    run_transcription(
      { path: clip.source!.path, inPoint, outPoint: inPoint + (clip.end - clip.start), language, modelId, keepFillers: false },
      {
        onLive: (p) => {
          if (typeof p.line === "string" && p.line.trim()) live(p.line.trim());
        },
        onDone: (segments) => {
          settle();
          resolve(segments);
        },
        onError: (message) => {
          settle();
          reject(new Error(message));
        },
      },
    ).then(
      (running) => {
        job = running.jobId;
        if (signal.aborted) invoke_command("cancel_transcription", { jobId: job }).catch(() => {});
      },
      (error) => {
        settle();
        reject(error instanceof Error ? error : new Error(String(error)));
      },
    );
  });
}

/** The edit at a chosen quality; without one, the language's default quality. */
export function auto_captions(quality?: CaptionQualityId): OneTapEdit {
  return { ...AUTO_CAPTIONS, run: (context) => write_captions(context, quality) };
}

async function write_captions({ project, signal }: OneTapContext, quality?: CaptionQualityId): Promise<(current: ProjectDocument) => ProjectDocument> {
  const language = chosen_language(get_settings().captionLanguage);
  const modelId = model_for(quality ?? default_quality(language));
  const models = await caption_models();
  if (!models.find((m) => m.id === modelId)?.present) {
    // Cancelling the edit stops the download too.
    const stop = () => invoke_command("cancel_caption_download", { id: modelId }).catch(() => {});
    signal.addEventListener("abort", stop, { once: true });
    try {
      await ensure_caption_model(modelId);
    } finally {
      signal.removeEventListener("abort", stop);
    }
  }
  const clips = clips_with_sound(project);
  const made: { span: { start: number; end: number }; clips: TimelineClip[] }[] = [];
  const lines: string[] = [];
  try {
    for (const [i, clip] of clips.entries()) {
      set_keyed_value(LIVE_KEY, NO_LIVE, { lines: [...lines], clip: i + 1, clips: clips.length });
      const segments = await transcribe_clip(clip, language, modelId, signal, (line) => {
        lines.push(line);
        set_keyed_value(LIVE_KEY, NO_LIVE, { lines: [...lines], clip: i + 1, clips: clips.length });
      });
      made.push({ span: { start: clip.start, end: clip.end }, clips: segments_to_caption_clips(segments, clip) });
    }
  } finally {
    set_keyed_value(LIVE_KEY, NO_LIVE, NO_LIVE);
  }
  // Laid on the project as it is when the last clip is done, so edits made meanwhile stay.
  return (current) => made.reduce((doc, m) => replace_captions_in_span(doc, m.span, m.clips), current);
}

export const AUTO_CAPTIONS: OneTapEdit = {
  id: "captions",
  label: "Auto captions",
  icon: "captions",
  message: "Captions added.",
  hint: "Write captions from what is said, on this computer.",
  blocked: (project) => (clips_with_sound(project).length ? null : "Add a video with sound first."),
  run: (context) => write_captions(context),
};

