// Building blocks the inspector and the feature panels make their sections of:
// smart card, listening progress, level slider, "More settings", panel group,
// hover help, speed chips and the clip mask editor.

import { createContext, useContext, useState, type ReactNode } from "react";
import { Icon } from "../../app/kit/icons";
import { NumberField, ProgressBar, Toggle } from "../../app/kit/controls";
import { use_settings } from "../../app/stores/settings";
import type { TimelineClip } from "../../project/types";
import { clip_mask, mask_from_outline, mask_position, with_motion, with_position, with_shape, type ClipMask } from "../mask";

export function SmartCard({
  icon,
  title,
  lede,
  aside,
  children,
}: {
  icon: string;
  title: string;
  lede?: ReactNode;
  aside?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <section className="smart-card">
      <header className="smart-card__head">
        <span className="smart-card__icon">
          <Icon name={icon} size={20} />
        </span>
        <div className="smart-card__text">
          <h3 className="smart-card__title">{title}</h3>
          {lede ? <p className="smart-card__lede">{lede}</p> : null}
        </div>
        {aside}
      </header>
      {children !== undefined && children !== null ? <div className="smart-card__body">{children}</div> : null}
    </section>
  );
}

export function ListeningProgress({ percent, label = "Listening…" }: { percent?: number; label?: string }) {
  return <ProgressBar value={percent} label={label} />;
}

export function LevelSlider({
  label,
  low,
  high,
  value,
  onChange,
  onCommit,
}: {
  label: string;
  low: string;
  high: string;
  value: number;
  onChange: (value: number) => void;
  onCommit?: () => void;
}) {
  const shown = Math.round(value * 100);
  return (
    <label className="smart-level" style={{ ["--fill" as string]: `${value * 100}%` }}>
      <span className="smart-level__label">{label}</span>
      <input
        type="range"
        min={0}
        max={100}
        value={shown}
        onChange={(e) => onChange(Number(e.currentTarget.value) / 100)}
        onPointerUp={() => onCommit?.()}
        onKeyUp={() => onCommit?.()}
      />
      <span className="smart-level__ends">
        <span>{low}</span>
        <span>{high}</span>
      </span>
    </label>
  );
}

/** Where a "More settings" block keeps its open state. */
export interface OpenStore {
  read(): boolean | undefined;
  write(open: boolean): void;
}

/** "1" or "0" under one local storage key. */
export function key_store(key: string): OpenStore {
  return {
    read() {
      try {
        const v = localStorage.getItem(key);
        return v === "1" ? true : v === "0" ? false : undefined;
      } catch {
        return undefined;
      }
    },
    write(open) {
      try {
        localStorage.setItem(key, open ? "1" : "0");
      } catch {
        // not remembered this time
      }
    },
  };
}

/** Interface modes open "More settings" by default only where keyframes show. */
export function mode_opens_more(mode: string): boolean {
  return mode === "studio";
}

export function initial_open(store: OpenStore | undefined, default_open: boolean | undefined, mode: string): boolean {
  return store?.read() ?? default_open ?? mode_opens_more(mode);
}

function MoreSettingsBlock({
  label,
  store,
  defaultOpen,
  mode,
  children,
}: {
  label: string;
  store?: OpenStore;
  defaultOpen?: boolean;
  mode: string;
  children: ReactNode;
}) {
  const [open, setOpen] = useState(() => initial_open(store, defaultOpen, mode));
  return (
    <div className={open ? "more-settings is-open" : "more-settings"}>
      <button
        type="button"
        className="more-settings__toggle"
        aria-expanded={open}
        onClick={() => {
          store?.write(!open);
          setOpen(!open);
        }}
      >
        <Icon name={open ? "chevron-down" : "chevron-right"} size={16} />
        {label}
      </button>
      {open ? <div className="more-settings__body">{children}</div> : null}
    </div>
  );
}

export function MoreSettings(props: { label?: string; store?: OpenStore; defaultOpen?: boolean; mode?: string; children: ReactNode }) {
  const setting = use_settings().mode;
  const mode = props.mode ?? setting;
  // A new mode rebuilds the block, so it takes that mode's default when nothing is stored.
  return <MoreSettingsBlock key={mode} mode={mode} label={props.label ?? "More settings"} store={props.store} defaultOpen={props.defaultOpen}>{props.children}</MoreSettingsBlock>;
}

export function PanelGroup({ icon, title, children }: { icon: string; title: string; children: ReactNode }) {
  return (
    <section className="grp">
      <h3 className="grp__t">
        <Icon name={icon} size={20} />
        {title}
      </h3>
      {children}
    </section>
  );
}

// ---- hover help ------------------------------------------------------------------

export const HoverHelpContext = createContext<(value: string | null) => void>(() => {});

export interface HoverHandlers {
  onPointerEnter: () => void;
  onPointerLeave: () => void;
  onFocus: () => void;
  onBlur: () => void;
}

export function use_hover_help(value: string): HoverHandlers {
  const set = useContext(HoverHelpContext);
  return {
    onPointerEnter: () => set(value),
    onFocus: () => set(value),
    onPointerLeave: () => set(null),
    onBlur: () => set(null),
  };
}

export function merge_handlers(a: HoverHandlers, b: Partial<HoverHandlers>): HoverHandlers {
  const both = (k: keyof HoverHandlers) => () => {
    a[k]();
    b[k]?.();
  };
  return { onPointerEnter: both("onPointerEnter"), onPointerLeave: both("onPointerLeave"), onFocus: both("onFocus"), onBlur: both("onBlur") };
}

// ---- speed chips -------------------------------------------------------------------

export const SPEED_CHOICES: readonly { speed: number; needle: number }[] = [
  { speed: 0.5, needle: -95 },
  { speed: 1, needle: -45 },
  { speed: 1.5, needle: 5 },
  { speed: 2, needle: 50 },
];

/** The chosen chip: the clip's constant speed, none while a ramp drives it. */
export function selected_speed(clip: TimelineClip): number | undefined {
  return clip.speedRamp && clip.speedRamp.length > 0 ? undefined : (clip.speed ?? 1);
}

export function SpeedChips({ clip, onChange }: { clip: TimelineClip; onChange: (patch: Partial<TimelineClip>) => void }) {
  const selected = selected_speed(clip);
  return (
    <PanelGroup icon="speed" title="Speed">
      <div className="speed-chips" role="radiogroup" aria-label="Speed">
        {SPEED_CHOICES.map(({ speed, needle }) => (
          <button
            key={speed}
            type="button"
            role="radio"
            aria-checked={selected === speed}
            className={selected === speed ? "speed-chip is-checked" : "speed-chip"}
            onClick={() => onChange({ speed, speedRamp: undefined })}
          >
            <svg className="speed-chip__dial" viewBox="0 0 20 20" aria-hidden="true">
              <path d="M3 14a7 7 0 1 1 14 0" fill="none" stroke="currentColor" strokeWidth="1.6" />
              <line x1="10" y1="14" x2="10" y2="7" stroke="currentColor" strokeWidth="1.8" transform={`rotate(${needle + 45} 10 14)`} />
            </svg>
            {speed}x
          </button>
        ))}
      </div>
    </PanelGroup>
  );
}

// ---- mask editor ------------------------------------------------------------------

type ShapeChoice = "off" | "rect" | "ellipse" | "path";
const SHAPES: readonly { id: ShapeChoice; label: string }[] = [
  { id: "off", label: "Off" },
  { id: "rect", label: "Box" },
  { id: "ellipse", label: "Oval" },
  { id: "path", label: "Draw" },
];

/** Asks the drawing overlay for an outline; none when no overlay is present or the user gave up. */
export type OutlineRequest = () => Promise<[number, number][] | null>;

export function MaskEditor({
  clip,
  time,
  onChange,
  requestOutline,
  playhead,
}: {
  clip: TimelineClip;
  time: number;
  /** The clip-local playhead as it is when a field is changed (the card is not drawn on every frame). */
  playhead?: () => number;
  onChange: (patch: Partial<TimelineClip>) => void;
  requestOutline?: OutlineRequest;
}) {
  const mask = clip_mask(clip);
  const current: ShapeChoice = mask?.shape ?? "off";
  const set = (next: ClipMask | undefined) => onChange({ mask: next });
  const choose = async (shape: ShapeChoice) => {
    if (shape !== "path") return set(with_shape(mask, shape));
    const outline = requestOutline ? await requestOutline() : null;
    const made = outline ? mask_from_outline(outline) : undefined;
    if (!made) return;
    const next: ClipMask = { ...(mask ?? with_shape(undefined, "ellipse")!), ...made, shape: "path" };
    delete next.keys;
    set(next);
  };
  const at = mask ? mask_position(mask, Math.max(0, time)) : { x: 0.5, y: 0.5 };
  const now = () => (playhead ? playhead() : time);
  const percent = (v: number) => Math.round(v * 100);
  return (
    <div className="mask-editor">
      <div className="segmented" role="radiogroup" aria-label="Mask shape">
        {SHAPES.map((s) => (
          <button
            key={s.id}
            type="button"
            role="radio"
            aria-checked={current === s.id}
            className={current === s.id ? "segmented__option is-checked" : "segmented__option"}
            disabled={s.id === "path" && !requestOutline}
            data-tip={s.id === "path" && !requestOutline ? "Drawing on the picture comes with the preview." : undefined}
            onClick={() => void choose(s.id)}
          >
            {s.label}
          </button>
        ))}
      </div>
      {mask?.shape === "path" ? <p className="help">Click Draw again to draw a new shape.</p> : null}
      {mask ? (
        <>
          <NumberField label="Width" unit="%" min={2} max={100} defaultValue={60} slider value={percent(mask.w)} onChange={(v) => set({ ...mask, w: v / 100 })} />
          <NumberField label="Height" unit="%" min={2} max={100} defaultValue={60} slider value={percent(mask.h)} onChange={(v) => set({ ...mask, h: v / 100 })} />
          <NumberField label="Position X" unit="%" min={0} max={100} defaultValue={50} slider value={percent(at.x)} onChange={(v) => set(with_position(mask, "x", v / 100, now()))} />
          <NumberField label="Position Y" unit="%" min={0} max={100} defaultValue={50} slider value={percent(at.y)} onChange={(v) => set(with_position(mask, "y", v / 100, now()))} />
          <NumberField label="Soft edge" unit="%" min={0} max={100} defaultValue={20} slider value={percent(mask.feather ?? 0)} onChange={(v) => set({ ...mask, feather: v / 100 })} />
          <div className="field-row">
            <span>Hide the inside instead</span>
            <Toggle label="Hide the inside instead" checked={mask.invert === true} onChange={(on) => set({ ...mask, invert: on })} />
          </div>
          <div className="field-row">
            <span>Move over time</span>
            <Toggle label="Move over time" checked={(mask.keys?.length ?? 0) > 0} onChange={(on) => set(with_motion(mask, on, now()))} />
          </div>
          {(mask.keys?.length ?? 0) > 0 ? <p className="help">Move the playhead, then change the position: the mask glides between them.</p> : null}
        </>
      ) : null}
    </div>
  );
}
