import { describe, expect, it } from "vitest";
import type { ProjectDocument } from "../project/types";
import { merge_review_comments, review_comments_of } from "./review_markers";

function project(markers: number[] = [], markerNotes: ProjectDocument["markerNotes"] = {}): ProjectDocument {
  return { id: "p", aspect: "16:9", tracks: [], captionStyle: "clean", createdAt: 0, updatedAt: 0, markers, markerNotes };
}

describe("merge_review_comments", () => {
  it.each([
    {
      case: "rounds to the nearest 1/30 s and sorts the markers",
      start: project([5]),
      comments: [{ at: 7.01, author: "Ana", body: "Cut here" }, { at: 1.02, author: "Ben", body: "Louder" }],
      markers: [1.0333333333333334, 5, 7],
      notes: { "7.000": { note: "Ana: Cut here", color: "rose" }, "1.033": { note: "Ben: Louder", color: "rose" } },
      added: 2,
    },
    {
      case: "skips a note equal to the stored one",
      start: project([2], { "2.000": { note: "Ana: Nice", color: "rose" } }),
      comments: [{ at: 2.001, author: "Ana", body: "Nice" }],
      markers: [2],
      notes: { "2.000": { note: "Ana: Nice", color: "rose" } },
      added: 0,
    },
    {
      case: "joins a different note at the same frame with \" / \"",
      start: project([2], { "2.000": { note: "Intro", color: "blue" } }),
      comments: [{ at: 2, author: "Ana", body: "Nice" }, { at: 2.01, author: "Ben", body: "Agreed" }],
      markers: [2],
      notes: { "2.000": { note: "Intro / Ana: Nice / Ben: Agreed", color: "rose" } },
      added: 2,
    },
    {
      case: "cuts a note to 200 characters",
      start: project(),
      comments: [{ at: 0, author: "Ana", body: "x".repeat(300) }],
      markers: [0],
      notes: { "0.000": { note: `Ana: ${"x".repeat(195)}`, color: "rose" } },
      added: 1,
    },
  ])("$case", ({ start, comments, markers, notes, added }) => {
    const merged = merge_review_comments(start, comments);
    expect(merged.project.markers).toEqual(markers);
    expect(merged.project.markerNotes).toEqual(notes);
    expect(merged.added).toBe(added);
    expect(merge_review_comments(merged.project, comments).added).toBe(0);
  });

  it("leaves the project it was given unchanged", () => {
    const start = project([3], { "3.000": { note: "a" } });
    merge_review_comments(start, [{ at: 1, author: "A", body: "b" }, { at: 3, author: "A", body: "c" }]);
    expect(start.markers).toEqual([3]);
    expect(start.markerNotes).toEqual({ "3.000": { note: "a" } });
  });
});

describe("review_comments_of", () => {
  it("keeps only comments with a time, an author and a body", () => {
    const answer = {
      comments: [
        { at: 1, author: "A", body: "ok" },
        { at: "1", author: "A", body: "text time" },
        { at: 2, body: "no author" },
        null,
      ],
    };
    expect(review_comments_of(answer)).toEqual([{ at: 1, author: "A", body: "ok" }]);
    expect(review_comments_of(null)).toEqual([]);
    expect(review_comments_of({ comments: "none" })).toEqual([]);
  });
});
