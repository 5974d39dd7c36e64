// Caption lines on the timeline: segments of a media file become caption
// clips over the clip that plays it, and the captions track goes back and
// forth between clips and editable segments.

import { make_id } from "../project/ids";
import { set_caption_clips } from "../project/model";
import type { ProjectDocument, TimelineClip } from "../project/types";
import type { CaptionWord, Segment } from "./words";

const shift_word = (w: CaptionWord, d: number): CaptionWord => ({ ...w, start: w.start + d, end: w.end + d });

/** Segments spoken in a clip's media file as caption clips on the timeline, cut to the clip. */
export function segments_to_caption_clips(segments: readonly Segment[], clip: TimelineClip): TimelineClip[] {
  const shift = clip.start - (clip.inPoint ?? 0);
  const out: TimelineClip[] = [];
  for (const seg of segments) {
    const start = seg.start + shift;
    const end = seg.end + shift;
    if (!(end > clip.start && start < clip.end) || !seg.text.trim()) continue;
    out.push({
      id: make_id("cap"),
      label: seg.text,
      text: seg.text,
      start: Math.max(clip.start, start),
      end: Math.min(clip.end, end),
      words: seg.words.map((w) => shift_word(w, shift)),
    });
  }
  return out;
}

function caption_clips(project: ProjectDocument): TimelineClip[] {
  return project.tracks.find((t) => t.kind === "captions")?.clips ?? [];
}

/** New captions in place of the old ones inside a span; a new line keeps an old line's translation at the same times. */
export function replace_captions_in_span(
  project: ProjectDocument,
  span: { start: number; end: number },
  clips: readonly TimelineClip[],
): ProjectDocument {
  const old = caption_clips(project);
  const kept = old.filter((c) => c.end <= span.start || c.start >= span.end);
  const added = clips.map((c) => {
    if (c.translation !== undefined) return c;
    const twin = old.find((o) => Math.abs(o.start - c.start) <= 0.001 && Math.abs(o.end - c.end) <= 0.001);
    return twin?.translation !== undefined ? { ...c, translation: twin.translation } : c;
  });
  return set_caption_clips(project, [...kept, ...added]);
}

export function captions_from_track(project: ProjectDocument): Segment[] {
  return caption_clips(project).map((c) => ({
    start: c.start,
    end: c.end,
    text: c.text || c.label || "",
    words: (c.words ?? []).map((w) => ({ ...w, text: String(w.text ?? "") })),
  }));
}

/** The speaker prefix of a caption clip's label, such as "Host: ". */
function label_prefix(clip: TimelineClip): string {
  const text = clip.text ?? "";
  return text && clip.label.endsWith(text) ? clip.label.slice(0, clip.label.length - text.length) : "";
}

export function captions_to_track(project: ProjectDocument, segments: readonly Segment[]): ProjectDocument {
  const old = caption_clips(project);
  const clips: TimelineClip[] = [];
  for (const seg of segments) {
    if (!seg.text.trim()) continue;
    const holder = old.find((o) => o.start - 0.001 <= seg.start && seg.start < o.end);
    clips.push({
      id: make_id("cap"),
      label: seg.label ?? (holder ? label_prefix(holder) : "") + seg.text,
      text: seg.text,
      start: seg.start,
      end: seg.end,
      words: seg.words.map((w) => ({ ...w })),
    });
  }
  return set_caption_clips(project, clips);
}
