// The episode's text pieces: a name card for each person where they first
// speak, the intro (show name and episode title) and the outro. Episode looks
// and the Titles panel both build them here.

import { make_id } from "../project/ids";
import { by_start, with_tracks } from "../project/model";
import type { ProjectDocument, TimelineClip } from "../project/types";
import { rozovav_multicam, rozovav_state, type RozovavPerson } from "./multicam";
import { transcript_on_timeline, transcript_paragraphs } from "./transcript";

type Style = Record<string, unknown>;

/** The person's card lasts this long unless told otherwise. */
export const NAME_CARD_LENGTH = 5;
/** The outro takes the last seconds of the episode. */
export const OUTRO_LENGTH = 5;

const WHITE = "#F5F4F0";
const GREY = "#B9B7BF";

/** One text clip showing words from start to end. */
export function text_piece(words: string, start: number, end: number, style: Style): TimelineClip {
  return { id: make_id("t"), label: words, text: words, start, end, style };
}

export function name_card(person: Pick<RozovavPerson, "name" | "role">, time: number, length = NAME_CARD_LENGTH): TimelineClip {
  const words = person.role ? `${person.name}\n${person.role}` : person.name;
  return text_piece(words, time, time + length, { preset: "title", y: 0.76, size: 0.045, color: WHITE, align: "left", animation: "slide-up" });
}

/**
 * The start of each person's first speaker segment, in timeline time when the
 * episode has its cameras, else in the transcript's own time.
 */
function first_speech(document: ProjectDocument): Map<string, number> {
  const transcript = rozovav_state(document).transcript ?? [];
  const words = rozovav_multicam(document) ? transcript_on_timeline(document, transcript) : [...transcript].map((w, i) => ({ ...w, i })).sort((a, b) => a.start - b.start);
  const first = new Map<string, number>();
  for (const segment of transcript_paragraphs(words)) {
    if (segment.speaker !== undefined && !first.has(segment.speaker)) first.set(segment.speaker, segment.start);
  }
  return first;
}

/** A card 0.5 s into each person's first segment; someone who never speaks gets one at 2 + 6 × their place. */
export function name_cards(document: ProjectDocument, people: readonly RozovavPerson[]): TimelineClip[] {
  const first = first_speech(document);
  return people.map((person, i) => {
    const spoke = first.get(person.id);
    return name_card(person, spoke === undefined ? 2 + 6 * i : spoke + 0.5);
  });
}

export function intro_cards(show_name: string, episode_title: string): TimelineClip[] {
  const cards = [text_piece(show_name, 0, 4, { preset: "title", y: 0.44, size: 0.075, color: WHITE, align: "center", animation: "blur-in" })];
  const title = episode_title.trim();
  if (title) cards.push(text_piece(title, 0.3, 4, { preset: "subtitle", y: 0.56, size: 0.04, color: GREY, align: "center", animation: "blur-in" }));
  return cards;
}

/** The outro line and the show name over the last five seconds (from 0 in a shorter episode). */
export function outro_cards(outro_line: string, show_name: string, end: number): TimelineClip[] {
  const r = Math.max(0, end - OUTRO_LENGTH);
  return [
    text_piece(outro_line, r, end, { preset: "title", y: 0.44, size: 0.065, color: WHITE, align: "center", animation: "blur-in" }),
    text_piece(show_name, r + 0.3, end, { preset: "subtitle", y: 0.56, size: 0.04, color: GREY, align: "center", animation: "blur-in" }),
  ];
}

/** The clips added to the text track (one made first when there is none), in start order. */
export function add_text_clips(document: ProjectDocument, clips: readonly TimelineClip[]): ProjectDocument {
  if (clips.length === 0) return document;
  const index = document.tracks.findIndex((t) => t.kind === "text");
  const tracks =
    index < 0
      ? [{ kind: "text" as const, label: "Text", clips: [...clips].sort(by_start) }, ...document.tracks]
      : document.tracks.map((t, i) => (i === index ? { ...t, clips: [...t.clips, ...clips].sort(by_start) } : t));
  return with_tracks(document, tracks);
}
