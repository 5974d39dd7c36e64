// What the hand-off files carry, read once from the document: the media clips
// of each kind with the file and range they read, the on-screen texts and the
// captions, and the sizes and rates the writers share.

import { ASPECTS } from "../project/document";
import { graphic_def, graphic_fields, clip_graphic } from "../graphics/catalogue";
import { transition_def, type TransitionIn } from "../graphics/transitions";
import type { MediaInfo, ProjectDocument, TimelineClip } from "../project/types";
import type { AudioOverride } from "../voice-clean/overrides";
import { rate_for, type TimingRate } from "./rate";

/** One media clip as the other editor reads it. */
export interface MediaUse {
  clip: TimelineClip;
  source: MediaInfo;
  /** The file read: the source, or a cleaned sound file standing in for it. */
  path: string;
  /** True when the file is the clip source's own. */
  own: boolean;
  /** Media seconds where the clip starts reading the file. */
  inPoint: number;
  /** How long the file lasts, in seconds. */
  length: number;
  speed: number;
}

export interface TextUse {
  clip: TimelineClip;
  text: string;
}

export interface Gathered {
  /** One list per video track, empty ones included. */
  videoTracks: MediaUse[][];
  /** One list per audio track that has sound clips. */
  soundTracks: MediaUse[][];
  music: MediaUse[];
  texts: TextUse[];
  captions: TextUse[];
}

export const all_video = (g: Gathered): MediaUse[] => g.videoTracks.flat();
export const all_sound = (g: Gathered): MediaUse[] => g.soundTracks.flat();

export function frame_size(doc: ProjectDocument): { W: number; H: number } {
  const size = ASPECTS[doc.aspect] ?? ASPECTS["9:16"];
  return { W: size.width, H: size.height };
}

const by_start = <T extends { clip: TimelineClip }>(a: T, b: T) => a.clip.start - b.clip.start;

const speed_of = (value: unknown): number | undefined =>
  typeof value === "number" && Number.isFinite(value) && value > 0 ? value : undefined;

function picture_use(clip: TimelineClip): MediaUse {
  const source = clip.source!;
  return { clip, source, path: source.path, own: true, inPoint: clip.inPoint ?? 0, length: source.durationSec ?? 0, speed: speed_of(clip.speed) ?? 1 };
}

/** The file a sound clip plays: a cleaned file when its range holds the clip's in point, else the source. */
function sound_use(clip: TimelineClip, linked_speed: number | undefined): MediaUse {
  const source = clip.source!;
  const inPoint = clip.inPoint ?? 0;
  const speed = speed_of(clip.speed) ?? linked_speed ?? 1;
  const o = clip.audioOverride as AudioOverride | undefined;
  if (o?.path && typeof o.offset === "number" && inPoint >= o.offset - 0.001 && (o.until === undefined || inPoint <= o.until + 0.001)) {
    const length = (o.until ?? source.durationSec ?? 0) - o.offset;
    return { clip, source, path: o.path, own: false, inPoint: inPoint - o.offset, length, speed };
  }
  return { clip, source, path: source.path, own: true, inPoint, length: source.durationSec ?? 0, speed };
}

function trimmed(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

/** The words a text clip shows: a graphic's field values, else its text, else its label. */
function words_of(clip: TimelineClip): string {
  const ref = clip_graphic(clip);
  if (ref) {
    const def = graphic_def(ref.id);
    if (!def) return "";
    return Object.values(graphic_fields(def, ref)).map(trimmed).filter(Boolean).join(" · ");
  }
  return trimmed(clip.text) || trimmed(clip.label);
}

const timed = (c: TimelineClip) => c.end > c.start;

export function gather(doc: ProjectDocument): Gathered {
  const videoTracks: MediaUse[][] = [];
  const linked_speeds = new Map<string, number>();
  for (const track of doc.tracks) {
    if (track.kind !== "video") continue;
    const list = track.clips.filter((c) => timed(c) && c.source?.hasVideo && !c.still && !c.variant).map(picture_use);
    videoTracks.push(list.sort(by_start));
  }
  for (const track of doc.tracks) {
    if (track.kind !== "video") continue;
    for (const c of track.clips) {
      const speed = speed_of(c.speed);
      if (c.linkId && speed !== undefined && !linked_speeds.has(c.linkId)) linked_speeds.set(c.linkId, speed);
    }
  }
  const sounds_of = (kind: "audio" | "music") =>
    doc.tracks
      .filter((t) => t.kind === kind)
      .map((t) =>
        t.clips
          .filter((c) => timed(c) && c.source?.hasAudio)
          .map((c) => sound_use(c, c.linkId ? linked_speeds.get(c.linkId) : undefined))
          .sort(by_start),
      );
  const texts_of = (kind: "text" | "captions") =>
    doc.tracks
      .filter((t) => t.kind === kind)
      .flatMap((t) => t.clips)
      .filter((c) => timed(c) && (kind === "captions" || (c.sticker === undefined && c.shape === undefined)))
      .map((clip) => ({ clip, text: kind === "captions" ? trimmed(clip.text) || trimmed(clip.label) : words_of(clip) }))
      .filter((t) => t.text !== "")
      .sort(by_start);
  return {
    videoTracks,
    soundTracks: sounds_of("audio").filter((list) => list.length > 0),
    music: sounds_of("music").flat().sort(by_start),
    texts: texts_of("text"),
    captions: texts_of("captions"),
  };
}

/** The sequence's rate: the document's, else the first video clip's source, else the first sound clip's. */
export function sequence_rate(doc: ProjectDocument, g: Gathered): TimingRate {
  if (typeof doc.fps === "number") return rate_for(doc.fps);
  const first = all_video(g)[0] ?? all_sound(g)[0];
  return rate_for(first?.source.fps);
}

export interface HandoffTransition {
  nle: "cross" | "dip-black" | "dip-white";
  /** Length in seconds. */
  d: number;
}

/** Transitions of the first video track that have a standard equivalent, by clip id. */
export function standard_transitions(g: Gathered): Map<string, HandoffTransition> {
  const out = new Map<string, HandoffTransition>();
  const track = g.videoTracks[0] ?? [];
  for (let i = 1; i < track.length; i++) {
    const clip = track[i].clip;
    const prev = track[i - 1].clip;
    const t = clip.transitionIn as TransitionIn | undefined;
    if (!t || typeof t !== "object") continue;
    const nle = transition_def(t.kind).nle;
    if (!nle || Math.abs(clip.start - prev.end) > 0.05) continue;
    const d = Math.min(Number(t.duration) || 0, 0.9 * (prev.end - prev.start), 0.9 * (clip.end - clip.start));
    if (d >= 0.04) out.set(clip.id, { nle, d });
  }
  return out;
}

/** The greatest end over the given clips, in seconds. */
export function greatest_end(lists: readonly { clip: TimelineClip }[][]): number {
  let end = 0;
  for (const list of lists) for (const u of list) end = Math.max(end, u.clip.end);
  return end;
}
