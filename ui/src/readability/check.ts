// Measuring the words against the picture behind them: for each sample point
// the file and moment under it (a background render counts), the text's box
// and colours, and one `text_contrast` question. Points are asked one at a
// time; a point whose question fails is skipped.

import { invoke_command } from "../app/bridge";
import { run_task } from "../app/stores/tasks";
import { export_caption_style } from "../captions/catalogue";
import { DEFAULT_TEXT_STYLE, to_export_color } from "../export/request";
import { safe_placement } from "../editor/timecode";
import { clip_picture_source } from "../preview/sources";
import { video_at } from "../project/document";
import { source_time_at } from "../project/ramp_math";
import type { ProjectDocument } from "../project/types";
import { place_text, type MeasuredSample } from "./group";
import { clip_words, readability_samples, text_box, type SampleOptions, type SamplePoint, type TextBox } from "./samples";

export interface TextLook {
  text: string;
  outline?: string;
  boxed?: string;
  shadow?: string;
}

export interface ContrastResult {
  ratio: number;
  mean: number;
  spread: number;
}

export interface CheckOptions extends SampleOptions {
  /** No task entry (the export dialog's check). */
  quiet?: boolean;
}

/** Width over height of the exported frame. */
export function frame_aspect(aspect: string | undefined): number {
  const [w, h] = (aspect ?? "9:16").split(":").map(Number);
  return w > 0 && h > 0 ? w / h : 9 / 16;
}

const alpha_of = (hex: string) => parseInt(hex.slice(7, 9) || "FF", 16);

/** The captions' colours, from the style the export draws (the box setting included). */
export function caption_look(project: ProjectDocument): TextLook {
  const style = export_caption_style(project);
  const upper = (c: string | undefined) => c?.toUpperCase();
  const outline_colour = upper(style.outlineColor);
  const own = upper(style.textColor)!;
  const text = alpha_of(own) === 0 && outline_colour ? outline_colour : own;
  const look: TextLook = { text };
  if (outline_colour && outline_colour !== text && style.outlineWidth >= 2) look.outline = outline_colour;
  if (style.background !== "none" && style.backgroundColor) look.boxed = upper(style.backgroundColor);
  return look;
}

interface TextStyle {
  preset?: string;
  y?: number;
  size?: number;
  color?: string;
  align?: string;
  stroke?: { color?: string; width?: number } | null;
  shadow?: { color?: string } | null;
}

/** A text clip's colours as the preview draws them. */
export function text_look(style: TextStyle): TextLook {
  if (style.preset === "boxed") {
    return { text: to_export_color("var(--kav-color-role-bg-app)", "#0B0B0FFF"), boxed: to_export_color("var(--kav-color-track-text)") };
  }
  const look: TextLook = { text: to_export_color(style.color ?? "#FFFFFFFF") };
  if (style.stroke && typeof style.stroke.color === "string" && (style.stroke.width ?? 0) >= 0.04) look.outline = to_export_color(style.stroke.color);
  if (style.shadow) look.shadow = to_export_color(style.shadow.color ?? "#00000080");
  else if (style.preset !== "outline" && style.preset !== "neon") look.shadow = "#00000080";
  return look;
}

/** The file and file time of the picture under a timeline moment; none over a gap or a clip without a picture. */
export function picture_under(project: ProjectDocument, time: number): { path: string; time: number } | undefined {
  const clip = video_at(project, time);
  if (!clip) return undefined;
  if (clip.still?.path) return { path: clip.still.path, time: 0 };
  if (!clip.source?.hasVideo) return undefined;
  return clip_picture_source(clip, source_time_at(clip, time));
}

/** Where one sample point's words sit and in which colours. */
export function sample_text(project: ProjectDocument, point: SamplePoint, aspect: number, captions: TextLook): { box: TextBox; look: TextLook } {
  const words = clip_words(point.clip);
  if (point.kind === "captions") {
    const scale = export_caption_style(project).scale;
    return { box: text_box(words, 0.04 * scale, aspect, { y: 0.82, bottom: true }), look: captions };
  }
  const style: TextStyle = { ...((point.clip.style as TextStyle | undefined) ?? DEFAULT_TEXT_STYLE) };
  const y = safe_placement(project, style.y ?? DEFAULT_TEXT_STYLE.y).y;
  return { box: text_box(words, style.size ?? DEFAULT_TEXT_STYLE.size, aspect, { y, bottom: false }, style.align), look: text_look(style) };
}

export type Progress = (percent: number, step: string) => void;

async function measure(project: ProjectDocument, points: readonly SamplePoint[], progress: Progress): Promise<MeasuredSample[]> {
  const aspect = frame_aspect(project.aspect);
  const captions = caption_look(project);
  const out: MeasuredSample[] = [];
  for (let i = 0; i < points.length; i++) {
    const point = points[i];
    progress(Math.round((i / points.length) * 100), `Looking at ${place_text(point.time)}`);
    const picture = picture_under(project, point.time);
    if (!picture) continue;
    const { box, look } = sample_text(project, point, aspect, captions);
    try {
      const result = await invoke_command<ContrastResult>("text_contrast", { sample: { path: picture.path, time: picture.time, aspect, ...box, look } });
      out.push({ kind: point.kind, clipId: point.clip.id, time: point.time, label: clip_words(point.clip), ...result });
    } catch {
      // a moment the back end can't read is left out
    }
  }
  return out;
}

export async function check_readability(project: ProjectDocument, options: CheckOptions = {}): Promise<MeasuredSample[]> {
  const points = readability_samples(project, options);
  if (options.quiet || points.length === 0) return measure(project, points, () => undefined);
  return run_task("Checking text is readable", (task) => measure(project, points, (percent, step) => task.update({ percent, step })));
}
