// One clip on a lane: its box, filmstrip or waveform, label and edge handles.
// Memoised on the clip record, so an edit re-renders only the clips it touched.
// Its left and width are written by the lanes' placer; `scale` is the detail scale they and its
// filmstrip, waveform and plain-box choice are worked out at (see zoom_view).

import { memo, useCallback, useMemo, type PointerEvent as ReactPointerEvent } from "react";
import { asset_url } from "../../app/bridge";
import { page_box, page_zoom } from "../../app/kit/dom";
import { LABEL_COLORS } from "../../project/document";
import { clip_matches, filter_active } from "../../project/model";
import type { TimelineClip, TrackKind } from "../../project/types";
import { timecode } from "../timecode";
import { open_nest } from "../actions/behaviours";
import { use_editor, use_ui } from "../screen/store";
import { press_clip } from "./gestures";
import { PLACEHOLDER_BARS, bars_for_width, clip_width, tile_frames, tile_width, wave_path, waveform_bars } from "./geometry";
import { CLIP_PLACE, use_placer } from "./zoom_view";
import { use_waveform } from "../../media/waveform";
import { use_filmstrip } from "./preview_media";
import { ClipLanes } from "../panels/Lanes";

/** A clip's keyframe, volume and fade lanes are laid out in percent of the clip: a zoom leaves them as they are. */
const ClipLanesOnce = memo(ClipLanes);

export interface ClipViewProps {
  clip: TimelineClip;
  kind: TrackKind;
  scale: number;
  locked: boolean;
  thumbs: boolean;
  waves: boolean;
  /** Craft and Studio: double-click opens a nest. */
  canOpenNests: boolean;
  /** A camera number when this clip cuts to another angle of the same multicam clip. */
  camera?: number;
  hideLabel?: boolean;
}

/** Below this a clip is a plain box: its picture, sound and fade handles can't be made out or taken. */
const MIN_DETAIL_WIDTH = 24;
const MIN_LABEL_WIDTH = 28;

function color_name(id: string | undefined): string | undefined {
  return LABEL_COLORS.find((c) => c.id === id)?.name;
}

/**
 * A waveform as one vector path: bars centred vertically, at most one every two pixels.
 * Not a canvas: every canvas is a layer of its own, and hundreds of them make each
 * painted frame of the page cost as much as the clip count. The box stretches with the
 * clip, so a zoom scales the bars until they are worked out again at the new width.
 */
function WavePath({ bars, width }: { bars: readonly number[]; width: number }) {
  const d = useMemo(() => wave_path(bars_for_width(bars, width), width), [bars, width]);
  return (
    <svg className="clip__wave" viewBox={`0 0 ${width} 1`} preserveAspectRatio="none" aria-hidden="true">
      <path d={d} fill="currentColor" />
    </svg>
  );
}

/** A clip's span of peaks as bars, worked out again only when the sound or the clip's span changes, not on a zoom. */
function WaveBars({ peaks, perSec, inPoint, length, volume, width }: { peaks: readonly number[]; perSec: number; inPoint: number; length: number; volume: number; width: number }) {
  const bars = useMemo(() => waveform_bars(peaks, perSec, inPoint, length, volume), [peaks, perSec, inPoint, length, volume]);
  return <WavePath bars={bars} width={width} />;
}

function Waveform({ clip, width, on }: { clip: TimelineClip; width: number; on: boolean }) {
  const wave = use_waveform(on ? clip.source : null);
  if (!clip.source) return <WavePath bars={PLACEHOLDER_BARS} width={width} />;
  if (!on || wave.peaks.length === 0) return null;
  return <WaveBars peaks={wave.peaks} perSec={wave.peaksPerSec} inPoint={clip.inPoint ?? 0} length={clip.end - clip.start} volume={clip.volume ?? 1} width={width} />;
}

function Filmstrip({ clip, width, scale }: { clip: TimelineClip; width: number; scale: number }) {
  const still = clip.still?.path;
  const frames = use_filmstrip(still ? undefined : clip.source, true);
  const source = clip.source;
  const tile = tile_width(source?.width as number | undefined, source?.height as number | undefined);
  if (still) return <div className="clip__strip" style={{ backgroundImage: `url("${asset_url(still)}")` }} aria-hidden="true" />;
  if (frames === undefined) return <div className="clip__strip is-loading" aria-hidden="true" />;
  if (frames.length === 0) return null;
  const index = tile_frames(width, tile, clip.inPoint ?? 0, scale, source?.durationSec ?? 0, frames.length);
  return (
    <div className="clip__strip" aria-hidden="true">
      {index.map((f, i) => (
        <img key={i} src={asset_url(frames[f])} alt="" width={tile} draggable={false} />
      ))}
    </div>
  );
}

export const ClipView = memo(function ClipView({ clip, kind, scale, locked, thumbs, waves, canOpenNests, camera, hideLabel }: ClipViewProps) {
  const store = use_editor();
  const placer = use_placer();
  const selected = use_ui((ui) => ui.selectedId === clip.id || ui.selectedIds.includes(clip.id));
  const dimmed = use_ui((ui) => filter_active(ui.clipFilter) && !clip_matches(clip, ui.clipFilter));
  const length = clip.end - clip.start;
  const width = clip_width(length, scale);
  const name = clip.text || clip.label || "Clip";
  const colour = color_name(clip.labelColor);
  const length_text = timecode(length);
  const speed = clip.speed !== undefined && clip.speed !== 1 ? ` · ${Math.round(clip.speed * 100)}%` : "";
  const classes = ["clip", `clip--${clip.variant || clip.graphic ? "effects" : kind}`];
  if (selected) classes.push("is-selected");
  if (clip.disabled) classes.push("is-disabled");
  if (dimmed) classes.push("is-dimmed");
  if (clip.adjustment) classes.push("is-adjustment");
  if (clip.nest) classes.push("is-nest");
  if (clip.transitionIn) classes.push("has-transition");
  if (camera) classes.push("is-camera-cut");
  // A clip a few pixels wide shows no picture or sound: neither can be seen, and drawing them costs as much as a wide one.
  const roomy = width >= MIN_DETAIL_WIDTH;
  const picture = kind === "video" && (clip.source?.hasVideo || clip.still) && thumbs && roomy;
  if (picture) classes.push("has-filmstrip");
  const sound = kind === "audio" || kind === "music";
  const label_color = LABEL_COLORS.find((c) => c.id === clip.labelColor)?.color;
  const labelled = hideLabel || width > MIN_LABEL_WIDTH;
  // A plain box clips nothing: without a clip of its own, a zoomed-out lane of hundreds of clips is laid out as one.
  if (!roomy && !labelled && !clip.transitionIn) classes.push("is-plain");

  const place = useCallback((el: HTMLDivElement | null) => (el ? placer.place(el, clip.start, length, CLIP_PLACE) : undefined), [placer, clip.start, length]);

  const down = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    const box = page_box(e.currentTarget);
    press_clip(store, { clip, x: e.clientX / page_zoom() - box.left, clientX: e.clientX, clientY: e.clientY, shiftKey: e.shiftKey, scale: placer.scale });
  };

  return (
    <div
      className={classes.join(" ")}
      ref={place}
      style={label_color ? { ["--clip-label" as string]: label_color } : undefined}
      role="button"
      tabIndex={-1}
      data-clip-id={clip.id}
      aria-pressed={selected}
      aria-label={`${name}, ${length_text}${colour ? `, ${colour} label` : ""}${clip.disabled ? ", disabled" : ""}`}
      title={`${name} · ${length_text}${speed}${clip.disabled ? " · disabled" : ""}`}
      onPointerDown={down}
      onDoubleClick={() => canOpenNests && clip.nest && open_nest(store, clip.id)}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
        if (!store.selection().includes(clip.id)) store.select(clip.id);
        store.set_ui({ menu: { kind: "clip", id: clip.id, x: e.clientX, y: e.clientY } });
      }}
    >
      {picture ? <Filmstrip clip={clip} width={width} scale={scale} /> : null}
      {sound && roomy && (clip.source ? waves : true) ? <Waveform clip={clip} width={width} on={waves} /> : null}
      {clip.transitionIn ? <span className="clip__transition" aria-hidden="true" /> : null}
      {camera && width > 24 ? <span className="clip__camera">{camera}</span> : null}
      {locked || !roomy ? null : <ClipLanesOnce clip={clip} kind={kind} />}
      {/* Edges and label are laid out in the clip's own row; a clip too narrow for its name has no label, and its end edge keeps to the right by itself. */}
      <span className={`clip__edge${locked ? " is-locked" : ""}`} aria-hidden="true" />
      {labelled ? <span className="clip__label">{hideLabel ? "" : name}</span> : null}
      <span className={`clip__edge clip__edge--end${locked ? " is-locked" : ""}`} aria-hidden="true" />
    </div>
  );
});
