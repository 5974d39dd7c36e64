// The hand-off's SubRip file: its gathered captions through the one SubRip writer.

import { srt_cues } from "../publishing/post_text";
import type { ProjectDocument } from "../project/types";
import { gather, type Gathered } from "./gather";

/** The SubRip text of the document's captions, in time order; empty without captions. */
export function srt_text(doc: ProjectDocument, g: Gathered = gather(doc)): string {
  return srt_cues(g.captions.map((c) => ({ start: c.clip.start, end: c.clip.end, text: c.text })));
}
