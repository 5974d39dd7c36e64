// The inspector's keyframe rows: one row per property at the playhead, where
// typing a value always keys it.

import { Dropdown } from "../../app/kit/controls";
import { Icon } from "../../app/kit/icons";
import type { Ease, TimelineClip } from "../../project/types";
import { KEY_PROPERTIES, has_key_at, keys_of, remove_key, set_key, set_key_ease, value_at, SAME_KEY, type KeyProperty } from "../keyframes";

interface RowSpec {
  scale: number;
  unit: string;
  min: number;
  max: number;
  reset: number;
}

export const KEY_ROWS: Record<KeyProperty, RowSpec> = {
  scale: { scale: 100, unit: "%", min: 100, max: 500, reset: 100 },
  x: { scale: 100, unit: "px", min: -100, max: 100, reset: 0 },
  y: { scale: 100, unit: "px", min: -100, max: 100, reset: 0 },
  rotation: { scale: 1, unit: "°", min: -360, max: 360, reset: 0 },
  opacity: { scale: 100, unit: "%", min: 0, max: 100, reset: 100 },
};

const EASES: { value: Ease; label: string }[] = [
  { value: "linear", label: "Linear" },
  { value: "ease", label: "Ease" },
  { value: "hold", label: "Hold" },
];

export function KeyframeRows({
  clip,
  time,
  onPatch,
}: {
  clip: TimelineClip;
  /** The playhead on the timeline. */
  time: number;
  onPatch: (patch: Partial<TimelineClip>, field: string) => void;
}) {
  const local = time - clip.start;
  const inside = local >= 0 && local <= clip.end - clip.start;
  return (
    <div className="key-rows">
      {KEY_PROPERTIES.map(({ id, label }) => {
        const spec = KEY_ROWS[id];
        const keyed = inside && has_key_at(clip, id, local);
        const shown = Math.round(value_at(clip, id, local) * spec.scale);
        const key = keys_of(clip, id).find((k) => Math.abs(k.t - local) < SAME_KEY);
        return (
          <div key={id} className={inside ? "key-row" : "key-row is-disabled"}>
            <button
              type="button"
              className={keyed ? "icon-btn key-row__diamond is-on" : "icon-btn key-row__diamond"}
              disabled={!inside}
              aria-label={keyed ? `Remove the ${label} key here` : `Add a ${label} key here`}
              data-tip={keyed ? `Remove the ${label} key here` : `Add a ${label} key here`}
              onClick={() =>
                onPatch(keyed ? remove_key(clip, id, local) : set_key(clip, id, local, value_at(clip, id, local)), `key-${id}`)
              }
            >
              <Icon name="target" size={16} />
            </button>
            <label className="key-row__label">
              {label}
              <input
                type="number"
                aria-label={label}
                disabled={!inside}
                min={spec.min}
                max={spec.max}
                value={shown}
                onChange={(e) => {
                  const v = Number(e.currentTarget.value);
                  if (!Number.isFinite(v) || e.currentTarget.value === "") return;
                  const clamped = Math.min(spec.max, Math.max(spec.min, v));
                  onPatch(set_key(clip, id, local, clamped / spec.scale), `key-${id}`);
                }}
              />
              <span className="key-row__unit">{spec.unit}</span>
            </label>
            {keyed && key ? (
              <Dropdown
                label={`${label} curve`}
                value={key.ease ?? "ease"}
                options={EASES}
                onChange={(ease) => onPatch(set_key_ease(clip, id, local, ease), `ease-${id}`)}
              />
            ) : null}
          </div>
        );
      })}
    </div>
  );
}
