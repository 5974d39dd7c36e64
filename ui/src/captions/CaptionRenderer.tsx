// Draws a caption the way the export burns it in: the style's case, colours,
// outline, glow, background and the spoken word's highlight, the speaker's
// name above the words and a translation line below them. The preview pane
// draws the project's captions with `CaptionOverlay`; the style cards draw
// samples with `CaptionLine`.

import type { CSSProperties } from "react";
import type { ProjectDocument, TimelineClip } from "../project/types";
import { caption_style, effective_style, font_family_for, type CaptionStylePreset, type UserFontRecord } from "./catalogue";

type CaptionClip = Pick<TimelineClip, "text" | "label" | "words" | "start" | "end"> & { translation?: unknown };

export interface ShownCaption {
  words: { text: string; em: boolean }[];
  /** The word being said: with timed words the one whose span holds the time (−1 between words), else spread evenly. */
  active: number;
  speaker?: string;
  translation?: string;
}

const SPEAKER = /^([^:]{1,40}): (.*)$/s;

/** What a caption clip shows at a time: its words, the one being said, the speaker named in its label and its translation. */
export function shown_caption(clip: CaptionClip, time: number): ShownCaption {
  const label = typeof clip.label === "string" ? clip.label : "";
  const text = typeof clip.text === "string" && clip.text.trim() ? clip.text : undefined;
  const named = SPEAKER.exec(label);
  // The label carries the speaker when it is "<name>: <the words>".
  const speaker = named && (!text || named[2].trim() === text.trim()) ? named[1].trim() : undefined;
  const translation = typeof clip.translation === "string" && clip.translation.trim() ? clip.translation.trim() : undefined;
  const timed = (clip.words ?? []).filter((w) => typeof w.text === "string" && w.text.trim());
  if (timed.length > 0) {
    return {
      words: timed.map((w) => ({ text: String(w.text).trim(), em: w.em === true })),
      active: timed.findIndex((w) => w.start <= time && time < w.end),
      speaker,
      translation,
    };
  }
  const words = (text ?? (speaker && named ? named[2] : label)).split(/\s+/).filter(Boolean);
  const n = words.length;
  const active = n ? Math.min(n - 1, Math.floor(((time - clip.start) / Math.max(1e-9, clip.end - clip.start)) * n)) : -1;
  return { words: words.map((w) => ({ text: w, em: false })), active, speaker, translation };
}

/** The clip of the shown captions track under a time. */
export function caption_clip_at(project: ProjectDocument, time: number): TimelineClip | undefined {
  return project.tracks.find((t) => t.kind === "captions" && !t.hidden)?.clips.find((c) => c.start <= time && time < c.end);
}

// The export's outline and box are sized in caption-script units: one base
// size is 0.04 of the frame height, an outline unit 1/22 of it (half of it
// outside the letters), a box reaches 0.18 (pill 0.3) of the base past them.
function text_effects(style: CaptionStylePreset): CSSProperties {
  const shadows: string[] = [];
  if (style.glow) shadows.push(`0 0 0.25em ${style.glow}`, `0 0 0.5em ${style.glow}`);
  const css: CSSProperties = {};
  if (style.outline) {
    // A stroke is drawn half inside the letters; painted under the fill only its outer half shows.
    css.WebkitTextStroke = `${(style.outline.width / (22 * style.scale)).toFixed(3)}em ${style.outline.color}`;
    css.paintOrder = "stroke fill";
  }
  if (shadows.length) css.textShadow = shadows.join(", ");
  return css;
}

function box_style(style: CaptionStylePreset): CSSProperties {
  if (style.background === "none") return {};
  const reach = style.background === "pill" ? 0.3 : 0.18;
  return {
    background: style.backgroundColor,
    padding: `${reach}em`,
    borderRadius: style.background === "pill" ? "999px" : "0.2em",
  };
}

/** Whether a word is lit by the style's highlight, as the export colours it. */
function lit(style: CaptionStylePreset, i: number, active: number, em: boolean): boolean {
  if (em && style.highlightColor !== "transparent") return true;
  if (style.highlight === "color" || style.highlight === "box") return i === active;
  if (style.highlight === "fill") return active >= 0 && i <= active;
  return false;
}

export interface CaptionLineProps {
  clip: CaptionClip;
  /** Timeline seconds; decides the spoken word. */
  time: number;
  style: CaptionStylePreset;
  fontFamily?: string;
  /** The standard text size in CSS pixels (before the style's scale). */
  size?: number;
}

function family_css(fontFamily: string | undefined): string | undefined {
  return fontFamily ? `"${fontFamily}", var(--kav-font-sans, sans-serif)` : undefined;
}

function WordsLine({ shown, style, fontFamily, size }: { shown: ShownCaption; style: CaptionStylePreset; fontFamily?: string; size: number }) {
  const words = style.revealWords ? shown.words.slice(0, shown.active + 1) : shown.words;
  const box: CSSProperties = {
    fontFamily: family_css(fontFamily),
    fontWeight: style.fontWeight,
    fontSize: `${size * style.scale}px`,
    textTransform: style.textCase === "upper" ? "uppercase" : "none",
    color: style.textColor,
    ...box_style(style),
    ...text_effects(style),
  };
  return (
    <span className={`caption-line caption-line--${style.animation}`} style={box} data-caption-style={style.id}>
      {words.map((w, i) => {
        const on = lit(style, i, shown.active, w.em);
        const css: CSSProperties = {};
        if (on && style.highlight !== "box") css.color = style.highlightColor;
        if (on && style.highlight === "box") css.background = style.highlightColor;
        return (
          <span key={i} className={`caption-word${i === shown.active ? " is-spoken" : ""}${on ? " is-lit" : ""}`} style={css}>
            {w.text}
          </span>
        );
      })}
    </span>
  );
}

export function CaptionLine({ clip, time, style, fontFamily, size = 28 }: CaptionLineProps) {
  return <WordsLine shown={shown_caption(clip, time)} style={style} fontFamily={fontFamily} size={size} />;
}

/** The caption on screen at a time, in the project's style, box setting and font; nothing between lines. */
export function CaptionOverlay({
  project,
  time,
  userFonts = [],
  size = 22,
}: {
  project: ProjectDocument;
  time: number;
  userFonts?: readonly UserFontRecord[];
  /** The standard text size in CSS pixels. */
  size?: number;
}) {
  const clip = caption_clip_at(project, time);
  if (!clip) return null;
  const shown = shown_caption(clip, time);
  const style = effective_style(caption_style(project.captionStyle), project.captionBox === true);
  const family = font_family_for(typeof project.captionFont === "string" ? project.captionFont : undefined, userFonts);
  const side: CSSProperties = {
    fontFamily: family_css(family),
    fontWeight: style.fontWeight,
    textTransform: style.textCase === "upper" ? "uppercase" : "none",
    color: style.textColor,
    ...text_effects(style),
  };
  return (
    <div className="caption-overlay" aria-label="Caption" data-caption-style={style.id}>
      {shown.speaker ? (
        <span className="caption-overlay__speaker" style={{ ...side, fontSize: `${size * style.scale * 0.55}px` }}>
          {shown.speaker}
        </span>
      ) : null}
      <WordsLine shown={shown} style={style} fontFamily={family} size={size} />
      {shown.translation ? (
        <span className="caption-overlay__translation" style={{ ...side, fontSize: `${size * style.scale * 0.62}px` }}>
          {shown.translation}
        </span>
      ) : null}
    </div>
  );
}
