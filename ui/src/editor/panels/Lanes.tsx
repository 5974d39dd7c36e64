// Lanes drawn over a video clip on the timeline: the speed lane (time
// remapping) and a keyframe lane of one property, plus the key menu's items.
// Both send live edits; releasing the pointer ends the gesture as one undo step.

import { useRef, type PointerEvent as ReactPointerEvent } from "react";
import type { MenuEntry } from "../../app/kit/ContextMenu";
import type { Ease, RampKey, TimelineClip } from "../../project/types";
import { keys_of, move_key, remove_key, set_key_ease, type KeyProperty } from "../keyframes";
import {
  add_ramp_key,
  ramp_speed_at,
  remove_ramp_key,
  scale_ramp_keys,
  source_span,
  speed_at_time,
  speed_curve_points,
  speed_lane_height,
  speed_lane_speed,
  clamp_speed,
  timeline_time_at,
} from "../ramps";
import type { LiveEditEvent } from "../screen/live";
import { use_settings } from "../../app/stores/settings";
import { find_clip } from "../../project/document";
import { update_clip } from "../../project/model";
import { mode_settings } from "../layout";
import { use_editor, use_ui, type EditorStore } from "../screen/store";
import { SoundLanes } from "../sound/SoundLanes";

type Live = (event: LiveEditEvent) => void;

const percent = (v: number) => `${Math.round(v * 100)}%`;

export function lane_fraction(e: { clientX: number; clientY: number }, el: Element): { x: number; y: number } {
  const box = el.getBoundingClientRect();
  return {
    x: Math.min(1, Math.max(0, (e.clientX - box.left) / Math.max(1, box.width))),
    y: Math.min(1, Math.max(0, (e.clientY - box.top) / Math.max(1, box.height))),
  };
}

export function ctrl_or_cmd(e: { ctrlKey: boolean; metaKey: boolean }): boolean {
  return e.ctrlKey || e.metaKey;
}

/** The keys the lane edits: the ramp, or two keys at the constant speed. */
function lane_keys(clip: TimelineClip): RampKey[] {
  if (clip.speedRamp && clip.speedRamp.length > 0) return [...clip.speedRamp].sort((a, b) => a.t - b.t);
  const s = clip.speed ?? 1;
  return [
    { t: 0, speed: s },
    { t: 1, speed: s },
  ];
}

/** Drags with pointer capture: each move reports a new key list, release ends the live edit. */
export function use_drag(live: Live) {
  const moved = useRef(false);
  return (e: ReactPointerEvent<Element>, on_move: (ev: PointerEvent) => void) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    moved.current = false;
    const target = e.currentTarget as Element;
    target.setPointerCapture?.(e.pointerId);
    const move = (ev: PointerEvent) => {
      moved.current = true;
      on_move(ev);
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      if (moved.current) live({ type: "end" });
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
}

export function SpeedLane({ clip, live }: { clip: TimelineClip; live: Live }) {
  const lane = useRef<HTMLDivElement>(null);
  const drag = use_drag(live);
  const keys = lane_keys(clip);
  const ramped = Boolean(clip.speedRamp && clip.speedRamp.length > 0);
  const points = speed_curve_points(clip)
    .map((p) => `${p.x},${p.y}`)
    .join(" ");
  const length = Math.max(1e-6, clip.end - clip.start);
  const span = source_span(clip);
  const key_x = (k: RampKey) => ((timeline_time_at(clip, (clip.inPoint ?? 0) + k.t * span) - clip.start) / length) * 100;

  const on_curve = (e: ReactPointerEvent<SVGPolylineElement>) => {
    if (!lane.current) return;
    const at = lane_fraction(e, lane.current);
    const t = clip.start + at.x * length;
    if (ctrl_or_cmd(e)) {
      e.preventDefault();
      e.stopPropagation();
      live({ type: "ramp", id: clip.id, keys: add_ramp_key(clip, t) });
      live({ type: "end" });
      return;
    }
    const base = Math.max(0.1, speed_at_time(clip, t));
    drag(e, (ev) => {
      const y = lane_fraction(ev, lane.current!).y;
      live({ type: "ramp", id: clip.id, keys: scale_ramp_keys(keys, speed_lane_speed(y) / base) });
    });
  };

  return (
    <div ref={lane} className="speed-lane" role="group" aria-label="Speed (time remapping)">
      <svg className="speed-lane__svg" viewBox="0 0 100 100" preserveAspectRatio="none">
        <line x1="0" x2="100" y1="50" y2="50" className="speed-lane__one" />
        <polyline points={points} className="speed-lane__curve" />
        <polyline points={points} className="speed-lane__hit" onPointerDown={on_curve}>
          <title>Speed: drag up or down. Ctrl-click to add a speed key.</title>
        </polyline>
      </svg>
      {ramped
        ? keys.map((k, i) => (
            <span
              key={i}
              className="speed-lane__key"
              style={{ left: `${key_x(k)}%`, top: `${speed_lane_height(k.speed)}%` }}
              data-tip={`${percent(k.speed)}: drag up or down, double-click to remove`}
              onPointerDown={(e) =>
                drag(e, (ev) => {
                  const y = lane_fraction(ev, lane.current!).y;
                  live({ type: "ramp", id: clip.id, keys: keys.map((kk, j) => (j === i ? { ...kk, speed: clamp_speed(speed_lane_speed(y)) } : kk)) });
                })
              }
              onDoubleClick={(e) => {
                e.stopPropagation();
                live({ type: "ramp", id: clip.id, keys: remove_ramp_key(keys, i) });
                live({ type: "end" });
              }}
            />
          ))
        : null}
      <span className="speed-lane__label">{percent(ramp_speed_at(clip.speedRamp?.length ? clip.speedRamp : lane_keys(clip), 0.5))}</span>
    </div>
  );
}

const EASE_CLASS: Record<Ease, string> = { linear: "keylane__key--linear", hold: "keylane__key--hold", ease: "keylane__key--ease" };

export function KeyLane({
  clip,
  property,
  live,
  onMenu,
}: {
  clip: TimelineClip;
  property: KeyProperty;
  live: Live;
  /** Right-click on a key: where, and which key. */
  onMenu: (time: number, x: number, y: number) => void;
}) {
  const lane = useRef<HTMLDivElement>(null);
  const drag = use_drag(live);
  const length = Math.max(1e-6, clip.end - clip.start);
  return (
    <div ref={lane} className="keylane" role="group" aria-label={`${property} keyframes`}>
      {keys_of(clip, property).map((k) => {
        const ease = k.ease ?? "ease";
        return (
          <span
            key={k.t}
            className={`keylane__key ${EASE_CLASS[ease]}`}
            style={{ left: `${(k.t / length) * 100}%` }}
            data-tip={`${k.t.toFixed(2)} s · ${ease}: drag to move, right-click for options`}
            onContextMenu={(e) => {
              e.preventDefault();
              e.stopPropagation();
              onMenu(k.t, e.clientX, e.clientY);
            }}
            onPointerDown={(e) => {
              // live edits start from the document of the press, so each move is the key's whole trip
              const base = clip;
              drag(e, (ev) => {
                const x = lane_fraction(ev, lane.current!).x;
                live({ type: "patch", id: clip.id, patch: move_key(base, property, k.t, Math.round(x * length * 30) / 30) });
              });
            }}
          />
        );
      })}
    </div>
  );
}

/** The key menu: the three curves (the key's own checked) and delete; each is one undo step. */
export function key_menu_items(clip: TimelineClip, property: KeyProperty, time: number, commit: (patch: Partial<TimelineClip>) => void): MenuEntry[] {
  const key = keys_of(clip, property).find((k) => Math.abs(k.t - time) < 1 / 60);
  const ease = key?.ease ?? "ease";
  const curve = (label: string, value: Ease): MenuEntry => ({
    label,
    checked: ease === value,
    onSelect: () => commit(set_key_ease(clip, property, time, value)),
  });
  return [
    curve("Linear", "linear"),
    curve("Ease in and out", "ease"),
    curve("Hold", "hold"),
    { separator: true },
    { label: "Delete keyframe", icon: "delete", danger: true, onSelect: () => commit(remove_key(clip, property, time)) },
  ];
}

/** The lane a clip shows for the timeline's keyframe view: speed, one property's keys, or none. */
export function ClipLanes({ clip, kind }: { clip: TimelineClip; kind: string }) {
  const store = use_editor();
  const view = use_ui((ui) => ui.keyframeView);
  const mode = use_settings().mode;
  const keyframes = mode_settings(mode).keyframes;
  const sound = mode === "quick" ? null : <SoundLanes clip={clip} kind={kind} live={(e) => store.live(e)} />;
  if (!keyframes || kind !== "video" || !view) return sound;
  if (view === "speed") {
    if (!clip.source || clip.still) return null;
    return <SpeedLane clip={clip} live={(e) => store.live(e)} />;
  }
  return (
    <KeyLane
      clip={clip}
      property={view}
      live={(e) => store.live(e)}
      onMenu={(time, x, y) => store.set_ui({ menu: { kind: "key", clipId: clip.id, time, property: view, x, y } })}
    />
  );
}

/** The key menu of a right-clicked key; each choice is one undo step. */
export function key_menu(store: EditorStore, menu: { clipId: string; time: number; property: string }): MenuEntry[] {
  const clip = find_clip(store.visible(), menu.clipId)?.clip;
  if (!clip) return [];
  return key_menu_items(clip, menu.property as KeyProperty, menu.time, (patch) => store.apply((d) => update_clip(d, clip.id, patch)));
}
