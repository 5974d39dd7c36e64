// The inspector's keyframe rows: one row per property at the playhead, where
// typing a value always keys it.

import { memo, useMemo, useRef } from "react";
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
  playhead,
  onPatch,
}: {
  clip: TimelineClip;
  /** The playhead on the timeline, as the rows are drawn. */
  time: number;
  /** The playhead as it is when a row is pressed (the rows are not drawn on every frame). */
  playhead?: () => number;
  onPatch: (patch: Partial<TimelineClip>, field: string) => void;
}) {
  const local = time - clip.start;
  const inside = local >= 0 && local <= clip.end - clip.start;
  // The rows draw again only when what they show changes, not on every frame of playback;
  // a press reads the playhead as it is then.
  const drawn = useRef(local);
  drawn.current = local;
  const start = clip.start;
  const at = useMemo(() => ({ get current() { return playhead ? playhead() - start : drawn.current; } }), [playhead, start]);
  return (
    <div className="key-rows">
      {KEY_PROPERTIES.map(({ id, label }) => {
        const key = keys_of(clip, id).find((k) => Math.abs(k.t - local) < SAME_KEY);
        return (
          <KeyRow
            key={id}
            id={id}
            label={label}
            clip={clip}
            at={at}
            inside={inside}
            keyed={inside && has_key_at(clip, id, local)}
            shown={Math.round(value_at(clip, id, local) * KEY_ROWS[id].scale)}
            ease={key ? (key.ease ?? "ease") : undefined}
            onPatch={onPatch}
          />
        );
      })}
    </div>
  );
}

const KeyRow = memo(function KeyRow({
  id,
  label,
  clip,
  at,
  inside,
  keyed,
  shown,
  ease,
  onPatch,
}: {
  id: KeyProperty;
  label: string;
  clip: TimelineClip;
  at: { readonly current: number };
  inside: boolean;
  keyed: boolean;
  shown: number;
  /** The curve of the key at the playhead, when there is one. */
  ease: Ease | undefined;
  onPatch: (patch: Partial<TimelineClip>, field: string) => void;
}) {
  const spec = KEY_ROWS[id];
  return (
    <div className={inside ? "key-row" : "key-row is-disabled"}>
      <button
        type="button"
        className={keyed ? "icon-btn key-row__diamond is-on" : "icon-btn key-row__diamond"}
        disabled={!inside}
        aria-label={keyed ? `Remove the ${label} key here` : `Add a ${label} key here`}
        data-tip={keyed ? `Remove the ${label} key here` : `Add a ${label} key here`}
        onClick={() => {
          const local = at.current;
          onPatch(keyed ? remove_key(clip, id, local) : set_key(clip, id, local, value_at(clip, id, local)), `key-${id}`);
        }}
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
            onPatch(set_key(clip, id, at.current, clamped / spec.scale), `key-${id}`);
          }}
        />
        <span className="key-row__unit">{spec.unit}</span>
      </label>
      {keyed && ease !== undefined ? (
        <Dropdown label={`${label} curve`} value={ease} options={EASES} onChange={(next) => onPatch(set_key_ease(clip, id, at.current, next), `ease-${id}`)} />
      ) : null}
    </div>
  );
});
