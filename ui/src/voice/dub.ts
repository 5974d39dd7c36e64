// Dubbing a reel's captions: the Dub card's language rules, the back-end calls
// (translate, then speak the translated lines timed to the caption lines), and
// the one project edit that lays the dub under the reel: the reel's own sound
// muted under it and the captions showing the translation.

import { invoke_command } from "../app/bridge";
import { run_task_with_progress } from "../app/stores/tasks";
import { retime_caption_text } from "../captions/words";
import type { MediaInfo, ProjectDocument } from "../project/types";
import { add_voiceover_clip, caption_lines, VOICE_LANGUAGES, VOICE_PROGRESS, type VoiceProgress } from "./client";

/** A language's label in the voice languages, else its code. */
export function language_label(code: string): string {
  return VOICE_LANGUAGES.find((l) => l.id === code)?.label ?? code;
}

/** What the captions can be dubbed into: every voice language but English from English, else English only. */
export function dub_targets(captionsLanguage: string): { id: string; label: string }[] {
  return captionsLanguage === "en" ? VOICE_LANGUAGES.filter((l) => l.id !== "en") : VOICE_LANGUAGES.filter((l) => l.id === "en");
}

/** The target after the captions language changes: English for any other language; from English, Hindi instead of English. */
export function target_for_captions(captionsLanguage: string, target: string): string {
  if (captionsLanguage !== "en") return "en";
  return target === "en" ? "hi" : target;
}

/** "2 caption lines. Check the translation …" */
export function caption_lines_note(n: number): string {
  return `${n} caption ${n === 1 ? "line" : "lines"}. Check the translation in Captions afterwards: automatic translation can miss slang.`;
}

export function dub_message(target: string): string {
  return `Dubbed into ${language_label(target)}. The original sound is muted and captions show the translation.`;
}

// ---- back-end calls -------------------------------------------------------------

export function translate_texts(texts: string[], from: string, to: string): Promise<string[]> {
  return run_task_with_progress<string[], VoiceProgress>(
    "Translating the words",
    VOICE_PROGRESS,
    (p) => (p.task === "translate" ? { percent: p.percent ?? undefined, step: "Translating" } : null),
    () => invoke_command<string[]>("translate", { texts, from, to }),
  );
}

export interface DubSegment {
  start: number;
  end: number;
  text: string;
}

export function dub_segments(segments: DubSegment[], from: string, to: string, voiceId: string): Promise<string> {
  return run_task_with_progress<string, VoiceProgress>(
    "Making the dubbed voice",
    VOICE_PROGRESS,
    (p) => (p.task === "dub" ? { percent: p.percent ?? undefined, step: "Speaking each line" } : null),
    () => invoke_command<string>("dub", { segments, from, to, voiceId }),
  );
}

// ---- the project edit -------------------------------------------------------------

/** The dub laid under the reel from `start`: sound clips reaching into its span muted whole, the
 *  caption lines given their translations (words re-timed), and the dub on the music track. */
export function apply_dub(project: ProjectDocument, media: MediaInfo, start: number, translations: readonly string[], target: string): ProjectDocument {
  const end = start + (media.durationSec ?? 0);
  const lines = caption_lines(project);
  const captions = project.tracks.find((t) => t.kind === "captions");
  // The caption lines' clips in the order caption_lines takes them.
  const lineClips = captions
    ? [...captions.clips].sort((a, b) => a.start - b.start).filter((c) => (c.text ?? c.label ?? "").trim().length > 0)
    : [];
  const translated = new Map(lineClips.map((clip, i) => [clip, i] as const));
  const tracks = project.tracks.map((track) => {
    if (track.kind === "audio")
      return { ...track, clips: track.clips.map((c) => (c.start < end && c.end > start ? { ...c, volume: 0 } : c)) };
    if (track !== captions) return track;
    return {
      ...track,
      clips: track.clips.map((clip) => {
        const i = translated.get(clip);
        if (i === undefined || translations[i] === undefined) return clip;
        const { text, words } = retime_caption_text({ start: clip.start, end: clip.end, words: lines[i].words }, translations[i]);
        return { ...clip, label: text, ...(clip.text !== undefined ? { text } : {}), words };
      }),
    };
  });
  return add_voiceover_clip({ ...project, tracks }, media, start, `Dub · ${language_label(target)}`);
}
