// The picture stack of the preview at one moment: the main track's clip (or
// both sides of a running transition) and the clips of the upper video tracks,
// each drawn as positioned page elements whose styles carry crop, zoom, grade,
// fade, mask and transition. The video element itself is not made here: the
// caller passes `video_layer`, which owns playback and the media clock.

import { memo, useId, type CSSProperties, type ReactNode } from "react";
import { asset_url } from "../../app/bridge";
import { value_at } from "../../editor/keyframes";
import { clip_mask } from "../../editor/mask";
import { use_filmstrip } from "../../editor/timeline/preview_media";
import { source_time_at } from "../../project/ramp_math";
import { same_items } from "../../project/records";
import type { ProjectDocument, TimelineClip } from "../../project/types";
import { preroll_clip, recipe_state, type RecipeState, type TransitionAt } from "../../graphics/transitions";
import { colour_of } from "../../colour/model";
import { preview_filter, tint_colours, tint_layer_style } from "../../colour/preview";
import {
  crop_path,
  crop_rects_at,
  fade_gain,
  fixed3,
  layout_boxes,
  motion_at,
  zoom_at,
  zoom_focus,
  type Box,
} from "./clip_state";
import "../../styles/frame.css";
import { BLUR_FILL, blur_span_style, clip_mask_style, clip_view, move_style, object_blurs, pct, transition_mask_style } from "./styles";

export interface VideoLayerOptions {
  /** Secondary pictures play muted and never drive the media clock. */
  secondary: boolean;
  playing: boolean;
  clock: unknown;
  style?: CSSProperties;
  className?: string;
}

/** Makes the video element of a clip at a time; supplied by the preview's playback layer. */
export type VideoLayer = (clip: TimelineClip, time: number, options: VideoLayerOptions) => ReactNode;

export interface PictureContext {
  project: ProjectDocument;
  time: number;
  playing: boolean;
  clock: unknown;
  frame_aspect: number;
  video_layer: VideoLayer;
  /**
   * What the video layer of a clip draws from at a time besides the time itself
   * (speed, gain, muting), as one comparable text; a playing picture whose look
   * and this key stay the same is not drawn again on that frame.
   */
  video_key?: (clip: TimelineClip, time: number) => string;
}

/**
 * How often a playing picture whose look holds still is drawn again anyway: its
 * video element then checks its drift from the timeline and its poster moves on.
 */
const PLAYING_REDRAWS_PER_SEC = 4;

const FULL: CSSProperties = { position: "absolute", left: 0, top: 0, width: "100%", height: "100%" };

function box_style(b: Box): CSSProperties {
  return { position: "absolute", left: pct(b.x), top: pct(b.y), width: pct(b.w), height: pct(b.h) };
}

/** A crop rectangle of the source stretched over its panel. */
export function crop_style(r: Box): CSSProperties {
  return {
    position: "absolute",
    width: `${fixed3(100 / r.w)}%`,
    height: `${fixed3(100 / r.h)}%`,
    left: `${fixed3((-r.x / r.w) * 100)}%`,
    top: `${fixed3((-r.y / r.h) * 100)}%`,
    objectFit: "fill",
    maxWidth: "none",
  };
}

export function adjustment_clips_above(project: ProjectDocument, track_index: number, time: number): TimelineClip[] {
  const out: TimelineClip[] = [];
  project.tracks.forEach((track, i) => {
    if (i <= track_index || track.kind !== "video" || track.hidden) return;
    for (const c of track.clips) if (c.adjustment && c.start <= time && time < c.end) out.push(c);
  });
  return out;
}

export function filmstrip_poster(frames: string[] | undefined, clip: TimelineClip, s: number): string | undefined {
  if (!frames?.length) return undefined;
  const duration = clip.source?.durationSec ?? 0;
  const index = duration > 0 ? Math.min(frames.length - 1, Math.max(0, Math.floor((s / duration) * frames.length))) : 0;
  return frames[index];
}

interface ClipPictureProps {
  ctx: PictureContext;
  clip: TimelineClip;
  secondary: boolean;
  adjustments: readonly TimelineClip[];
  upper?: boolean;
}

/** Everything of a clip's picture that depends on the time, besides its video element. */
function picture_state(clip: TimelineClip, time: number, adjustments: readonly TimelineClip[], frame_aspect: number) {
  const local = time - clip.start;
  const rects = crop_rects_at(clip, time);
  const boxes = rects.length ? layout_boxes(crop_path(clip)?.layout).slice(0, rects.length) : layout_boxes("single");
  const grades = [clip, ...adjustments].map((c) => colour_of(c.color));
  const filter = grades.map(preview_filter).filter(Boolean).join(" ") || undefined;
  const tint = tint_layer_style(grades.flatMap(tint_colours));
  const opacity = (clip.opacity ?? 1) * fade_gain(clip, local) * value_at(clip, "opacity", local);
  const rotation = value_at(clip, "rotation", local);
  const mask = clip_mask_style(clip_mask(clip), local);
  const blur_fit = clip.fit === "blur" && rects.length === 0;
  const z = blur_fit || rects.length ? 1 : zoom_at(clip, local);
  const m = motion_at(clip, local);
  const focus = zoom_focus(clip, local, { x: m.x, y: m.y });
  const blurs = boxes.map((panel, i) => object_blurs(clip, time, rects[i] ?? clip_view(clip, time, (frame_aspect * panel.w) / panel.h)));
  return { rects, boxes, filter, tint, opacity, rotation, mask, blur_fit, z, focus, blurs };
}

/** Grades that keep a picture opaque and its edges where they are. */
const OPAQUE_FILTERS = /^(\s*(brightness|contrast|saturate)\([^()]*\))*\s*$/;

/**
 * Whether a picture hides everything under it: one opaque panel over the whole
 * frame (no crop layout, mask, rotation, fade or see-through grade), of a plain
 * video (no still, which may be see-through, and no replaced or cut-out picture).
 */
function covers_frame(clip: TimelineClip, state: ReturnType<typeof picture_state>): boolean {
  if (clip.still || clip.videoOverride || !clip.source?.hasVideo) return false;
  const { boxes, rects, opacity, rotation, mask, filter } = state;
  const box = boxes[0];
  return (
    boxes.length === 1 &&
    rects.length === 0 &&
    box.x === 0 && box.y === 0 && box.w === 1 && box.h === 1 &&
    opacity >= 0.999 &&
    Math.abs(rotation) <= 1e-9 &&
    Object.keys(mask).length === 0 &&
    (!filter || OPAQUE_FILTERS.test(filter))
  );
}

const looks = new WeakMap<ClipPictureProps, string>();

/** A picture's time-dependent state as text, worked out once per set of props. */
function look_of(props: ClipPictureProps): string {
  let look = looks.get(props);
  if (look === undefined) {
    const { ctx, clip, adjustments } = props;
    look = JSON.stringify(picture_state(clip, ctx.time, adjustments, ctx.frame_aspect)) + (ctx.video_key?.(clip, ctx.time) ?? "");
    looks.set(props, look);
  }
  return look;
}

/**
 * Whether a picture draws the same for both props: while playing, a clip whose
 * look does not change with the time is drawn again only a few times a second.
 */
function same_picture(a: ClipPictureProps, b: ClipPictureProps): boolean {
  if (a.clip !== b.clip || a.secondary !== b.secondary || a.upper !== b.upper || !same_items(a.adjustments, b.adjustments)) return false;
  const x = a.ctx;
  const y = b.ctx;
  if (x.project !== y.project || x.playing !== y.playing || x.clock !== y.clock || x.frame_aspect !== y.frame_aspect) return false;
  if (x.video_layer !== y.video_layer || x.video_key !== y.video_key) return false;
  if (x.time === y.time) return true;
  if (!y.playing) return false;
  const beat = (t: number) => Math.floor(t * PLAYING_REDRAWS_PER_SEC);
  return beat(x.time) === beat(y.time) && look_of(a) === look_of(b);
}

/** One clip's panels at the context's time. */
export const ClipPicture = memo(function ClipPicture({ ctx, clip, secondary, adjustments, upper }: ClipPictureProps) {
  const { time, frame_aspect } = ctx;
  const frames = use_filmstrip(clip.still ? undefined : clip.source, !clip.still);
  const s = source_time_at(clip, time);
  const state = picture_state(clip, time, adjustments, frame_aspect);
  const { rects, boxes, filter, tint, opacity, rotation, mask, blur_fit, z, focus, blurs } = state;
  // An upper picture that hides the frame says so: once its video shows, the pictures under
  // it are not drawn (they still play, and carry their sound), which spares drawing each frame.
  const covering = upper && covers_frame(clip, state);
  const poster = clip.still ? undefined : filmstrip_poster(frames, clip, s);

  return (
    <>
      {boxes.map((panel, i) => {
        const rect = rects[i];
        const picture_style: CSSProperties = rect
          ? crop_style(rect)
          : blur_fit
            ? { ...FULL, objectFit: "contain" }
            : {
                ...FULL,
                objectFit: "cover",
                ...(z > 1.001 ? { transform: `scale(${fixed3(z)})`, transformOrigin: `${fixed3(50 + 50 * focus.x)}% ${fixed3(50 + 50 * focus.y)}%` } : {}),
              };
        const picture = (style: CSSProperties, key: string, muted_copy = false) =>
          clip.still ? (
            <img key={key} className="frame__media" src={asset_url(clip.still.path)} alt="" draggable={false} style={style} />
          ) : (
            <span key={key} className="frame__media-stack" style={FULL}>
              {poster && <img className="frame__poster" src={asset_url(poster)} alt="" draggable={false} style={style} />}
              {ctx.video_layer(clip, time, {
                secondary: secondary || i > 0 || muted_copy,
                playing: ctx.playing,
                clock: ctx.clock,
                style,
                className: "frame__media",
              })}
            </span>
          );
        const style: CSSProperties = {
          ...box_style(panel),
          overflow: "hidden",
          ...(filter ? { filter } : {}),
          opacity: Math.min(1, Math.max(0, opacity)),
          ...(Math.abs(rotation) > 1e-9 ? { transform: `rotate(${fixed3(rotation)}deg)` } : {}),
          ...mask,
        };
        return (
          <div key={i} className={upper ? `frame__panel frame__panel--upper${covering ? " is-covering" : ""}` : "frame__panel"} style={style}>
            {blur_fit && picture({ ...FULL, objectFit: "cover", ...BLUR_FILL }, "fill", true)}
            {picture(picture_style, "main")}
            {tint && <div className="frame__tint" style={tint} />}
            {blurs[i].map((b, j) => (
              <span key={`b${j}`} className="frame__blur" style={blur_span_style(b, panel)} />
            ))}
          </div>
        );
      })}
    </>
  );
}, same_picture);

export function clip_picture(ctx: PictureContext, clip: TimelineClip, secondary: boolean, adjustments: readonly TimelineClip[]): ReactNode {
  return <ClipPicture key={clip.id} ctx={ctx} clip={clip} secondary={secondary} adjustments={adjustments} />;
}

interface TransitionLayersProps {
  state: RecipeState | undefined;
  frame_width: number;
  frame_aspect: number;
  a: ReactNode;
  b?: ReactNode;
}

/** Both sides of a transition stacked, with their moves, mask, filters and dip. */
export function TransitionLayers({ state, frame_width, frame_aspect, a, b }: TransitionLayersProps) {
  const id = useId().replace(/[^a-zA-Z0-9_-]/g, "");
  const luma_id = `kav-luma-${id}`;
  const fx_id = `kav-fx-${id}`;
  const blur = state?.blur && state.blur.weight > 0.001 ? state.blur : undefined;
  const rgb = state?.rgb !== undefined && Math.abs(state.rgb) > 1e-5 ? state.rgb : 0;
  const mask = state?.mask;
  const stack_filter = blur || rgb ? `url(#${fx_id})` : undefined;
  const a_move = state ? move_style(state.a) : undefined;
  const b_move = state ? move_style(state.b) : undefined;
  return (
    <div className="frame__pictures" style={{ ...FULL, ...(stack_filter ? { filter: stack_filter } : {}) }}>
      {(stack_filter || mask?.shape === "luma") && (
        <svg className="frame__fx-defs" width="0" height="0" aria-hidden="true" style={{ position: "absolute" }}>
          <defs>
            {stack_filter && (
              <filter id={fx_id} x="0" y="0" width="100%" height="100%" colorInterpolationFilters="sRGB">
                {blur ? (
                  <>
                    <feGaussianBlur in="SourceGraphic" stdDeviation={`${fixed3(blur.sx * frame_width)} ${fixed3(blur.sy * frame_width)}`} edgeMode="duplicate" result="blurred" />
                    <feComposite in="SourceGraphic" in2="blurred" operator="arithmetic" k1="0" k2={fixed3(1 - blur.weight)} k3={fixed3(blur.weight)} k4="0" result="mixed" />
                  </>
                ) : (
                  <feOffset in="SourceGraphic" dx="0" dy="0" result="mixed" />
                )}
                {rgb !== 0 && (
                  <>
                    <feColorMatrix in="mixed" type="matrix" values="1 0 0 0 0  0 0 0 0 0  0 0 0 0 0  0 0 0 1 0" result="r" />
                    <feOffset in="r" dx={fixed3(rgb * frame_width)} dy="0" result="r2" />
                    <feColorMatrix in="mixed" type="matrix" values="0 0 0 0 0  0 1 0 0 0  0 0 0 0 0  0 0 0 1 0" result="g" />
                    <feColorMatrix in="mixed" type="matrix" values="0 0 0 0 0  0 0 0 0 0  0 0 1 0 0  0 0 0 1 0" result="b" />
                    <feOffset in="b" dx={fixed3(-rgb * frame_width)} dy="0" result="b2" />
                    <feComposite in="r2" in2="g" operator="arithmetic" k1="0" k2="1" k3="1" k4="0" result="rg" />
                    <feComposite in="rg" in2="b2" operator="arithmetic" k1="0" k2="1" k3="1" k4="0" />
                  </>
                )}
              </filter>
            )}
            {mask?.shape === "luma" && (
              <filter id={luma_id} x="0" y="0" width="100%" height="100%" colorInterpolationFilters="sRGB">
                <feColorMatrix in="SourceGraphic" type="luminanceToAlpha" result="lum" />
                <feComponentTransfer in="lum" result="alpha">
                  <feFuncA type="linear" slope={fixed3(1 / mask.feather)} intercept={fixed3((mask.edge * (1 + mask.feather) - 1) / mask.feather)} />
                </feComponentTransfer>
                <feComposite in="SourceGraphic" in2="alpha" operator="in" />
              </filter>
            )}
          </defs>
        </svg>
      )}
      <div className="frame__layer" style={{ ...FULL, ...(state ? { background: "#000" } : {}) }}>
        <div className="frame__layer" style={{ ...FULL, ...(a_move ? { transform: a_move } : {}) }}>
          {a}
        </div>
      </div>
      {b !== undefined && state && (
        <div className="frame__layer" style={{ ...FULL, opacity: state.bOpacity, ...transition_mask_style(state, frame_aspect, luma_id) }}>
          <div className="frame__layer" style={{ ...FULL, ...(b_move ? { transform: b_move } : {}) }}>
            {b}
          </div>
        </div>
      )}
      {state?.dip && state.dip.opacity > 0.001 && (
        <div className="frame__layer frame__dip" style={{ ...FULL, background: state.dip.color, opacity: state.dip.opacity }} />
      )}
    </div>
  );
}

export function transition_layers(state: RecipeState | undefined, frame_width: number, frame_aspect: number, layers: { a: ReactNode; b?: ReactNode }): ReactNode {
  return <TransitionLayers state={state} frame_width={frame_width} frame_aspect={frame_aspect} a={layers.a} b={layers.b} />;
}

interface PictureStackProps {
  ctx: PictureContext;
  main: TimelineClip | undefined;
  transition: TransitionAt | undefined;
  frame_width: number;
  adjustments: readonly TimelineClip[];
}

/** The main picture: the clip under the time, or both sides of the running transition. */
export function PictureStack({ ctx, main, transition, frame_width, adjustments }: PictureStackProps) {
  if (transition) {
    const state = recipe_state(transition.def.recipe, transition.ease, transition.u, transition.frame);
    const b = preroll_clip(transition.b, transition.duration);
    return (
      <TransitionLayers
        state={state}
        frame_width={frame_width}
        frame_aspect={ctx.frame_aspect}
        // the outgoing side keeps the main picture's key: a transition starting goes on in its element
        a={<ClipPicture key="main" ctx={ctx} clip={transition.a} secondary={false} adjustments={adjustments} />}
        b={<ClipPicture key={transition.b.id} ctx={ctx} clip={b} secondary adjustments={adjustments} />}
      />
    );
  }
  return (
    <TransitionLayers
      state={undefined}
      frame_width={frame_width}
      frame_aspect={ctx.frame_aspect}
      // keyed by its place, not the clip: a split or its undo under the playhead, or a cut to more of the
      // same file, carries on in the element that shows it (it seeks) instead of loading the file again
      a={main ? <ClipPicture key="main" ctx={ctx} clip={main} secondary={false} adjustments={adjustments} /> : null}
    />
  );
}

export function picture_stack(
  ctx: PictureContext,
  main: TimelineClip | undefined,
  transition: TransitionAt | undefined,
  frame_width: number,
  adjustments: readonly TimelineClip[],
): ReactNode {
  return <PictureStack ctx={ctx} main={main} transition={transition} frame_width={frame_width} adjustments={adjustments} />;
}

/** The clips of the upper video tracks under the time, each graded by the adjustments above its track. */
export function UpperPictures({ ctx }: { ctx: PictureContext }) {
  const { project, time } = ctx;
  const main_index = project.tracks.findIndex((t) => t.kind === "video" && !t.micId);
  const out: ReactNode[] = [];
  project.tracks.forEach((track, i) => {
    if (i <= main_index || track.kind !== "video" || track.hidden) return;
    // keyed by track (and place on it), not by clip, as the main picture is
    let n = 0;
    for (const c of track.clips) {
      if (c.variant || c.adjustment || !(c.start <= time && time < c.end) || !(c.source || c.still)) continue;
      out.push(<ClipPicture key={`${i}:${n++}`} ctx={ctx} clip={c} secondary adjustments={adjustment_clips_above(project, i, time)} upper />);
    }
  });
  return <>{out}</>;
}
