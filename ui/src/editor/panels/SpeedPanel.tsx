// The Speed panel of a video clip: ramp presets and the freeze frame.

import { useState } from "react";
import { Button, Segmented } from "../../app/kit/controls";
import { error_text } from "../../app/errors";
import type { ProjectDocument, TimelineClip } from "../../project/types";
import {
  RAMP_PRESETS,
  active_ramp_preset,
  apply_ramp,
  apply_ramp_with_sound,
  freeze_frame,
  freeze_message,
  ramp_length,
  ramp_message,
} from "../ramps";
import { SmartCard } from "./blocks";

const LENGTHS = ["1 s", "2 s", "3 s"] as const;

export function SpeedPanel({
  doc,
  clip,
  isVideo,
  time,
  playhead,
  onApply,
}: {
  doc: ProjectDocument;
  clip: TimelineClip;
  isVideo: boolean;
  /** Where the card is drawn for (whether the playhead is over the clip). */
  time: number;
  /** The playhead as it is when the freeze is pressed. */
  playhead?: () => number;
  onApply: (doc: ProjectDocument, message: string) => void;
}) {
  const [length, setLength] = useState<(typeof LENGTHS)[number]>("2 s");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  if (!isVideo || !clip.source?.hasVideo) {
    return (
      <SmartCard icon="speed" title="Speed" lede="Speed up, slow down, or freeze a moment.">
        <p className="help">Pick a video clip on the timeline to change its speed.</p>
      </SmartCard>
    );
  }
  const active = active_ramp_preset(clip) ?? (clip.speedRamp?.length ? undefined : "normal");
  const items = [{ id: "normal", label: "Normal", hint: "Same speed all the way", keys: undefined }, ...RAMP_PRESETS];
  const inside = time >= clip.start && time <= clip.end;
  const ramp = clip.multi ? apply_ramp_with_sound : apply_ramp;
  const freeze = async () => {
    setBusy(true);
    setError(null);
    const seconds = Number(length[0]);
    try {
      onApply(await freeze_frame(doc, clip.id, playhead?.() ?? time, seconds), freeze_message(seconds));
    } catch (e) {
      setError(error_text(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <>
      <SmartCard icon="speed" title="Speed ramp" lede="Change speed smoothly inside the clip. Sound follows along.">
        <div className="ramp-grid" role="radiogroup" aria-label="Speed ramp">
          {items.map((item) => {
            const seconds = ramp_length(clip, item.keys);
            return (
              <button
                key={item.id}
                type="button"
                role="radio"
                aria-checked={active === item.id}
                className={active === item.id ? "ramp-item is-checked" : "ramp-item"}
                onClick={() =>
                  onApply(ramp(doc, clip.id, item.keys ? [...item.keys] : undefined), ramp_message(item.keys ? item.label : undefined, seconds))
                }
              >
                <strong>{item.label}</strong>
                <span>{item.hint}</span>
                <span className="ramp-item__len">{seconds.toFixed(1)} s</span>
              </button>
            );
          })}
        </div>
      </SmartCard>
      <SmartCard icon="pause" title="Freeze frame" lede="Hold the picture at the playhead, then carry on.">
        <Segmented label="How long" options={LENGTHS} value={length} onChange={setLength} />
        <Button disabled={!inside || busy} onClick={() => void freeze()}>
          {busy ? "Grabbing the frame…" : "Freeze frame at playhead"}
        </Button>
        {!inside ? <p className="help">Move the playhead over this clip first.</p> : null}
        {error ? <p className="help is-error">{error}</p> : null}
      </SmartCard>
    </>
  );
}
