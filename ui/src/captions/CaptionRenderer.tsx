// Draws a caption line the way the export burns it in: the style's case,
// colours, outline, glow, background and the spoken word's highlight. The
// preview pane draws the project's captions with `CaptionOverlay`; the style
// cards draw samples with `CaptionLine`.

import type { CSSProperties } from "react";
import type { ProjectDocument, TimelineClip } from "../project/types";
import { caption_style, effective_style, font_family_for, type CaptionStylePreset, type UserFontRecord } from "./catalogue";

interface LineWord {
  text: string;
  start: number;
  end: number;
  em?: boolean;
}

function line_words(clip: Pick<TimelineClip, "text" | "label" | "words" | "start" | "end">): LineWord[] {
  if (clip.words?.length) return clip.words.map((w) => ({ text: String(w.text ?? ""), start: w.start, end: w.end, em: w.em === true }));
  return (clip.text || clip.label || "")
    .split(/\s+/)
    .filter(Boolean)
    .map((text) => ({ text, start: clip.start, end: clip.end }));
}

function text_effects(style: CaptionStylePreset): CSSProperties {
  const shadows: string[] = [];
  if (style.glow) shadows.push(`0 0 0.25em ${style.glow}`, `0 0 0.5em ${style.glow}`);
  const css: CSSProperties = {};
  if (style.outline) {
    // The outline width is in the caption script's units: about a 48 px line.
    css.WebkitTextStroke = `${(style.outline.width / 48).toFixed(3)}em ${style.outline.color}`;
    css.paintOrder = "stroke fill";
  }
  if (shadows.length) css.textShadow = shadows.join(", ");
  return css;
}

export interface CaptionLineProps {
  clip: Pick<TimelineClip, "text" | "label" | "words" | "start" | "end">;
  /** Timeline seconds; decides the spoken word. */
  time: number;
  style: CaptionStylePreset;
  fontFamily?: string;
  /** The standard text size in CSS pixels (before the style's scale). */
  size?: number;
}

export function CaptionLine({ clip, time, style, fontFamily, size = 28 }: CaptionLineProps) {
  const words = line_words(clip).filter((w) => !style.revealWords || w.start <= time);
  const box: CSSProperties = {
    fontFamily: fontFamily ? `"${fontFamily}", var(--kav-font-sans, sans-serif)` : undefined,
    fontWeight: style.fontWeight,
    fontSize: `${size * style.scale}px`,
    textTransform: style.textCase === "upper" ? "uppercase" : "none",
    color: style.textColor,
    background: style.background === "none" ? undefined : style.backgroundColor,
    borderRadius: style.background === "pill" ? "999px" : style.background === "box" ? "0.2em" : undefined,
    ...text_effects(style),
  };
  return (
    <span className={`caption-line caption-line--${style.animation}`} style={box} data-caption-style={style.id}>
      {words.map((w, i) => {
        const spoken = time >= w.start && time < w.end;
        const said = w.end <= time;
        const lit =
          (style.highlight === "color" && (spoken || w.em)) || (style.highlight === "fill" && (spoken || said)) || (style.highlight === "box" && spoken);
        const css: CSSProperties = {};
        if (lit && style.highlight !== "box") css.color = style.highlightColor;
        if (lit && style.highlight === "box") css.background = style.highlightColor;
        return (
          <span key={i} className={`caption-word${spoken ? " is-spoken" : ""}${lit ? " is-lit" : ""}`} style={css}>
            {w.text}
          </span>
        );
      })}
    </span>
  );
}

/** The caption on screen at a time, in the project's style and font; nothing between lines. */
export function CaptionOverlay({
  project,
  time,
  userFonts = [],
  size,
}: {
  project: ProjectDocument;
  time: number;
  userFonts?: readonly UserFontRecord[];
  size?: number;
}) {
  const clip = project.tracks.find((t) => t.kind === "captions" && !t.hidden)?.clips.find((c) => time >= c.start && time < c.end);
  if (!clip) return null;
  const style = effective_style(caption_style(project.captionStyle), project.captionBox === true);
  const family = font_family_for(typeof project.captionFont === "string" ? project.captionFont : undefined, userFonts);
  return (
    <div className="caption-overlay" aria-label="Caption">
      <CaptionLine clip={clip} time={time} style={style} fontFamily={family} size={size} />
    </div>
  );
}
