// Post material made from a project: the one SubRip writer (the hand-off files
// use it too), the captions as plain text, and hashtags from what the user typed.

import type { ProjectDocument, TimelineClip } from "../project/types";

export interface SrtCue {
  start: number;
  end: number;
  text: string;
}

/** hh:mm:ss,mmm of whole milliseconds, never below 0; the hours grow past two digits when needed. */
export function srt_time(seconds: number): string {
  const ms = Math.max(0, Math.round(seconds * 1000));
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(Math.floor(ms / 3_600_000))}:${two(Math.floor(ms / 60_000) % 60)}:${two(Math.floor(ms / 1000) % 60)},${String(ms % 1000).padStart(3, "0")}`;
}

/** SubRip text of cues in the order given, numbered from 1; an empty line between cues. */
export function srt_cues(cues: readonly SrtCue[]): string {
  return cues.map((c, i) => `${i + 1}\n${srt_time(c.start)} --> ${srt_time(c.end)}\n${c.text}\n`).join("\n");
}

function first_captions(project: ProjectDocument): TimelineClip[] {
  return project.tracks.find((track) => track.kind === "captions")?.clips ?? [];
}

const text_of = (clip: TimelineClip): string => (typeof clip.text === "string" ? clip.text : "");

/** The captions of the project's first captions track as SubRip text, in time order; blank cues left out. */
export function build_srt(project: ProjectDocument): string {
  const cues = first_captions(project)
    .map((clip) => ({ start: clip.start, end: clip.end, text: text_of(clip).trim() }))
    .filter((cue) => cue.text !== "")
    .sort((a, b) => a.start - b.start);
  return srt_cues(cues);
}

/** The texts of the first captions track in their stored order, joined by one space. */
export function captions_text(project: ProjectDocument): string {
  return first_captions(project)
    .map(text_of)
    .filter((text) => text !== "")
    .join(" ")
    .trim();
}

/** Pieces split at white space and commas, each with one "#" in front. */
export function parse_hashtags(text: string): string[] {
  return text
    .split(/[\s,]+/)
    .map((piece) => piece.trim())
    .filter(Boolean)
    .map((piece) => (piece.startsWith("#") ? piece : `#${piece}`));
}
