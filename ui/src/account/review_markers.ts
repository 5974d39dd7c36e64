// Review comments merged into a project's markers: each comment lands on the
// frame (1/30 s) nearest its time as a rose marker whose note reads
// "author: body". Running the merge again with the same comments adds nothing.
import type { MarkerNote, ProjectDocument } from "../project/types";

export interface ReviewComment {
  at: number;
  author: string;
  body: string;
}

export const REVIEW_NOTE_LIMIT = 200;

/** The comments of a `review_comments` answer that carry a time, an author and a body. */
export function review_comments_of(answer: unknown): ReviewComment[] {
  const list = (answer as { comments?: unknown } | null)?.comments;
  if (!Array.isArray(list)) return [];
  return list.filter(
    (c): c is ReviewComment =>
      typeof c?.at === "number" && Number.isFinite(c.at) && typeof c?.author === "string" && typeof c?.body === "string",
  );
}

export function merge_review_comments(
  project: ProjectDocument,
  comments: ReviewComment[],
): { project: ProjectDocument; added: number } {
  const markers = [...(project.markers ?? [])];
  const notes: Record<string, MarkerNote> = { ...(project.markerNotes ?? {}) };
  const keys = new Set(markers.map((m) => m.toFixed(3)));
  let added = 0;
  for (const comment of comments) {
    const t = Math.round(comment.at * 30) / 30;
    const key = t.toFixed(3);
    const text = Array.from(`${comment.author}: ${comment.body}`).slice(0, REVIEW_NOTE_LIMIT).join("");
    const stored = notes[key]?.note;
    // A note already joined into the stored one counts as stored too, so a
    // second run over the same comments never repeats it.
    if (stored !== undefined && ` / ${stored} / `.includes(` / ${text} / `)) continue;
    if (!keys.has(key)) {
      markers.push(t);
      keys.add(key);
    }
    notes[key] = { note: stored ? `${stored} / ${text}` : text, color: "rose" };
    added += 1;
  }
  markers.sort((a, b) => a - b);
  return { project: { ...project, markers, markerNotes: notes }, added };
}
