// Everything the preview draws above the pictures: motion graphics on canvas,
// shape clips, the episode look, text titles with their entrances, and the
// brand logo. Bottom to top: transition overlays, shapes, look, graphic
// clips, titles, logo.

import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type CSSProperties, type ReactNode } from "react";
import { asset_url } from "../../app/bridge";
import { safe_placement } from "../../editor/timecode";

export { safe_placement };
import type { ProjectDocument, TimelineClip } from "../../project/types";
import { draw_graphic, graphic_jobs, project_brand, type GraphicJob, type GraphicRef } from "../../graphics/catalogue";
import { fonts_version, subscribe_fonts } from "../../graphics/fonts";
import { dip_amount, LEAK_PALETTES, leak_strength, letterbox_bar, type Look } from "../../colour/preview";
import { fixed3 } from "./clip_state";
import { pct } from "./styles";
import "../../styles/frame.css";

const FULL: CSSProperties = { position: "absolute", inset: 0, pointerEvents: "none" };
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

// ---- motion graphics ----

// The jobs of a document, worked out once: the preview asks for them on every frame.
const jobs_cache = new WeakMap<ProjectDocument, { fps: number; jobs: GraphicJob[] }>();
function jobs_of(project: ProjectDocument, fps: number): GraphicJob[] {
  const hit = jobs_cache.get(project);
  if (hit && hit.fps === fps) return hit.jobs;
  const jobs = graphic_jobs(project, fps);
  jobs_cache.set(project, { fps, jobs });
  return jobs;
}

/** Jobs of one layer running at the time, with their frame-quantised local times. */
export function graphics_at(project: ProjectDocument, time: number, fps: number, layer: GraphicJob["layer"]): { job: GraphicJob; local: number }[] {
  return jobs_of(project, fps)
    .filter((j) => j.layer === layer && j.start - 1e-6 <= time && time < j.end - 1e-6)
    .map((job) => ({ job, local: Math.floor((time - job.start) * fps + 1e-6) / fps }));
}

const logos = new Map<string, HTMLImageElement>();

function use_logo(path: string | undefined): HTMLImageElement | null {
  const [, set_loaded] = useState(0);
  const image = path ? logos.get(path) : undefined;
  useEffect(() => {
    if (!path || logos.has(path)) return;
    const img = new Image();
    img.onload = () => {
      logos.set(path, img);
      set_loaded((n) => n + 1);
    };
    img.src = asset_url(path);
  }, [path]);
  return image ?? null;
}

interface GraphicCanvasProps {
  graphic: GraphicRef;
  time: number;
  duration: number;
  aspect: string;
  logo: CanvasImageSource | null;
  className?: string;
  style?: CSSProperties;
}

/** A canvas drawing one frame of a graphic at its displayed size (at most twice the CSS pixels). */
export function GraphicCanvas({ graphic, time, duration, aspect, logo, className = "frame__graphic", style }: GraphicCanvasProps) {
  const ref = useRef<HTMLCanvasElement>(null);
  const [size, set_size] = useState<[number, number]>([0, 0]);
  const fonts = useSyncExternalStore(subscribe_fonts, fonts_version, fonts_version);
  useLayoutEffect(() => {
    const canvas = ref.current;
    if (!canvas) return;
    const measure = () => {
      const dpr = Math.min(2, window.devicePixelRatio || 1);
      const rect = canvas.getBoundingClientRect();
      set_size([Math.round(rect.width * dpr), Math.round(rect.height * dpr)]);
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(canvas);
    return () => observer.disconnect();
  }, []);
  const key = JSON.stringify(graphic);
  useEffect(() => {
    const canvas = ref.current;
    const [w, h] = size;
    if (!canvas || w <= 0 || h <= 0) return;
    if (canvas.width !== w) canvas.width = w;
    if (canvas.height !== h) canvas.height = h;
    const ctx = canvas.getContext("2d");
    if (!ctx) return;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, w, h);
    try {
      draw_graphic(ctx, w, h, aspect, graphic, time, duration, logo);
    } catch (error) {
      // One broken drawing must not take the preview down with it; the frame stays empty.
      console.error("graphic drawing failed", graphic.id, error);
    }
    // `key` stands for the graphic's content; the object itself may be new on every render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, time, duration, aspect, logo, size, fonts]);
  return <canvas ref={ref} className={className} style={{ ...FULL, width: "100%", height: "100%", ...style }} aria-hidden="true" />;
}

export function graphic_canvas(graphic: GraphicRef, time: number, duration: number, aspect: string, logo: CanvasImageSource | null, className = "frame__graphic"): ReactNode {
  return <GraphicCanvas graphic={graphic} time={time} duration={duration} aspect={aspect} logo={logo} className={className} />;
}

export function GraphicsLayer({ project, time, aspect, fps, layer }: { project: ProjectDocument; time: number; aspect: string; fps: number; layer: GraphicJob["layer"] }) {
  const logo = use_logo(project_brand(project)?.logo?.path);
  return (
    <>
      {graphics_at(project, time, fps, layer).map(({ job, local }) => (
        <GraphicCanvas key={job.key} graphic={job.ref} time={local} duration={job.end - job.start} aspect={aspect} logo={logo} />
      ))}
    </>
  );
}

// ---- shapes ----

interface Shape {
  kind?: string;
  x: number;
  y: number;
  w: number;
  h: number;
  color: string;
  opacity?: number;
  dir?: string;
}

function text_clips_at(project: ProjectDocument, time: number): TimelineClip[] {
  const track = project.tracks.find((t) => t.kind === "text");
  return track ? track.clips.filter((c) => c.start <= time && time < c.end) : [];
}

export function shape_style(shape: Shape, clip: TimelineClip, time: number): CSSProperties {
  const r = clamp((time - clip.start) / Math.max(0.04, clip.end - clip.start), 0, 1);
  const width = shape.kind === "bar" ? shape.w * r : shape.w;
  const background = shape.kind === "band" ? `linear-gradient(${shape.dir === "up" ? "to top" : "to bottom"}, transparent, ${shape.color})` : shape.color;
  return { position: "absolute", left: pct(shape.x), top: pct(shape.y), width: pct(width), height: pct(shape.h), pointerEvents: "none", background, opacity: shape.opacity ?? 1 };
}

export function ShapesLayer({ project, time }: { project: ProjectDocument; time: number }) {
  return (
    <>
      {text_clips_at(project, time)
        .filter((c) => c.shape && typeof c.shape === "object")
        .map((c) => (
          <span key={c.id} className="frame__shape" style={shape_style(c.shape as Shape, c, time)} />
        ))}
    </>
  );
}

// ---- the look ----

const GRAIN =
  `url("data:image/svg+xml,${encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="160" height="160"><filter id="n"><feTurbulence type="fractalNoise" baseFrequency="0.9" numOctaves="2" stitchTiles="stitch"/>' +
      '<feColorMatrix values="0 0 0 0 0.5  0 0 0 0 0.5  0 0 0 0 0.5  0 0 0 1.2 0"/></filter><rect width="160" height="160" filter="url(#n)"/></svg>',
  )}")`;

export function look_layers(look: Look | undefined, aspect: string, t: number, duration: number): { className: string; style: CSSProperties }[] {
  if (!look) return [];
  const out: { className: string; style: CSSProperties }[] = [];
  const leak = look.leak;
  if (leak && (leak.strength ?? 0) > 0) {
    const [l1, l2] = LEAK_PALETTES[leak.style ?? "warm"] ?? LEAK_PALETTES.warm;
    out.push({
      className: "look__leak",
      style: { "--l1": l1, "--l2": l2, "--lx": pct(0.5 + 0.4 * Math.sin((2 * Math.PI * t) / 7)), opacity: fixed3(leak_strength(leak, t)) } as CSSProperties,
    });
  }
  const flare = look.flare;
  if (flare && (flare.strength ?? 0) > 0) {
    out.push({
      className: "look__flare",
      style: {
        "--fc": flare.color ?? "#FFD9A0",
        top: pct(0.42 + 0.05 * Math.sin((2 * Math.PI * t) / 6)),
        left: pct(0.5 + 0.3 * Math.sin((2 * Math.PI * t) / 9)),
        opacity: flare.strength,
      } as CSSProperties,
    });
  }
  if (look.vignette) {
    out.push({ className: "look__vignette", style: { background: `radial-gradient(ellipse at center, transparent 45%, rgba(0,0,0,${fixed3(0.85 * look.vignette)}) 100%)` } });
  }
  if (look.grain) {
    const k = Math.floor(t * 24);
    out.push({ className: "look__grain", style: { backgroundImage: GRAIN, opacity: fixed3(0.35 * look.grain), backgroundPosition: `${(k * 73) % 160}px ${(k * 151) % 160}px` } });
  }
  const bar = letterbox_bar(look.letterbox, aspect);
  if (bar > 0) {
    out.push({ className: "look__bar", style: { top: 0, height: pct(bar) } });
    out.push({ className: "look__bar", style: { bottom: 0, height: pct(bar) } });
  }
  const dip = dip_amount(look, t, duration);
  if (dip > 0) out.push({ className: "look__dip", style: { opacity: fixed3(dip) } });
  return out;
}

export function LookLayer({ look, aspect, time, duration }: { look: Look | undefined; aspect: string; time: number; duration: number }) {
  const layers = look_layers(look, aspect, time, duration);
  if (!look) return null;
  return (
    <div className="look" style={FULL}>
      {layers.map((l, i) => (
        <div key={i} className={l.className} style={l.style} />
      ))}
    </div>
  );
}

// ---- titles ----

export function title_reveal(animation: string | undefined, text: string, a: number, d: number): number {
  if (animation === "typewriter") {
    const count = [...text].length;
    const span = Math.min(0.6 * d, Math.max(0.6, 0.05 * count));
    return Math.ceil(count * clamp(a / span, 0, 1));
  }
  if (animation === "word-by-word") {
    const w = text.split(/\s+/).filter(Boolean).length;
    const step = Math.min(0.35, (0.6 * d) / Math.max(1, w));
    return Math.min(w, Math.floor(a / step) + 1);
  }
  return Infinity;
}

const out3 = (x: number) => 1 - (1 - clamp(x, 0, 1)) ** 3;

export function title_entrance(animation: string | undefined, a: number): CSSProperties {
  switch (animation) {
    case "slide-up": {
      const e = out3(a / 0.4);
      return { opacity: fixed3(e), transform: `translateY(calc(-50% + ${fixed3((1 - e) * 0.6)}em))` };
    }
    case "blur-in": {
      const e = clamp(a / 0.5, 0, 1);
      return { opacity: fixed3(e), filter: `blur(${fixed3((1 - out3(e)) * 0.3)}em)`, transform: "translateY(-50%)" };
    }
    case "bounce": {
      const e = clamp(a / 0.5, 0, 1);
      return { opacity: fixed3(clamp(a / 0.12, 0, 1)), transform: `translateY(-50%) scale(${fixed3(1 + 2.7 * (e - 1) ** 3 + 1.7 * (e - 1) ** 2)})` };
    }
    case "typewriter":
    case "word-by-word":
      return { transform: "translateY(-50%)" };
    default: {
      const e = clamp(a / 0.25, 0, 1);
      return { opacity: fixed3(e), transform: `translateY(-50%) scale(${fixed3(0.92 + 0.08 * e)})` };
    }
  }
}

/** The visible part of a title and the rest, which keeps its room as a ghost. */
export function reveal_split(animation: string | undefined, text: string, n: number): [string, string] {
  if (!Number.isFinite(n)) return [text, ""];
  if (animation === "word-by-word") {
    const re = /\s*\S+/g;
    let end = 0;
    for (let i = 0; i < n; i++) {
      const m = re.exec(text);
      if (!m) break;
      end = m.index + m[0].length;
    }
    return [text.slice(0, end), text.slice(end)];
  }
  const chars = [...text];
  return [chars.slice(0, n).join(""), chars.slice(n).join("")];
}

interface TitleStyle {
  preset?: string;
  y?: number;
  size?: number;
  color?: string;
  align?: CSSProperties["textAlign"];
  animation?: string;
  font?: string;
  pin?: { t: number; x: number; y: number }[];
  scaleKeys?: { t: number; scale: number }[];
  rotate?: number;
  stroke?: { width: number; color: string };
  shadow?: { x?: number; y?: number; blur: number; color: string };
  insetL?: number;
  insetR?: number;
  boxColor?: string;
}

const DEFAULT_STYLE: TitleStyle = { preset: "subtitle", y: 0.7, size: 0.045, color: "#F5F4F0", align: "center" };

function lerp_keys<K extends { t: number }>(keys: K[], t: number, pick: (k: K) => number): number {
  const sorted = [...keys].sort((a, b) => a.t - b.t);
  if (t <= sorted[0].t) return pick(sorted[0]);
  const last = sorted[sorted.length - 1];
  if (t >= last.t) return pick(last);
  const i = sorted.findIndex((k) => k.t > t);
  const f = (t - sorted[i - 1].t) / Math.max(1e-9, sorted[i].t - sorted[i - 1].t);
  return pick(sorted[i - 1]) + (pick(sorted[i]) - pick(sorted[i - 1])) * f;
}


export function title_style(project: ProjectDocument, clip: TimelineClip, time: number): CSSProperties {
  const s: TitleStyle = { ...DEFAULT_STYLE, ...((clip.style as TitleStyle | undefined) ?? {}) };
  const a = time - clip.start;
  const place = safe_placement(project, s.y ?? 0.7);
  let style: CSSProperties = {
    position: "absolute",
    top: pct(place.y),
    left: `${fixed3(6 + place.insetL * 100)}%`,
    right: `${fixed3(6 + place.insetR * 100)}%`,
    fontSize: `calc(${s.size} * 100cqh)`,
    color: s.color,
    textAlign: s.align,
    ...title_entrance(s.animation, a),
  };
  if (s.pin?.length) {
    style = {
      ...style,
      top: pct(lerp_keys(s.pin, a, (k) => k.y)),
      left: pct(lerp_keys(s.pin, a, (k) => k.x)),
      right: "auto",
      width: "max-content",
      maxWidth: "88%",
      textAlign: "center",
      opacity: 1,
      filter: "none",
      transform: "translate(-50%, -50%)",
    };
  }
  let transform = String(style.transform ?? "");
  if (s.scaleKeys?.length) {
    const scale = `scale(${fixed3(lerp_keys(s.scaleKeys, a, (k) => k.scale))})`;
    transform = /scale\([^)]*\)/.test(transform) ? transform.replace(/scale\([^)]*\)/, scale) : `${transform} ${scale}`.trim();
  }
  if (s.rotate) transform = `${transform} rotate(${s.rotate}deg)`.trim();
  if (transform) style.transform = transform;
  if (s.stroke && s.stroke.width > 0) {
    style.WebkitTextStroke = `${s.stroke.width}em ${s.stroke.color}`;
    style.paintOrder = "stroke fill";
  }
  if (s.shadow) style.textShadow = `${s.preset === "neon" ? "var(--neon-glow), " : ""}${s.shadow.x ?? 0}em ${s.shadow.y ?? 0}em ${s.shadow.blur}em ${s.shadow.color}`;
  if (s.preset === "boxed" && s.boxColor) style.background = s.boxColor;
  return style;
}

export function TitlesLayer({ project, time }: { project: ProjectDocument; time: number }) {
  const clips = text_clips_at(project, time).filter((c) => !c.shape && !c.graphic);
  return (
    <>
      {clips.map((c) => {
        const s: TitleStyle = { ...DEFAULT_STYLE, ...((c.style as TitleStyle | undefined) ?? {}) };
        const classes = `frame__text text-look--${s.preset}${s.font === "serif" ? " text-font--serif" : ""}`;
        const style = title_style(project, c, time);
        if (c.sticker && typeof c.sticker === "object") {
          // A drawn sticker carries its picture inline; an older one names a file.
          const { svg, path } = c.sticker as { svg?: string; path?: string };
          const src = typeof svg === "string" && svg ? svg : asset_url(path ?? "");
          // Centred on the frame (an image has no text to align), or on its pin, which centres it itself.
          const across: CSSProperties = s.pin?.length ? { translate: "none" } : { left: "50%", right: "auto" };
          return <img key={c.id} className="frame__sticker" src={src} alt={c.label} style={{ ...style, ...across, height: `calc(${s.size} * 100cqh)` }} />;
        }
        const text = c.text || c.label;
        const n = title_reveal(s.animation, text, time - c.start, c.end - c.start);
        const [shown, rest] = reveal_split(s.animation, text, n);
        return (
          <p key={c.id} className={classes} style={{ ...style, whiteSpace: /\n/.test(text) ? "pre-line" : undefined }}>
            {shown}
            {rest && <span className="frame__text-ghost">{rest}</span>}
          </p>
        );
      })}
    </>
  );
}

// ---- logo ----

export function logo_style(brand: { logoCorner?: string; logoSize?: number; logoOpacity?: number }): CSSProperties {
  const [v, h] = (brand.logoCorner ?? "top-right").split("-");
  return {
    position: "absolute",
    [v === "bottom" ? "bottom" : "top"]: "4%",
    [h === "left" ? "left" : "right"]: "5%",
    width: pct(brand.logoSize ?? 0.16),
    opacity: brand.logoOpacity ?? 0.9,
    pointerEvents: "none",
  };
}

export function LogoLayer({ project }: { project: ProjectDocument }) {
  const brand = project_brand(project);
  const path = brand?.logo?.path;
  if (!brand || !path) return null;
  return <img className="frame__logo" src={asset_url(path)} alt="" style={logo_style(brand as Parameters<typeof logo_style>[0])} />;
}

/** Every overlay in its order, for one moment of the project. */
export function PreviewOverlays({ project, time, fps, duration }: { project: ProjectDocument; time: number; fps: number; duration: number }) {
  const look = project.look && typeof project.look === "object" ? (project.look as Look) : undefined;
  return (
    <div className="frame__overlays" style={FULL}>
      <GraphicsLayer project={project} time={time} aspect={project.aspect} fps={fps} layer="picture" />
      <ShapesLayer project={project} time={time} />
      <LookLayer look={look} aspect={project.aspect} time={time} duration={duration} />
      <GraphicsLayer project={project} time={time} aspect={project.aspect} fps={fps} layer="top" />
      <TitlesLayer project={project} time={time} />
      <LogoLayer project={project} />
    </div>
  );
}
