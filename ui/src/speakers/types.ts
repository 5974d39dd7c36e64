// Shapes of the speaker analysis, the crop plan and the moving regions as the
// page keeps them. Times are seconds of the source file; boxes and rectangles
// are fractions 0..1 of the source picture, origin top left.

export interface AnalysisSpeaker {
  id: number;
  label: string;
  thumbnailPath?: string | null;
  talkTimeSec: number;
  embedding?: number[] | null;
}

export interface TrackBox {
  t: number;
  x: number;
  y: number;
  w: number;
  h: number;
  score?: number;
}

export interface FaceTrack {
  id: number;
  speakerId: number;
  boxes: TrackBox[];
}

export interface SpeechSegment {
  start: number;
  end: number;
  speakerId?: number | null;
}

export interface ReframeAnalysis {
  analysisId: string;
  sourcePath: string;
  sourceWidth: number;
  sourceHeight: number;
  inPoint: number;
  outPoint: number;
  sampleFps: number;
  speakers: AnalysisSpeaker[];
  faceTracks: FaceTrack[];
  speechSegments: SpeechSegment[];
  models?: string[];
}

export type CropMode = "centre" | "follow_subject" | "follow_speaker" | "active_speaker" | "split_two";
export type CropLayout = "single" | "stacked" | "side_by_side";

export interface CropRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface CropKeyframe {
  t: number;
  rects: CropRect[];
  manual?: boolean;
}

/** The planner's answer. */
export interface CropPlan {
  mode: CropMode;
  aspect: string;
  layout: CropLayout;
  keyframes: CropKeyframe[];
}

export interface CameraChoice {
  smoothness: number;
  switchSpeed: number;
  locked: boolean;
}

/** A clip's `cropPath`: the plan cut to the clip, with the user's choices. */
export interface CropPath extends CropPlan {
  speakerIds?: number[];
  camera?: CameraChoice;
}

export type SpeakerViewId = "talking" | "follow" | "both" | "centre";

export interface SpeakerView {
  id: SpeakerViewId;
  label: string;
  hint: string;
  mode: CropMode | null;
  needs: number;
}

export interface RegionKey {
  t: number;
  x: number;
  y: number;
  w: number;
  h: number;
}

/** A clip's moving region (`objects`): a face or a followed object. */
export interface Region {
  id: string;
  kind: "face" | "object";
  blur: boolean;
  keys: RegionKey[];
}

/** A key of a text overlay's `pin`: `t` in text-clip seconds, x and y in the output frame. */
export interface PinKey {
  t: number;
  x: number;
  y: number;
}

/** What the user chose for a clip: the view, the chosen speakers and the camera. */
export interface ViewChoice {
  view: SpeakerViewId;
  speakerIds?: number[];
  camera?: CameraChoice;
}
