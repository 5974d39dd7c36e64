// Which cards the inspector shows for a clip, and in which order. Cards that
// belong to feature subsystems (or that need the transitions catalogue or the
// level meter) appear only when they have been supplied (`has_feature`), so a
// build without them shows no dead controls.

import type { InterfaceMode } from "../app/stores/settings";
import type { ProjectDocument, TimelineClip, TrackKind } from "../project/types";

/** Cards supplied by feature subsystems (speaker framing, analysis, enhancement). */
export type FeatureCard =
  | "camera"
  | "speakerView"
  | "look"
  | "slowMotion"
  | "blurFollow"
  | "voiceCleanup"
  | "colour"
  | "colourWheels"
  | "background"
  | "beat"
  | "cleanVoice"
  | "textBox"
  | "readability"
  | "graphicFields"
  | "transition"
  | "level"
  | "textFollow";

/** Cards of the editor itself. */
export type OwnCard =
  | "project"
  | "adjustment"
  | "screenRecording"
  | "speed"
  | "videoAdvanced"
  | "mask"
  | "keyframes"
  | "speedRamp"
  | "soundAdvanced"
  | "words"
  | "style"
  | "textAdvanced";

export type CardId = OwnCard | FeatureCard;

export interface CardPlan {
  /** Cards shown in the body, in order. */
  main: CardId[];
  /** Cards inside "More settings", in order; empty means no such block. */
  more: CardId[];
}

export interface CardContext {
  clip: TimelineClip | undefined;
  kind: TrackKind | undefined;
  doc: ProjectDocument;
  mode: InterfaceMode;
  has_feature: (card: FeatureCard) => boolean;
}

export function is_graphic(clip: TimelineClip): boolean {
  return typeof clip.graphic === "object" && clip.graphic !== null;
}

function has_video(clip: TimelineClip): boolean {
  return clip.source?.hasVideo === true;
}

function has_sound(clip: TimelineClip): boolean {
  return clip.source?.hasAudio === true;
}

/** Logged clicks of a screen recording (clip-local seconds with a position). */
export function recorded_clicks(clip: TimelineClip): { t: number; x: number; y: number }[] {
  const clicks = (clip.recording as { clicks?: unknown } | undefined)?.clicks;
  return Array.isArray(clicks) ? (clicks as { t: number; x: number; y: number }[]) : [];
}

export function plan_cards({ clip, kind, doc, mode, has_feature }: CardContext): CardPlan {
  const main: CardId[] = [];
  const more: CardId[] = [];
  const add = (list: CardId[], card: CardId, when = true) => {
    if (!when) return;
    if (is_feature(card) && !has_feature(card)) return;
    list.push(card);
  };
  if (!clip || !kind) return { main: ["project"], more: [] };
  const studio = mode === "studio";
  if (kind === "video") {
    if (clip.adjustment) {
      add(main, "adjustment");
      add(main, "colour");
      return { main, more };
    }
    const video = has_video(clip);
    add(main, "camera", clip.multi !== undefined && clip.multi !== null);
    add(main, "screenRecording", recorded_clicks(clip).length > 0);
    add(main, "speakerView", video && doc.aspect !== "16:9");
    add(main, "look", video);
    add(main, "slowMotion", video);
    add(main, "blurFollow", video && !clip.still);
    add(main, "speed");
    add(main, "voiceCleanup", has_sound(clip));
    add(more, "videoAdvanced");
    add(more, "mask");
    add(more, "transition");
    add(more, "colour");
    add(more, "colourWheels", studio && video);
    add(more, "background", video);
    add(more, "keyframes", studio && !clip.cropPath);
    add(more, "speedRamp", studio);
    return { main, more };
  }
  if (kind === "audio" || kind === "music") {
    add(main, kind === "audio" ? "voiceCleanup" : "beat");
    add(more, "soundAdvanced");
    add(more, "level");
    add(more, "cleanVoice", kind === "audio");
    return { main, more };
  }
  if (is_graphic(clip)) {
    add(main, "graphicFields");
    return { main, more };
  }
  add(main, "words");
  add(main, "style");
  add(main, "textFollow", kind === "text");
  add(more, "textAdvanced");
  add(more, "textBox", kind === "text");
  add(more, "readability", kind === "text");
  return { main, more };
}

const FEATURE_CARDS: ReadonlySet<string> = new Set<FeatureCard>([
  "camera",
  "speakerView",
  "look",
  "slowMotion",
  "blurFollow",
  "voiceCleanup",
  "colour",
  "colourWheels",
  "background",
  "beat",
  "cleanVoice",
  "textBox",
  "readability",
  "graphicFields",
  "transition",
  "level",
  "textFollow",
]);

export function is_feature(card: CardId): card is FeatureCard {
  return FEATURE_CARDS.has(card);
}

export interface KindInfo {
  label: string;
  icon: string;
  accent: string;
}

export const CLIP_KINDS: Record<TrackKind, KindInfo> = {
  text: { label: "Text", icon: "text", accent: "--ui-track-text" },
  captions: { label: "Caption", icon: "captions", accent: "--ui-track-captions" },
  video: { label: "Video clip", icon: "video", accent: "--ui-track-video" },
  audio: { label: "Sound", icon: "voiceover", accent: "--ui-track-audio" },
  music: { label: "Music", icon: "music", accent: "--ui-track-audio" },
};
