// Shapes of the project document. Every record keeps keys it does not know
// (the index signatures), so a document from a newer build survives a round trip.

export type TrackKind = "text" | "captions" | "video" | "audio" | "music";
export type Aspect = "9:16" | "1:1" | "4:5" | "16:9";
export type Ease = "linear" | "ease" | "hold";

export interface MediaInfo {
  path: string;
  fileName?: string;
  durationSec?: number;
  hasVideo?: boolean;
  hasAudio?: boolean;
  [key: string]: unknown;
}

/** A timed word of a caption or text clip, stored in timeline time. */
export interface Word {
  start: number;
  end: number;
  [key: string]: unknown;
}

/** A speed key: `t` is a fraction of the clip's source span. */
export interface RampKey {
  t: number;
  speed: number;
}

/** A rotation or opacity key, `t` in clip-local seconds. */
export interface ValueKey {
  t: number;
  v: number;
  ease?: Ease;
}

/** A scale and position key, `t` in clip-local seconds. */
export interface MotionKey {
  t: number;
  zoom?: number;
  x?: number;
  y?: number;
  ease?: Ease;
  [key: string]: unknown;
}

export interface TimelineClip {
  id: string;
  label: string;
  start: number;
  end: number;
  source?: MediaInfo;
  inPoint?: number;
  still?: { path: string; [key: string]: unknown };
  linkId?: string;
  speed?: number;
  speedRamp?: RampKey[];
  volume?: number;
  volumeKeys?: { t: number; v: number; [key: string]: unknown }[];
  fadeIn?: number;
  fadeOut?: number;
  zoom?: number;
  pos?: { x: number; y: number };
  opacity?: number;
  motion?: MotionKey[];
  anim?: { rotation?: ValueKey[]; opacity?: ValueKey[]; [key: string]: unknown };
  transitionIn?: unknown;
  color?: unknown;
  cropPath?: unknown;
  nest?: { tracks: TimelineTrack[]; [key: string]: unknown };
  adjustment?: boolean;
  variant?: boolean;
  disabled?: boolean;
  labelColor?: string;
  words?: Word[];
  text?: string;
  style?: Record<string, unknown>;
  [key: string]: unknown;
}

export interface TimelineTrack {
  kind: TrackKind;
  label: string;
  clips: TimelineClip[];
  id?: string;
  micId?: string;
  hidden?: boolean;
  locked?: boolean;
  muted?: boolean;
  solo?: boolean;
  untargeted?: boolean;
  height?: number;
  gain?: number;
  [key: string]: unknown;
}

export interface MarkerNote {
  note?: string;
  color?: string;
  [key: string]: unknown;
}

export interface ProjectTimeline {
  id: string;
  name: string;
  tracks?: TimelineTrack[];
  markers?: number[];
  markerNotes?: Record<string, MarkerNote>;
  [key: string]: unknown;
}

export interface ProjectDocument {
  id: string;
  name?: string;
  aspect: Aspect;
  tracks: TimelineTrack[];
  timelines?: ProjectTimeline[];
  timelineId?: string;
  markers?: number[];
  markerNotes?: Record<string, MarkerNote>;
  captionStyle: string;
  fps?: number;
  unsaved?: boolean;
  look?: unknown;
  createdAt: number;
  updatedAt: number;
  [key: string]: unknown;
}
