// The inspector's "Cameras" group for a clip of a multicam group: a picture
// button per camera that cuts to it, where the sound comes from, and the
// automatic camera choice by faces.

import { useRef, useState } from "react";
import { asset_url } from "../../app/bridge";
import { Button } from "../../app/kit/controls";
import { use_settings } from "../../app/stores/settings";
import { source_time_at } from "../../project/ramp_math";
import type { ProjectDocument } from "../../project/types";
import { multicam_of_clip, multi_of, type MultiAngle } from "../../rozovav/multicam";
import { cut_to_angle_at, set_sound_angle, switch_cameras_by_faces } from "../../rozovav/switching";
import { speaker_analysis_for } from "../../speakers/cache";
import { fix_by_id } from "../smart/fixes";
import { mode_settings } from "../layout";
import { use_filmstrip } from "../timeline/preview_media";
import { PanelGroup } from "./blocks";
import "../../styles/speakers.css";
import type { FeatureCardProps } from "./Inspector";

/** The sentence under the camera pictures. */
export function cameras_note(inside: boolean, keys: boolean, count: number): string {
  const base = inside ? "Tap a camera to cut to it at the playhead." : "Tap a camera to show it for this whole clip.";
  return keys ? `${base} Keys 1 ${count === 2 ? "and" : "to"} ${count} do the same.` : base;
}

/** The frame of a filmstrip for a source time: spread evenly over the file, clamped to the list. */
function frame_at(frames: readonly string[] | undefined, t: number, duration: number | undefined): string | undefined {
  if (!frames || frames.length === 0) return undefined;
  if (!duration || !(duration > 0)) return frames[0];
  return frames[Math.min(frames.length - 1, Math.max(0, Math.floor((t / duration) * frames.length)))];
}

function CameraPicture({ angle, time, index, keys, current, onTap }: { angle: MultiAngle; time: number; index: number; keys: boolean; current: boolean; onTap: () => void }) {
  const frames = use_filmstrip(angle.source, true);
  const frame = frame_at(frames, time, angle.source.durationSec);
  return (
    <button type="button" className={current ? "cam-pick is-current" : "cam-pick"} aria-pressed={current} onClick={onTap}>
      {frame ? <img src={asset_url(frame)} alt="" draggable={false} /> : <span className="cam-pick__blank" aria-hidden="true" />}
      <span className="cam-pick__label">
        {`Camera ${index + 1}`}
        {keys && <kbd className="cam-pick__key">{index + 1}</kbd>}
      </span>
    </button>
  );
}

export function CamerasCard({ doc, clip, time, apply }: FeatureCardProps) {
  const group = multicam_of_clip(doc, clip);
  const keys = mode_settings(use_settings().mode).keyframes;
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The document as it stands now, to tell whether it changed while the switch was worked out.
  const latest = useRef(doc);
  latest.current = doc;
  if (!group) return null;
  const fix = fix_by_id("multicam")!;
  const shown = multi_of(clip)?.angle ?? 0;
  const inside = time >= clip.start && time < clip.end;
  const at = inside ? time : clip.start;
  // the moment shown: the common time of the group plus each camera's offset
  const common = source_time_at(clip, at) - (group.angles[shown]?.offset ?? 0);

  const choose = async () => {
    setRunning(true);
    setError(null);
    try {
      const next: ProjectDocument = await switch_cameras_by_faces(doc, group.id, speaker_analysis_for);
      // Edits made meanwhile would be lost under a result worked out from the older document.
      if (latest.current !== doc) setError("The project changed while this ran. Run it again.");
      else apply(next, fix.message);
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    } finally {
      setRunning(false);
    }
  };

  return (
    <PanelGroup icon="video" title="Cameras">
      <div className="cam-picks" role="group" aria-label="Cameras">
        {group.angles.map((angle, i) => (
          <CameraPicture
            key={i}
            angle={angle}
            time={common + (angle.offset ?? 0)}
            index={i}
            keys={keys}
            current={i === shown}
            onTap={() => apply(cut_to_angle_at(doc, at, i), `Camera ${i + 1} from here.`)}
          />
        ))}
      </div>
      <p className="help">{cameras_note(inside, keys, group.angles.length)}</p>
      <div className="field-row cam-sound">
        <span>Sound from</span>
        <span className="cam-sound__chips" role="radiogroup" aria-label="Sound from">
          {group.angles.map((_, i) => (
            <button
              key={i}
              type="button"
              role="radio"
              aria-checked={group.audioAngle === i}
              className={group.audioAngle === i ? "chip is-active" : "chip"}
              onClick={() => apply(set_sound_angle(doc, group.id, i), `Sound now comes from camera ${i + 1}.`)}
            >
              {`Camera ${i + 1}`}
            </button>
          ))}
        </span>
      </div>
      <Button variant="secondary" icon={fix.icon} data-tip={fix.hint} disabled={running} onClick={() => void choose()}>
        {running ? "Choosing cameras…" : fix.label}
      </Button>
      {error && (
        <p className="help is-error" role="alert">
          {error}
        </p>
      )}
    </PanelGroup>
  );
}

