// The preview area: toolbar, the stage holding the frame in the project's
// aspect (pictures, cached spans, sound, captions and viewing aids) and the
// transport bar.

import { useEffect, useRef, useState, type CSSProperties } from "react";
import { asset_url as asset_path, invoke_command } from "../app/bridge";
import { second_screen } from "../app/second_screen";
import { IconButton } from "../app/kit/controls";
import { duration as doc_duration } from "../project/document";
import type { Aspect, ProjectDocument, TimelineClip } from "../project/types";
import { safe_margins, timecode, timecode_rate } from "../editor/timecode";
import type { ClockRef } from "./clip_video";
import { ClipVideo } from "./clip_video";
import { DrawingOverlay } from "./DrawingOverlay";
import { PreviewOverlays } from "./compositor/overlays";
import { PreviewPictures, picture_fps } from "./pictures";
import { SoundLayers } from "./sound_layers";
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

/** The caption words and the active one at t. */
export function caption_at(project: ProjectDocument, t: number): { words: string[]; active: number; speaker?: string } | undefined {
  const track = project.tracks.find((tr) => tr.kind === "captions");
  const clip = track?.clips.find((c) => c.start <= t && t < c.end);
  if (!clip) return undefined;
  let label = String(clip.text ?? clip.label ?? "");
  let speaker: string | undefined;
  const m = /^([^:]{1,40}):\s+(.*)$/.exec(label);
  if (m) {
    speaker = m[1];
    label = m[2];
  }
  const timed = (clip.words ?? []).filter((w) => typeof w.text === "string");
  if (timed.length > 0) {
    const active = timed.findIndex((w) => w.start <= t && t < w.end);
    return { words: timed.map((w) => String(w.text)), active, speaker };
  }
  const words = label.split(" ").filter(Boolean);
  const n = words.length;
  const active = Math.min(n - 1, Math.floor(((t - clip.start) / Math.max(1e-9, clip.end - clip.start)) * n));
  return { words, active, speaker };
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
  output?: boolean;
}

export function PreviewPane(props: PreviewPaneProps) {
  const { project, time, playing, aspect, clockRef, onSeek, onTogglePlay, output } = props;
  const total = props.duration;
  const empty = total <= 0 || doc_duration(project) <= 0;
  const info = aspect_info(aspect);
  const [zoom, setZoom] = useState<number | null>(null);
  const [zoomOpen, setZoomOpen] = useState(false);
  const [thirds, setThirds] = useState(() => stored("kavra.thirds"));
  const [safe, setSafe] = useState(() => stored("kavra.safeZones"));
  const [loop, setLoop] = useState(false);
  const [full, setFull] = useState(false);
  const [shownWidth, setShownWidth] = useState(0);
  const frameRef = useRef<HTMLDivElement | null>(null);
  const paneRef = useRef<HTMLDivElement | null>(null);
  const rate = timecode_rate();
  const fps = typeof project.fps === "number" && project.fps > 0 ? project.fps : rate;
  const full_bar = (props.bar ?? "full") === "full";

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
      const target = e.target as HTMLElement | null;
      if (e.key !== "Escape" || e.ctrlKey || e.metaKey || e.altKey || e.shiftKey) return;
      if (target?.closest("input, textarea, select, [role=menu], [role=listbox], [role=dialog]")) return;
      setFull(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [full]);

  const span = active_cache_span(props.readySpans ?? [], time, playing);
  const scale = zoom_scale(aspect, zoom, shownWidth);
  const margins = safe_margins(aspect);
  const caption = caption_at(project, time);
  // The output page's own preview never opens another.
  const second = second_screen({ project, aspect, duration: total }, { time, playing }, !output);
  const lastFrame = Math.round((total - 1 / rate) * rate) / rate;
  const firstPicture = loop ? first_picture(project) : undefined;

  return (
    <div ref={paneRef} className={`preview-pane${full || output ? " is-full" : ""}`} data-preview>
      {!output && (
        <div className="ptool" role="toolbar" aria-label="Preview tools">
          <label className="ptool__aspect">
            <span className="sr-only">Reel shape</span>
            <select aria-label="Reel shape" value={aspect} onChange={(e) => props.onAspect(e.target.value as Aspect)}>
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
                      <button key={z.label} type="button" role="menuitemradio" aria-checked={z.value === zoom} onClick={() => { setZoom(z.value); setZoomOpen(false); }}>
                        {z.label}
                      </button>
                    ))}
                  </span>
                )}
              </span>
              <IconButton icon="thirds" label="Show a rule-of-thirds grid" aria-pressed={thirds} active={thirds} disabled={empty} onClick={() => { store_switch("kavra.thirds", !thirds); setThirds(!thirds); }} />
              <IconButton icon="loop" label="Lay the first frame over the last to check the loop" aria-pressed={loop} active={loop} disabled={empty} onClick={() => { if (!loop) onSeek(Math.max(0, lastFrame)); setLoop(!loop); }} />
              <IconButton icon="safe-zone" label="Show where app buttons and captions cover the reel" aria-pressed={safe} active={safe} disabled={empty} onClick={() => { store_switch("kavra.safeZones", !safe); setSafe(!safe); }} />
              <IconButton icon="fullscreen" label={full ? "Exit full screen" : "Full screen"} active={full} disabled={empty} onClick={() => setFull(!full)} />
              {(second.available || second.on) && (
                <IconButton
                  icon="screen"
                  label={second.on ? "Stop showing on second screen" : "Show on second screen"}
                  data-tip="Play the preview full screen on your other screen"
                  active={second.on}
                  disabled={empty && !second.on}
                  onClick={second.toggle}
                />
              )}
            </>
          )}
        </div>
      )}
      <div className="preview-stage" aria-label="Preview">
        <div ref={frameRef} className={`frame ${info.className}`} style={{ transform: scale !== 1 ? `scale(${scale})` : undefined, aspectRatio: `${info.w} / ${info.h}` } as CSSProperties}>
          {empty ? (
            // The output screen stays black until there is something to show.
            !output && <div className="frame__empty">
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
              {thirds && <div className="frame__thirds" aria-hidden />}
              {safe && (
                <div className="frame__safe" aria-hidden style={{ top: `${margins.top * 100}%`, bottom: `${margins.bottom * 100}%`, left: `${margins.left * 100}%`, right: `${margins.right * 100}%` }} />
              )}
              {!output && <DrawingOverlay />}
              {caption && (
                <div className="frame__caption" aria-live="off">
                  {caption.speaker && <span className="frame__speaker">{caption.speaker}</span>}
                  {caption.words.map((w, i) => (
                    <span key={i} className={i === caption.active ? "is-active" : undefined}>{`${w} `}</span>
                  ))}
                </div>
              )}
            </>
          )}
        </div>
      </div>
      {!output && (
        <div className="editor-preview__bar" data-transport>
          <span className="editor-preview__time" aria-label="Playhead time">{timecode(time)}</span>
          <span className="editor-preview__total">{` / ${timecode(total)}`}</span>
          <IconButton icon="skip-start" label="Go to start" disabled={empty} onClick={() => onSeek(0)} />
          <IconButton icon="step-back" label="Back 1 frame" disabled={empty} onClick={() => onSeek(frame_step(time, -1, total))} />
          <IconButton icon={playing ? "pause" : "play"} label={playing ? "Pause" : "Play"} disabled={empty} onClick={onTogglePlay} />
          <IconButton icon="step-forward" label="Forward 1 frame" disabled={empty} onClick={() => onSeek(frame_step(time, 1, total))} />
          <IconButton icon="skip-end" label="Go to end" disabled={empty} onClick={() => onSeek(total)} />
          {full && <IconButton icon="close" label="Exit full screen" onClick={() => setFull(false)} />}
        </div>
      )}
    </div>
  );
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

