// The Voice panel's back-end calls, its constant tables and the pure helpers
// the voiceover and dub cards share: which packs a job needs, which voices a
// language offers, how a voice is named, the caption lines, and placing a
// made voice on the music track.

import { useCallback, useEffect, useState } from "react";
import { invoke_command, listen_event } from "../app/bridge";
import { require_setup_group } from "../app/setup_store";
import { use_keyed_value } from "../app/stores/session";
import { run_task_with_progress } from "../app/stores/tasks";
import { make_id } from "../project/ids";
import type { MediaInfo, ProjectDocument, TimelineClip, Word } from "../project/types";

export interface PackStatus {
  id: string;
  name: string;
  purpose: string;
  sizeBytes: number;
  licence: string;
  installed: boolean;
}

export interface VoiceInfo {
  id: string;
  name: string;
  lang: string;
  accent: string;
  gender: string;
}

export interface VoiceModels {
  packs: PackStatus[];
  voices: VoiceInfo[];
}

export interface VoiceProgress {
  task: string;
  id: string;
  percent: number | null;
  stage: string;
}

export type VoiceTask = "download" | "synthesize" | "translate" | "dub";

export const VOICE_LANGUAGES: readonly { id: string; label: string }[] = [
  { id: "en", label: "English" },
  { id: "hi", label: "Hindi" },
  { id: "mr", label: "Marathi" },
];

export const DUB_SOURCE_LANGUAGES: readonly { id: string; label: string }[] = [
  ...VOICE_LANGUAGES,
  { id: "hinglish", label: "Hinglish" },
];

export const SAMPLE_LINES: Readonly<Record<string, string>> = {
  en: "Hi! This is how I sound in your reel.",
  hi: "नमस्ते! आपकी रील में मेरी आवाज़ ऐसी लगेगी।",
  mr: "नमस्कार! तुमच्या रीलमध्ये माझा आवाज असा वाटेल.",
};

export const VOICE_SPEEDS = [
  { label: "Slow", speed: 0.85 },
  { label: "Normal", speed: 1 },
  { label: "Fast", speed: 1.15 },
] as const;

export type SpeedLabel = (typeof VOICE_SPEEDS)[number]["label"];

export const VOICE_PROGRESS = "voice://progress";

/** The packs a job from one language into another needs: the voices, and a translation direction when they differ. */
export function voice_packs_needed(from: string, to: string): string[] {
  if (from === to) return ["voice"];
  return to === "en" ? ["voice", "mt_indic_en"] : ["voice", "mt_en_indic"];
}

/** Whether every listed pack has a row that says it is installed. */
export function all_packs_installed(packs: readonly PackStatus[], ids: readonly string[]): boolean {
  return ids.every((id) => packs.some((p) => p.id === id && p.installed));
}

/** English takes every voice, the Hindi ones first; any other language only the Hindi voices. */
export function voices_for_language(voices: readonly VoiceInfo[], lang: string): VoiceInfo[] {
  const hindi = voices.filter((v) => v.lang === "hi");
  return lang === "en" ? [...hindi, ...voices.filter((v) => v.lang !== "hi")] : hindi;
}

/** "Alpha · Indian English · female": a Hindi voice speaking English has an Indian English accent. */
export function voice_label(voice: VoiceInfo, lang: string): string {
  const accent = voice.lang === "hi" && lang === "en" ? "Indian English" : voice.accent;
  return `${voice.name} · ${accent} · ${voice.gender}`;
}

export interface CaptionLine {
  start: number;
  end: number;
  text: string;
  words: Word[];
}

/** The captions track's clips with text, by start. */
export function caption_lines(project: ProjectDocument): CaptionLine[] {
  const track = project.tracks.find((t) => t.kind === "captions");
  if (!track) return [];
  return [...track.clips]
    .sort((a, b) => a.start - b.start)
    .map((c) => ({ clip: c, text: (c.text ?? c.label ?? "").trim() }))
    .filter(({ text }) => text.length > 0)
    .map(({ clip, text }) => ({ start: clip.start, end: clip.end, text, words: clip.words ?? [] }));
}

export function caption_script(project: ProjectDocument): string {
  return caption_lines(project)
    .map((l) => l.text)
    .join("\n");
}

/** A new music clip of the file at `at`, lasting the file's duration (at least 0.1 s). */
export function add_voiceover_clip(project: ProjectDocument, media: MediaInfo, at: number, label = "Voiceover"): ProjectDocument {
  const clip: TimelineClip = {
    id: make_id("m"),
    label,
    start: at,
    end: at + Math.max(0.1, media.durationSec ?? 0),
    inPoint: 0,
    source: media,
    volume: 1,
  };
  const index = project.tracks.findIndex((t) => t.kind === "music");
  const tracks =
    index >= 0
      ? project.tracks.map((t, i) => (i === index ? { ...t, clips: [...t.clips, clip].sort((a, b) => a.start - b.start) } : t))
      : [...project.tracks, { kind: "music" as const, label: "Music", clips: [clip] }];
  return { ...project, tracks, updatedAt: Date.now() };
}

/** A rejection as the panel shows it: a sentence as it is, an error object in its usual text form. */
export function failure_text(error: unknown): string {
  return typeof error === "string" ? error : String(error);
}

// ---- back-end calls -------------------------------------------------------------

export function load_voice_models(): Promise<VoiceModels> {
  return invoke_command<VoiceModels>("voice_models");
}

export function synthesize(text: string, voiceId: string, speed: number): Promise<string> {
  return invoke_command<string>("synthesize", { text, voiceId, speed });
}

/** Downloads a pack as a task of the task list; refused while the first-run setup still fetches its group. */
export async function download_voice_pack(id: string): Promise<void> {
  require_setup_group(id === "voice" ? "voices" : "translate");
  await run_task_with_progress<null, VoiceProgress>(
    "Downloading a voice",
    VOICE_PROGRESS,
    (p) => (p.task === "download" && p.id === id ? { percent: p.percent ?? undefined, step: "Downloading" } : null),
    () => invoke_command<null>("download_voice_model", { id }),
  );
}

// ---- hooks ------------------------------------------------------------------------

export interface VoiceModelsState {
  packs: PackStatus[];
  voices: VoiceInfo[];
  error: string | null;
  reload: () => void;
}

export function use_voice_models(): VoiceModelsState {
  const [state, setState] = useState<{ packs: PackStatus[]; voices: VoiceInfo[]; error: string | null }>({
    packs: [],
    voices: [],
    error: null,
  });
  const reload = useCallback(() => {
    load_voice_models().then(
      (m) => setState({ packs: m.packs, voices: m.voices, error: null }),
      (e) => setState((s) => ({ ...s, error: failure_text(e) })),
    );
  }, []);
  useEffect(reload, [reload]);
  return { ...state, reload };
}

/** The last percent of a voice task; follows "voice://progress" while the caller is shown. */
export function use_voice_progress(task: VoiceTask): [number, (value: number) => void] {
  const [percent, setPercent] = use_keyed_value<number>(`voice:${task}`, 0);
  useEffect(() => {
    let unlisten: (() => Promise<void>) | null = null;
    let gone = false;
    listen_event<VoiceProgress>(VOICE_PROGRESS, (event) => {
      if (event.payload.task === task && typeof event.payload.percent === "number") setPercent(event.payload.percent);
    }).then((stop) => {
      if (gone) stop().catch(() => {});
      else unlisten = stop;
    });
    return () => {
      gone = true;
      unlisten?.().catch(() => {});
    };
  }, [task, setPercent]);
  return [percent, setPercent];
}
