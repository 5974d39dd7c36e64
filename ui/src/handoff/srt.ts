// SubRip captions: the one writer of .srt text, for the hand-off files and
// for reels sent to the publishing service.

import type { ProjectDocument } from "../project/types";
import { gather, type Gathered, type TextUse } from "./gather";

/** hh:mm:ss,mmm of whole milliseconds, never below 0. */
export function srt_time(seconds: number): string {
  const ms = Math.max(0, Math.round(seconds * 1000));
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(Math.floor(ms / 3_600_000))}:${two(Math.floor(ms / 60_000) % 60)}:${two(Math.floor(ms / 1000) % 60)},${String(ms % 1000).padStart(3, "0")}`;
}

export function srt_entries(captions: readonly TextUse[]): string {
  return captions.map((c, i) => `${i + 1}\n${srt_time(c.clip.start)} --> ${srt_time(c.clip.end)}\n${c.text}\n`).join("\n");
}

/** The SubRip text of the document's captions, in time order; empty without captions. */
export function srt_text(doc: ProjectDocument, g: Gathered = gather(doc)): string {
  return srt_entries(g.captions);
}
