// The preview area: toolbar, the stage holding the frame in the project's
// aspect (pictures, cached spans, sound, captions and viewing aids) and the
// transport bar.

import { useEffect, useMemo, useRef, useState, type CSSProperties, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import { asset_url as asset_path, in_desktop_shell, invoke_command, shell_op } from "../app/bridge";
import { second_screen } from "../app/second_screen";
import { ContextMenu, type MenuEntry } from "../app/kit/ContextMenu";
import { IconButton } from "../app/kit/controls";
import markUrl from "../app/art/mark.svg";
import { duration as doc_duration } from "../project/document";
import { update_clip } from "../project/model";
import type { Aspect, ProjectDocument, TimelineClip } from "../project/types";
import { timecode_rate } from "../editor/timecode";
import { GoToTime, SafeZones, TimeText } from "../editor/panels/TimeDisplay";
import { CaptionOverlay } from "../captions/CaptionRenderer";
import { use_user_fonts } from "../export/user_fonts";
import type { ClockRef } from "./clip_video";
import { ClipVideo } from "./clip_video";
import { DrawingOverlay } from "./DrawingOverlay";
import { PreviewOverlays } from "./compositor/overlays";
import { PreviewPictures, aspect_ratio, main_clip, picture_fps } from "./pictures";
import { BeforeAfter, SpeakerBoxView, TwoUp, use_idle, type TwoUpSide } from "./aids";
import { LoopVideo } from "../templates/preview_media";
import { crop_rects_at, type Box } from "./compositor/clip_state";
import { CurveLookFilters } from "./compositor/look_filters";
import {
  DEFAULT_CROP_DRAG,
  clamp_pan,
  crop_time,
  framable_path,
  speaker_box,
  type ClipCropPath,
  type CropDrag,
  type SpeakerLookup,
} from "./framing";
import { SoundLayers } from "./sound_layers";
import { use_stall_rescue } from "./stall_rescue";
import { active_cache_span, cache_clip, type ReadySpan } from "./render_cache";

export const ASPECTS: { value: Aspect; name: string; className: string; w: number; h: number }[] = [
  { value: "9:16", name: "Vertical", className: "is-vertical", w: 1080, h: 1920 },
  { value: "1:1", name: "Square", className: "is-square", w: 1080, h: 1080 },
  { value: "4:5", name: "Portrait", className: "is-portrait", w: 1080, h: 1350 },
  { value: "16:9", name: "Wide", className: "is-wide", w: 1920, h: 1080 },
];
export const ZOOMS: { label: string; value: number | null }[] = [
  { label: "Fit", value: null },
  { label: "50%", value: 0.5 },
  { label: "100%", value: 1 },
  { label: "200%", value: 2 },
];

export function aspect_info(aspect: string) {
  return ASPECTS.find((a) => a.value === aspect) ?? ASPECTS[0];
}

/** How much a zoom choice scales the frame drawn `shownWidth` pixels wide. */
export function zoom_scale(aspect: string, zoom: number | null, shownWidth: number): number {
  if (zoom === null || !(shownWidth > 0)) return 1;
  return (aspect_info(aspect).w * zoom) / shownWidth;
}

/** Frame steps at the timecode rate. */
export function frame_step(t: number, direction: -1 | 1, total: number, rate = timecode_rate()): number {
  const next = Math.round((t + direction / rate) * rate) / rate;
  return direction < 0 ? Math.max(0, next) : Math.min(total, next);
}

function stored(key: string): boolean {
  try {
    return localStorage.getItem(key) === "1";
  } catch {
    return false;
  }
}
function store_switch(key: string, on: boolean): void {
  try {
    localStorage.setItem(key, on ? "1" : "0");
  } catch {
    // kept for this run only
  }
}

export interface PreviewPaneProps {
  project: ProjectDocument;
  duration: number;
  aspect: Aspect;
  time: number;
  playing: boolean;
  onTogglePlay: () => void;
  clockRef: ClockRef;
  onSeek: (t: number) => void;
  onAspect: (aspect: Aspect) => void;
  onImport?: () => void;
  importing?: boolean;
  bar?: string;
  fullscreenSignal?: number;
  readySpans?: readonly ReadySpan[];
  /** Framing by hand: the dragged clip's new crop path when the drag ends. */
  onCropPath?: (clipId: string, path: ClipCropPath) => void;
  /** The out and in frames of a running trim drag. */
  twoUp?: { left: TwoUpSide | null; right: TwoUpSide | null } | null;
  speakers?: PaneSpeakerHooks;
  output?: boolean;
}

/** What the pane shows of the main clip at the playhead, for drawings laid over the frame. */
export interface StageInfo {
  clip: TimelineClip | undefined;
  time: number;
  /** Seconds into the clip's source, as crop paths count them. */
  cropTime: number | undefined;
  /** The frame's drawn width in pixels. */
  frameWidth: number;
  /** A framing drag is under way. */
  framing: boolean;
}

/** Where the speaker-framing tools plug into the pane. */
export interface PaneSpeakerHooks {
  /** Who the clip's analysis has on screen at a source time (the box in source fractions). */
  speaker_at?: SpeakerLookup;
  /** The label of a framing view by its mode. */
  view_label?: (mode: string) => string | undefined;
  /** How a drag moves the crop (defaults: the picture follows the pointer, pinned as a manual keyframe). */
  crop_drag?: CropDrag;
  /** Drawn above the frame's pictures, below the captions. */
  overlay?: (info: StageInfo) => ReactNode;
}

interface FramingDrag {
  clipId: string;
  x: number;
  y: number;
  t: number;
  rect: Box;
  path: ClipCropPath;
  moved?: ClipCropPath;
}

interface PanDrag {
  x: number;
  y: number;
  from: { x: number; y: number };
}

export function PreviewPane(props: PreviewPaneProps) {
  const { time, playing, aspect, clockRef, onSeek, onTogglePlay, output } = props;
  const [framing, setFraming] = useState<FramingDrag | null>(null);
  // While a framing drag runs, the pictures show the dragged path.
  const project = framing?.moved ? update_clip(props.project, framing.clipId, { cropPath: framing.moved }) : props.project;
  const total = props.duration;
  const empty = total <= 0 || doc_duration(project) <= 0;
  const info = aspect_info(aspect);
  const [zoom, setZoom] = useState<number | null>(null);
  const [zoomOpen, setZoomOpen] = useState(false);
  const [thirds, setThirds] = useState(() => stored("kavra.thirds"));
  const [safe, setSafe] = useState(() => stored("kavra.safeZones"));
  const [loop, setLoop] = useState(false);
  const [full, setFull] = useState(false);
  const [compare, setCompare] = useState(false);
  const [split, setSplit] = useState(0.5);
  const [pan, setPan] = useState({ x: 0, y: 0 });
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const panDrag = useRef<PanDrag | null>(null);
  const stageRef = useRef<HTMLDivElement | null>(null);
  const [shownWidth, setShownWidth] = useState(0);
  const frameRef = useRef<HTMLDivElement | null>(null);
  const paneRef = useRef<HTMLDivElement | null>(null);
  const rate = timecode_rate();
  const fps = typeof project.fps === "number" && project.fps > 0 ? project.fps : rate;
  const full_bar = (props.bar ?? "full") === "full";
  const userFonts = use_user_fonts();

  useEffect(() => {
    const el = frameRef.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(() => setShownWidth(el.getBoundingClientRect().width));
    watch.observe(el);
    return () => watch.disconnect();
  }, []);

  const firstSignal = useRef(props.fullscreenSignal);
  useEffect(() => {
    if (props.fullscreenSignal === firstSignal.current || empty) return;
    firstSignal.current = props.fullscreenSignal;
    setFull((f) => !f);
  }, [props.fullscreenSignal, empty]);

  useEffect(() => {
    if (!full) return;
    const onKey = (e: KeyboardEvent) => {
      const target = e.target;
      if (e.key !== "Escape" || e.ctrlKey || e.metaKey || e.altKey || e.shiftKey) return;
      if (target instanceof Element && target.closest("input, textarea, select, [role=menu], [role=listbox], [role=dialog]")) return;
      setFull(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [full]);

  // The window (desktop shell) or the page (browser) follows the pane's full screen.
  const shownFull = useRef(false);
  useEffect(() => {
    if (output || shownFull.current === full) return;
    shownFull.current = full;
    show_full_screen(full);
  }, [full, output]);
  // Leaving the editor in full screen gives the window back.
  useEffect(
    () => () => {
      if (shownFull.current) show_full_screen(false);
    },
    [],
  );
  useEffect(() => {
    if (output || in_desktop_shell()) return;
    // Leaving browser full screen by other means (the browser's own Escape) leaves the pane's too.
    const onChange = () => {
      if (!document.fullscreenElement) setFull(false);
    };
    document.addEventListener("fullscreenchange", onChange);
    return () => document.removeEventListener("fullscreenchange", onChange);
  }, [output]);
  const idle = use_idle(full && playing && !output);
  use_stall_rescue(paneRef, playing);

  const span = active_cache_span(props.readySpans ?? [], time, playing);
  const scale = zoom_scale(aspect, zoom, shownWidth);
  // Full screen draws captions at the export's share of the frame height; the pane at a steady size.
  const captionSize = full || output ? (22 * shownWidth * (info.h / info.w)) / 550 || 22 : 22;
  // The output page's own preview never opens another.
  const second = second_screen({ project, aspect, duration: total }, { time, playing }, !output);
  const lastFrame = Math.round((total - 1 / rate) * rate) / rate;
  const firstPicture = loop ? first_picture(project) : undefined;
  const main = empty ? undefined : main_clip(project, time);
  const hooks = props.speakers;
  const framable = output
    ? undefined
    : framable_path(main, aspect, aspect_ratio(aspect), { playing, zoomed: zoom !== null, wanted: !!props.onCropPath });
  const speaker = output ? undefined : speaker_box(main, time, hooks?.speaker_at, hooks?.view_label);
  const toggle_safe = () => {
    store_switch("kavra.safeZones", !safe);
    setSafe(!safe);
  };
  const choose_zoom = (value: number | null) => {
    setZoom(value);
    setPan({ x: 0, y: 0 });
    setZoomOpen(false);
  };
  // The bars' buttons read the time and the caller's handlers when pressed, so the bars
  // are not drawn again on every frame of playback.
  const latest = useRef({ time, total, onSeek, onTogglePlay, onAspect: props.onAspect, toggle_second: second.toggle });
  latest.current = { time, total, onSeek, onTogglePlay, onAspect: props.onAspect, toggle_second: second.toggle };
  const seek_to = (t: (now: { time: number; total: number }) => number) => latest.current.onSeek(t(latest.current));

  const toolbar = useMemo(
    () => (output ? null : (
        <div className="ptool" role="toolbar" aria-label="Preview tools">
          <label className="ptool__aspect">
            <span className="sr-only">Reel shape</span>
            <select className="native-select" aria-label="Reel shape" value={aspect} onChange={(e) => latest.current.onAspect(e.target.value as Aspect)}>
              {ASPECTS.map((a) => (
                <option key={a.value} value={a.value}>{`${a.value} ${a.name}`}</option>
              ))}
            </select>
          </label>
          {full_bar && (
            <>
              <span className="ptool__spec">{`${Math.min(info.w, info.h)}p · ${fps} fps`}</span>
              <span className="ptool__zoom">
                <button type="button" className="ptool__btn" aria-label="Preview zoom" aria-haspopup="menu" aria-expanded={zoomOpen} disabled={empty} onClick={() => setZoomOpen(!zoomOpen)}>
                  {ZOOMS.find((z) => z.value === zoom)?.label}
                </button>
                {zoomOpen && (
                  <span role="menu" className="ptool__menu">
                    {ZOOMS.map((z) => (
                      <button key={z.label} type="button" role="menuitemradio" aria-checked={z.value === zoom} onClick={() => choose_zoom(z.value)}>
                        {z.label}
                      </button>
                    ))}
                  </span>
                )}
              </span>
              <IconButton icon="compare" label="Before and after" data-tip="Compare the original with your edit: drag the line" aria-pressed={compare} active={compare} disabled={empty} onClick={() => setCompare(!compare)} />
              <IconButton icon="thirds" label="Thirds grid" data-tip="Show a rule-of-thirds grid" aria-pressed={thirds} active={thirds} disabled={empty} onClick={() => { store_switch("kavra.thirds", !thirds); setThirds(!thirds); }} />
              <IconButton icon="loop" label="Loop check" data-tip="Lay the first frame over the last to check the loop" aria-pressed={loop} active={loop} disabled={empty} onClick={() => { if (!loop) seek_to(() => Math.max(0, lastFrame)); setLoop(!loop); }} />
              <IconButton icon="safe-zone" label="Safe zones" data-tip="Show where app buttons and captions cover the reel" aria-pressed={safe} active={safe} disabled={empty} onClick={toggle_safe} />
              <IconButton icon="fullscreen" label={full ? "Exit full screen" : "Full screen"} active={full} disabled={empty} onClick={() => setFull(!full)} />
              {(second.available || second.on) && (
                <IconButton
                  icon="screen"
                  label={second.on ? "Stop showing on second screen" : "Show on second screen"}
                  data-tip="Play the preview full screen on your other screen"
                  active={second.on}
                  disabled={empty && !second.on}
                  onClick={() => latest.current.toggle_second()}
                />
              )}
            </>
          )}
        </div>
      
    )),
    // handlers are read through `latest`
    [output, aspect, full_bar, info, fps, zoom, zoomOpen, empty, compare, thirds, loop, lastFrame, safe, full, second.available, second.on],
  );
  const transport = useMemo(
    () => (
      <>
        <IconButton icon="skip-start" label="Go to start" disabled={empty} onClick={() => seek_to(() => 0)} />
        <IconButton icon="step-back" label="Back 1 frame" disabled={empty} onClick={() => seek_to((n) => frame_step(n.time, -1, n.total))} />
        <IconButton icon={playing ? "pause" : "play"} label={playing ? "Pause" : "Play"} disabled={empty} onClick={() => latest.current.onTogglePlay()} />
        <IconButton icon="step-forward" label="Forward 1 frame" disabled={empty} onClick={() => seek_to((n) => frame_step(n.time, 1, n.total))} />
        <IconButton icon="skip-end" label="Go to end" disabled={empty} onClick={() => seek_to((n) => n.total)} />
        {full && <IconButton icon="close" label="Exit full screen" onClick={() => setFull(false)} />}
      </>
    ),
    // handlers are read through `latest`
    [empty, playing, full],
  );
  const total_text = useMemo(
    () => (
      <span className="editor-preview__total">
        {" / "}
        <TimeText seconds={total} />
      </span>
    ),
    [total],
  );
  const on_stage_down = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || empty) return;
    // Drawing, the split line and buttons keep their own presses.
    if (e.target instanceof Element && e.target.closest(".draw-overlay, [role=slider], button, .two-up")) return;
    if (zoom !== null) {
      panDrag.current = { x: e.clientX, y: e.clientY, from: pan };
    } else if (framable && main) {
      const t = crop_time(main, time);
      const rect = crop_rects_at({ ...main, cropPath: framable }, time)[0];
      if (!rect) return;
      setFraming({ clipId: main.id, x: e.clientX, y: e.clientY, t, rect, path: framable });
    } else return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const on_stage_move = (e: ReactPointerEvent<HTMLDivElement>) => {
    const p = panDrag.current;
    if (p) {
      const frame = frameRef.current;
      const stage = stageRef.current;
      if (!frame || !stage) return;
      const size = { w: frame.offsetWidth, h: frame.offsetHeight };
      const room = { w: stage.clientWidth, h: stage.clientHeight };
      setPan(clamp_pan({ x: p.from.x + e.clientX - p.x, y: p.from.y + e.clientY - p.y }, size, room, scale));
      return;
    }
    if (!framing) return;
    const box = frameRef.current?.getBoundingClientRect();
    if (!box || !(box.width > 0) || !(box.height > 0)) return;
    const tools = hooks?.crop_drag ?? DEFAULT_CROP_DRAG;
    const rect = tools.nudge(framing.rect, (e.clientX - framing.x) / box.width, (e.clientY - framing.y) / box.height);
    setFraming({ ...framing, moved: tools.set_keyframe(framing.path, framing.t, [rect]) });
  };
  const on_stage_up = () => {
    panDrag.current = null;
    if (!framing) return;
    if (framing.moved) props.onCropPath?.(framing.clipId, framing.moved);
    setFraming(null);
  };

  const menu_items = (): MenuEntry[] => [
    { label: playing ? "Pause" : "Play", onSelect: onTogglePlay, disabled: empty },
    { label: safe ? "Hide safe zones" : "Show safe zones", onSelect: toggle_safe, disabled: empty },
    { label: full ? "Exit full screen" : "Full screen", onSelect: () => setFull(!full), disabled: empty },
    ...(second.available || second.on
      ? [{ label: second.on ? "Stop showing on second screen" : "Show on second screen", onSelect: second.toggle, disabled: empty && !second.on }]
      : []),
    { separator: true },
    ...ASPECTS.map((a) => ({ label: `${a.value} ${a.name}`, checked: a.value === aspect, onSelect: () => props.onAspect(a.value) })),
  ];

  return (
    <div ref={paneRef} className={`preview-pane${full || output ? " is-full" : ""}${idle ? " is-idle" : ""}`} data-preview>
      <CurveLookFilters />
      {toolbar}
      <div
        ref={stageRef}
        className={`preview-stage${zoom !== null && !empty ? " is-pannable" : ""}${framable ? " is-framable" : ""}`}
        aria-label="Preview"
        data-tip={framable ? "Drag the picture to frame it yourself here" : undefined}
        onPointerDown={on_stage_down}
        onPointerMove={on_stage_move}
        onPointerUp={on_stage_up}
        onPointerCancel={on_stage_up}
        onContextMenu={
          output
            ? undefined
            : (e) => {
                e.preventDefault();
                setMenu({ x: e.clientX, y: e.clientY });
              }
        }
      >
        <div
          ref={frameRef}
          className={`frame ${info.className}`}
          style={{
            transform: scale !== 1 ? `translate(${pan.x}px, ${pan.y}px) scale(${scale})` : undefined,
            aspectRatio: `${info.w} / ${info.h}`,
          } as CSSProperties}
        >
          {empty ? (
            // The output screen stays black until there is something to show.
            !output && <div className="frame__empty">
              <LoopVideo id="creator-day-in-life" className="frame__sample" />
              <img className="frame__mark" src={markUrl} alt="" />
              <p>Add a video to start your reel</p>
              {props.onImport && (
                <button type="button" className="btn btn--primary" onClick={props.onImport} disabled={props.importing}>
                  {props.importing ? "Reading your file…" : "Import video"}
                </button>
              )}
            </div>
          ) : (
            <>
              <div className="frame__live" style={span.active ? { visibility: "hidden" } : undefined}>
                <PreviewPictures project={project} time={time} playing={playing} clockRef={clockRef} frameWidth={shownWidth} aspect={aspect} />
              </div>
              {span.span && (
                <div className="frame__cache" style={span.active ? undefined : { visibility: "hidden" }}>
                  <ClipVideo project={project} clip={cache_clip(span.span.key, span.span.path, span.span.start, span.span.end)} time={Math.max(time, span.span.start)} playing={span.active} clockRef={clockRef} secondary />
                </div>
              )}
              <PreviewOverlays project={project} time={time} fps={picture_fps(project)} duration={total} />
              {!output && <SoundLayers project={project} time={time} playing={playing} />}
              {firstPicture && <FirstFrame clip={firstPicture} />}
              {compare && main && <BeforeAfter clip={main} time={time} split={split} onSplit={setSplit} />}
              {thirds && <div className="frame__thirds" aria-hidden />}
              {speaker && <SpeakerBoxView speaker={speaker} />}
              {safe && <SafeZones aspect={aspect} />}
              {!output && <DrawingOverlay />}
              {!output &&
                hooks?.overlay?.({ clip: main, time, cropTime: main ? crop_time(main, time) : undefined, frameWidth: shownWidth, framing: !!framing })}
              <CaptionOverlay project={project} time={time} userFonts={userFonts} size={captionSize} />
            </>
          )}
        </div>
        {!output && props.twoUp && <TwoUp left={props.twoUp.left} right={props.twoUp.right} />}
      </div>
      {menu && <ContextMenu x={menu.x} y={menu.y} items={menu_items()} onClose={() => setMenu(null)} />}
      {!output && (
        <div className="editor-preview__bar" data-transport>
          <GoToTime time={time} duration={total} onSeek={onSeek} />
          {total_text}
          {transport}
        </div>
      )}
    </div>
  );
}

/** The desktop window, or in a plain browser the page, goes full screen or back. */
function show_full_screen(on: boolean): void {
  if (in_desktop_shell()) {
    void shell_op("window|set_fullscreen", { value: on }).catch(() => undefined);
  } else if (on) {
    void document.documentElement.requestFullscreen?.()?.catch(() => undefined);
  } else if (document.fullscreenElement) {
    void document.exitFullscreen?.()?.catch(() => undefined);
  }
}

function first_picture(project: ProjectDocument): TimelineClip | undefined {
  const track = project.tracks.find((t) => t.kind === "video" && !t.micId);
  return track?.clips.find((c) => c.still || c.source?.hasVideo);
}

function FirstFrame({ clip }: { clip: TimelineClip }) {
  const [src, setSrc] = useState<string | null>(null);
  useEffect(() => {
    let gone = false;
    const path = clip.still?.path;
    if (path) setSrc(asset_path(path));
    else if (clip.source?.path)
      void invoke_command<string>("render_still", { path: clip.source.path, time: clip.inPoint ?? 0 })
        .then((p) => !gone && setSrc(asset_path(p)))
        .catch(() => undefined);
    return () => {
      gone = true;
    };
  }, [clip]);
  if (!src) return null;
  return (
    <div className="frame__first">
      <img src={src} alt="" style={{ width: "100%", height: "100%", objectFit: "contain", opacity: 0.5 }} />
      <span className="frame__tag">First frame</span>
    </div>
  );
}

