// The right-hand properties panel: the selected clip's cards, or the project
// settings when nothing is selected. Every field change goes out as a patch of
// the clip named by the fields it touches, so the editor merges a run of changes
// to one field into one undo step.

import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type ComponentType, type ReactNode, type Ref } from "react";
import { ContextMenu, type MenuEntry } from "../../app/kit/ContextMenu";
import { IconButton, NumberField, Toggle } from "../../app/kit/controls";
import { Icon } from "../../app/kit/icons";
import type { InterfaceMode } from "../../app/stores/settings";
import type { ProjectDocument, TimelineClip, TrackKind } from "../../project/types";
import { retime_caption_text } from "../../captions/words";
import { safe_margins } from "../timecode";
import { apply_ramp_with_sound, constant_ramp } from "../ramps";
import { with_click_zooms } from "../../recording/click_zoom";
import { CLIP_KINDS, plan_cards, recorded_clicks, type CardId, type FeatureCard } from "../inspector_cards";
import { KeyframeRows } from "./KeyframeRows";
import { KEY_PROPERTIES, keys_of } from "../keyframes";
import { clip_mask } from "../mask";
import { MaskEditor, MoreSettings, PanelGroup, SpeedChips, type OpenStore, type OutlineRequest } from "./blocks";
import { ProjectSettings } from "./ProjectSettings";
import { SpeedPanel } from "./SpeedPanel";
import { TimeText } from "./TimeDisplay";
import { count_text } from "../../app/format";

/** What a card supplied by a feature subsystem gets. */
export interface FeatureCardProps {
  doc: ProjectDocument;
  clip: TimelineClip;
  /** The playhead when the card is drawn: given only to the cards in `PLAYHEAD_CARDS`. */
  time: number;
  /** The playhead now, for a card that needs it only when pressed. */
  playhead: () => number;
  patch: (patch: Partial<TimelineClip>, fields: string) => void;
  apply: (doc: ProjectDocument, message: string) => void;
}

/**
 * Cards of feature subsystems by id. A subsystem registers its card here when it
 * exists; until then the inspector leaves that card out.
 */
export const FEATURE_CARDS: Partial<Record<FeatureCard, ComponentType<FeatureCardProps>>> = {};

export interface InspectorProps {
  doc: ProjectDocument;
  clip?: TimelineClip;
  kind?: TrackKind;
  /** The playhead on the timeline (when `playhead` is not given). */
  time?: number;
  /**
   * The live playhead: the cards that show something at it read it themselves,
   * so the rest of the inspector is not drawn again on every frame of playback.
   */
  playhead?: LivePlayhead;
  mode: InterfaceMode;
  /** A change of the selected clip; `fields` names what it touches (the merge key's last part). */
  onPatch: (id: string, patch: Partial<TimelineClip>, fields: string) => void;
  /** A change of the whole project, with what to tell the user. */
  onApply: (doc: ProjectDocument, message: string) => void;
  onDelete: () => void;
  onCollapse: () => void;
  /** The current key of an action, for menu hints. */
  keyOf?: (action: string) => string | undefined;
  requestOutline?: OutlineRequest;
  /** Shows a clip patch on the picture without committing it; none ends the preview. */
  onHover?: (patch: Partial<TimelineClip> | null) => void;
  /** The panel's element. */
  ref?: Ref<HTMLElement>;
}

/** A playhead the inspector's cards can follow. */
export interface LivePlayhead {
  get: () => number;
  subscribe: (listener: () => void) => () => void;
}

export const MORE_KEY = "kavra.inspector.more.v1";

/** Craft remembers each "More settings" section's state in one map; Studio opens them all. */
export function section_store(section: string, mode: InterfaceMode): OpenStore | undefined {
  if (mode !== "craft") return undefined;
  const read_map = (): Record<string, boolean> => {
    try {
      const v: unknown = JSON.parse(localStorage.getItem(MORE_KEY) ?? "{}");
      return typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Record<string, boolean>) : {};
    } catch {
      return {};
    }
  };
  return {
    read: () => {
      const v = read_map()[section];
      return typeof v === "boolean" ? v : undefined;
    },
    write: (open) => {
      try {
        localStorage.setItem(MORE_KEY, JSON.stringify({ ...read_map(), [section]: open }));
      } catch {
        // not remembered this time
      }
    },
  };
}

export { with_click_zooms };

function Card({ title, icon, children }: { title: string; icon: string; children: ReactNode }) {
  return (
    <PanelGroup icon={icon} title={title}>
      {children}
    </PanelGroup>
  );
}

const TEXT_PRESETS = [
  { id: "title", label: "Title" },
  { id: "subtitle", label: "Subtitle" },
  { id: "body", label: "Body" },
  { id: "boxed", label: "Boxed" },
  { id: "outline", label: "Outline" },
  { id: "neon", label: "Neon" },
] as const;
const TEXT_COLOURS = ["#F5F4F0", "#FFB547", "#F472B6", "#5B8CFF", "#2FD4A3", "#0B0B0F"] as const;
const TEXT_DEFAULTS = { preset: "subtitle", y: 0.7, size: 0.045, color: "#F5F4F0", align: "center" };

/** The Position Y range of text; with the safe lock on it stays inside the aspect's safe area. */
export function text_y_range(doc: ProjectDocument): [number, number] {
  if (doc.safeLock !== true) return [5, 95];
  const m = safe_margins(doc.aspect);
  return [Math.max(5, Math.round((m.top + 0.02) * 100)), Math.min(95, Math.round((1 - m.bottom - 0.02) * 100))];
}

export function Inspector(props: InspectorProps) {
  const { doc, clip, kind, time = 0, mode } = props;
  const has_feature = (card: FeatureCard) => FEATURE_CARDS[card] !== undefined;
  const plan = plan_cards({ clip, kind, doc, mode, has_feature });
  const body = useRef<HTMLDivElement>(null);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [scroll, setScroll] = useState(false);

  const check = () => {
    const el = body.current;
    if (el) setScroll(el.scrollHeight - el.scrollTop - el.clientHeight > 2);
  };
  // Checked when the cards or their sizes change, not on every render: the cards follow the
  // playhead, and measuring each frame while playing would lay the page out twice a frame.
  const cards = [clip?.id, kind, mode, ...plan.main, ...plan.more].join(" ");
  useLayoutEffect(() => {
    const el = body.current;
    // The observer's first report comes after the frame's own layout; measuring here as well
    // would lay the page out in the middle of a split's or an undo's commit.
    if (!el || typeof ResizeObserver === "undefined") return check();
    const observer = new ResizeObserver(check);
    observer.observe(el);
    for (const child of Array.from(el.children)) observer.observe(child);
    return () => observer.disconnect();
  }, [cards]);
  useEffect(() => {
    window.addEventListener("resize", check);
    return () => window.removeEventListener("resize", check);
  }, []);

  // The cards get handlers that keep their identity while the clip does, so a card that
  // does not read the playhead is not drawn again on every frame of playback.
  const latest = useRef(props);
  latest.current = props;
  const hovers = props.onHover !== undefined;
  const context = useMemo<CardContext>(
    () => ({
      doc,
      clip,
      kind,
      patch: (p, fields) => {
        if (clip) latest.current.onPatch(clip.id, p, fields);
      },
      onApply: (next, message) => latest.current.onApply(next, message),
      onHover: hovers ? (p) => latest.current.onHover?.(p) : undefined,
      requestOutline: props.requestOutline,
      playhead: () => latest.current.playhead?.get() ?? latest.current.time ?? 0,
    }),
    [doc, clip, kind, hovers, props.requestOutline],
  );
  const patch = context.patch;
  const live = props.playhead;
  const card = (id: CardId): ReactNode =>
    !PLAYHEAD_CARDS.has(id) ? (
      <CardSlot key={id} id={id} time={0} context={context} />
    ) : live ? (
      <LiveCardSlot key={id} id={id} playhead={live} context={context} />
    ) : (
      <CardSlot key={id} id={id} time={clip ? PLAYHEAD_CARDS.get(id)!(clip, time) : 0} context={context} />
    );

  const kind_info = kind ? CLIP_KINDS[kind] : undefined;
  const menu_items: MenuEntry[] = [
    ...(kind === "video"
      ? [{ label: "Reset size and position", icon: "reset", onSelect: () => patch({ zoom: 1, pos: undefined, opacity: undefined }, "zoom,pos,opacity") }]
      : []),
    { label: "Hide properties", icon: "eye-off", shortcut: props.keyOf?.("view.panels"), onSelect: props.onCollapse },
    { separator: true },
    { label: "Delete clip", icon: "delete", danger: true, shortcut: props.keyOf?.("edit.delete"), onSelect: props.onDelete },
  ];

  return (
    <aside ref={props.ref} className="inspector" aria-label="Properties">
      <header className="inspector__head">
        {clip && kind_info ? (
          <>
            <span className="inspector__kind" data-tip={kind_info.label} style={{ background: `var(${kind_info.accent})` }}>
              <Icon name={kind_info.icon} size={18} />
            </span>
            <div className="inspector__title">
              <strong>{clip.text || clip.label}</strong>
              <TimeText seconds={clip.end - clip.start} />
            </div>
            <IconButton
              icon="more-horizontal"
              label="More"
              onClick={(e) => {
                const box = e.currentTarget.getBoundingClientRect();
                setMenu({ x: box.right - 200, y: box.bottom + 4 });
              }}
            />
          </>
        ) : (
          <>
            <div className="inspector__title">
              <strong>Project settings</strong>
            </div>
            <IconButton icon="eye-off" label="Hide properties" onClick={props.onCollapse} />
          </>
        )}
      </header>
      <div ref={body} className={scroll ? "inspector__body can-scroll" : "inspector__body"} onScroll={check}>
        {plan.main.map(card)}
        {plan.more.length > 0 ? (
          <MoreSettings key={`${clip?.id}-more`} mode={mode} store={section_store(kind ?? "clip", mode)}>
            {plan.more.map(card)}
          </MoreSettings>
        ) : null}
      </div>
      {menu ? <ContextMenu x={menu.x} y={menu.y} items={menu_items} onClose={() => setMenu(null)} /> : null}
    </aside>
  );
}

/** What every card of the selected clip is drawn from, besides the playhead. */
interface CardContext {
  doc: ProjectDocument;
  clip?: TimelineClip;
  kind?: TrackKind;
  patch: Patch;
  onApply: (doc: ProjectDocument, message: string) => void;
  onHover?: (patch: Partial<TimelineClip> | null) => void;
  requestOutline?: OutlineRequest;
  playhead: () => number;
}

/** Whether the playhead is over the clip (ends included), as the cards count it. */
const over_clip = (clip: TimelineClip, t: number) => t >= clip.start && t <= clip.end;

/** For a card that shows only whether the playhead is over the clip: one time for anywhere on it. */
const over_only = (clip: TimelineClip, t: number) => (over_clip(clip, t) ? clip.start : card_time(clip, t));

/**
 * The cards that show something at the playhead, each with the time it is drawn
 * at for a playhead time (a press reads the live playhead); the others get a
 * fixed time. The level and look cards read the playhead themselves.
 */
const PLAYHEAD_CARDS = new Map<CardId, (clip: TimelineClip, t: number) => number>([
  // a mask or clip without keys looks the same all over the clip
  ["mask", (clip, t) => ((clip_mask(clip)?.keys?.length ?? 0) > 0 ? card_time(clip, t) : over_only(clip, t))],
  ["keyframes", (clip, t) => (KEY_PROPERTIES.some(({ id }) => keys_of(clip, id).length > 0) ? card_time(clip, t) : over_only(clip, t))],
  ["speedRamp", over_only],
  ["camera", card_time],
]);

const CardSlot = memo(function CardSlot({ id, time, context }: { id: CardId; time: number; context: CardContext }) {
  return render_card(id, time, context);
});

/** Just outside the selected clip: what a playhead card shows anywhere before or after it. */
const OUTSIDE = 1e-6;

/**
 * The time a playhead card is drawn at. Off the selected clip every card shows
 * the same as at its nearest edge (not inside, the edge's value), so a playhead
 * moving elsewhere draws none of them again.
 */
export function card_time(clip: TimelineClip | undefined, t: number): number {
  if (!clip) return 0;
  if (t < clip.start) return clip.start - OUTSIDE;
  if (t > clip.end) return clip.end + OUTSIDE;
  return t;
}

/** A playhead card that follows the live playhead, drawn again only when its time changes. */
const LiveCardSlot = memo(function LiveCardSlot({ id, playhead, context }: { id: CardId; playhead: LivePlayhead; context: CardContext }) {
  const clip = context.clip;
  const shown = PLAYHEAD_CARDS.get(id) ?? card_time;
  const get = useCallback(() => (clip ? shown(clip, playhead.get()) : 0), [clip, playhead, shown]);
  const time = useSyncExternalStore(playhead.subscribe, get, get);
  return render_card(id, time, context);
});

function render_card(id: CardId, time: number, context: CardContext): ReactNode {
  const { doc, clip, kind, patch, onApply } = context;
  if (!clip || !kind) return id === "project" ? <ProjectSettings key="project" doc={doc} apply={onApply} /> : null;
  const Feature = FEATURE_CARDS[id as FeatureCard];
  if (Feature) return <Feature key={id} doc={doc} clip={clip} time={time} playhead={context.playhead} patch={patch} apply={onApply} />;
  switch (id) {
    case "adjustment":
      return (
        <Card key={id} icon="layers" title="Adjustment layer">
          <p className="help">Its colour applies to everything on the tracks below it, for as long as it lasts.</p>
        </Card>
      );
    case "screenRecording":
      return <ScreenRecordingCard key={id} clip={clip} onApply={(p, on) => onApply(doc_with(doc, clip.id, p), on ? "Clicks now zoom in." : "Click zooms switched off.")} />;
    case "speed":
      return (
        <SpeedChips
          key={id}
          clip={clip}
          // a multicam clip's sound sits on separate clips, so its speed goes through a ramp that carries them along
          onChange={(p) => (clip.multi ? onApply(apply_ramp_with_sound(doc, clip.id, constant_ramp(p.speed ?? 1)), "") : patch(p, "speed"))}
        />
      );
    case "videoAdvanced":
      return <VideoAdvanced key={id} clip={clip} patch={patch} />;
    case "mask":
      return (
        <Card key={id} icon="crop" title="Mask">
          <MaskEditor clip={clip} time={time - clip.start} playhead={() => context.playhead() - clip.start} onChange={(p) => patch(p, "mask")} requestOutline={context.requestOutline} />
        </Card>
      );
    case "keyframes":
      return (
        <Card key={id} icon="target" title="Keyframes">
          <KeyframeRows clip={clip} time={time} playhead={context.playhead} onPatch={patch} />
        </Card>
      );
    case "speedRamp":
      return <SpeedPanel key={id} doc={doc} clip={clip} isVideo={kind === "video"} time={time} playhead={context.playhead} onApply={onApply} />;
    case "soundAdvanced":
      return <SoundAdvanced key={id} clip={clip} patch={patch} />;
    case "words":
      return (
        <Card key={id} icon="text" title="Words">
          <textarea
            className="text-area"
            rows={3}
            aria-label="Words"
            value={clip.text ?? clip.label ?? ""}
            onChange={(e) => {
              const text = e.currentTarget.value;
              patch(clip.words?.length ? { words: retime_caption_text(clip, text).words, text, label: text } : { text, label: text }, "text");
            }}
          />
        </Card>
      );
    case "style":
      return <TextStyle key={id} clip={clip} patch={patch} hover={context.onHover} />;
    case "textAdvanced":
      return <TextAdvanced key={id} doc={doc} clip={clip} patch={patch} />;
    default:
      return null;
  }
}

function doc_with(doc: ProjectDocument, id: string, p: Partial<TimelineClip>): ProjectDocument {
  return {
    ...doc,
    updatedAt: Date.now(),
    tracks: doc.tracks.map((t) => (t.clips.some((c) => c.id === id) ? { ...t, clips: t.clips.map((c) => (c.id === id ? strip({ ...c, ...p }) : c)) } : t)),
  };
}

function strip(clip: TimelineClip): TimelineClip {
  for (const k of Object.keys(clip)) if (clip[k] === undefined) delete clip[k];
  return clip;
}

function ScreenRecordingCard({ clip, onApply }: { clip: TimelineClip; onApply: (p: Partial<TimelineClip>, on: boolean) => void }) {
  const clicks = recorded_clicks(clip);
  const zoom_keys = Array.isArray(clip.zoomKeys) ? (clip.zoomKeys as { x?: number }[]) : [];
  const on = zoom_keys.some((k) => typeof k.x === "number");
  return (
    <Card icon="screen" title="Screen recording">
      <div className="field-row">
        <span>Zoom in where you clicked</span>
        <Toggle label="Zoom in where you clicked" checked={on} onChange={(next) => onApply(with_click_zooms(clip, next), next)} />
      </div>
      <p className="help">{count_text(clicks.length, "click")} logged while recording.</p>
    </Card>
  );
}

type Patch = (p: Partial<TimelineClip>, fields: string) => void;

function VideoAdvanced({ clip, patch }: { clip: TimelineClip; patch: Patch }) {
  const scale = Math.round((clip.zoom ?? 1) * 100);
  const cropped = Boolean(clip.cropPath);
  const framing_off = cropped || scale <= 100;
  const pos = clip.pos ?? { x: 0, y: 0 };
  const set_pos = (axis: "x" | "y", v: number) => {
    const next = { ...pos, [axis]: v / 100 };
    patch({ pos: next.x === 0 && next.y === 0 ? undefined : next }, "pos");
  };
  return (
    <Card icon="adjust" title="Advanced">
      <NumberField label="Scale" unit="%" min={100} max={250} defaultValue={100} slider disabled={cropped} value={scale} onChange={(v) => patch({ zoom: v / 100 }, "zoom")} />
      <NumberField label="Position X" unit="px" min={-100} max={100} defaultValue={0} disabled={framing_off} value={Math.round(pos.x * 100)} onChange={(v) => set_pos("x", v)} />
      <NumberField label="Position Y" unit="px" min={-100} max={100} defaultValue={0} disabled={framing_off} value={Math.round(pos.y * 100)} onChange={(v) => set_pos("y", v)} />
      <p className="help">{cropped ? "Fit to shape is following speakers, so it sets the framing." : scale <= 100 ? "Scale up to move the picture around." : null}</p>
      <NumberField
        label="Opacity"
        unit="%"
        min={0}
        max={100}
        defaultValue={100}
        slider
        value={Math.round((clip.opacity ?? 1) * 100)}
        onChange={(v) => patch({ opacity: v >= 100 ? undefined : v / 100 }, "opacity")}
      />
      <NumberField label="Volume" unit="%" min={0} max={150} defaultValue={100} slider value={Math.round((clip.volume ?? 1) * 100)} onChange={(v) => patch({ volume: v / 100 }, "volume")} />
    </Card>
  );
}

function SoundAdvanced({ clip, patch }: { clip: TimelineClip; patch: Patch }) {
  return (
    <Card icon="adjust" title="Advanced">
      <NumberField label="Volume" unit="%" min={0} max={150} defaultValue={100} slider value={Math.round((clip.volume ?? 1) * 100)} onChange={(v) => patch({ volume: v / 100 }, "volume")} />
      <NumberField label="Fade in" unit=" s" min={0} max={5} step={0.1} defaultValue={0} value={clip.fadeIn ?? 0} onChange={(v) => patch({ fadeIn: v }, "fadeIn")} />
      <NumberField label="Fade out" unit=" s" min={0} max={5} step={0.1} defaultValue={0} value={clip.fadeOut ?? 0} onChange={(v) => patch({ fadeOut: v }, "fadeOut")} />
    </Card>
  );
}

function text_style(clip: TimelineClip): Record<string, unknown> {
  return { ...TEXT_DEFAULTS, ...(clip.style ?? {}) };
}

function TextStyle({ clip, patch, hover }: { clip: TimelineClip; patch: Patch; hover?: (p: Partial<TimelineClip> | null) => void }) {
  const style = text_style(clip);
  return (
    <Card icon="text" title="Style">
      <div className="style-presets" role="group" aria-label="Text style">
        {TEXT_PRESETS.map((p) => (
          <button
            key={p.id}
            type="button"
            aria-pressed={style.preset === p.id}
            className={`style-preset style-preset--${p.id}${style.preset === p.id ? " is-active" : ""}`}
            onClick={() => {
              hover?.(null);
              patch({ style: { ...style, preset: p.id } }, "style");
            }}
            onPointerEnter={() => hover?.({ style: { ...style, preset: p.id } })}
            onPointerLeave={() => hover?.(null)}
          >
            {p.label}
          </button>
        ))}
      </div>
      <div className="swatches" role="group" aria-label="Text colour">
        {TEXT_COLOURS.map((c) => (
          <button
            key={c}
            type="button"
            className={String(style.color).toLowerCase() === c.toLowerCase() ? "swatch is-active" : "swatch"}
            style={{ background: c }}
            aria-label={`Colour ${c}`}
            onClick={() => patch({ style: { ...style, color: c } }, "style")}
          />
        ))}
      </div>
    </Card>
  );
}

function TextAdvanced({ doc, clip, patch }: { doc: ProjectDocument; clip: TimelineClip; patch: Patch }) {
  const style = text_style(clip);
  const [lo, hi] = text_y_range(doc);
  const y = Math.min(hi, Math.max(lo, Math.round(Number(style.y) * 100)));
  return (
    <Card icon="adjust" title="Advanced">
      <NumberField label="Size" min={20} max={120} defaultValue={45} slider value={Math.round(Number(style.size) * 1000)} onChange={(v) => patch({ style: { ...style, size: v / 1000 } }, "style")} />
      <NumberField label="Position Y" unit="%" min={lo} max={hi} defaultValue={Math.min(hi, Math.max(lo, 70))} slider value={y} onChange={(v) => patch({ style: { ...style, y: v / 100 } }, "style")} />
    </Card>
  );
}
