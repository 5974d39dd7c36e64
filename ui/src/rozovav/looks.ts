// The twelve episode looks: one tap sets the intro, the name cards, the outro,
// the caption style, the colour grade and the picture effects, and leaves the
// cuts alone. A look's texts carry a marker, so the next look replaces them.

import { curve_look, curve_preset, type ClipColor } from "../colour/model";
import type { Look } from "../colour/preview";
import { duration } from "../project/document";
import { with_tracks } from "../project/model";
import type { ProjectDocument, TimelineClip } from "../project/types";
import { with_shared_change } from "./colour";
import { multi_clips, rozovav_multicam, rozovav_state, update_rozovav } from "./multicam";
import { add_text_clips, intro_cards, name_cards, outro_cards } from "./text_pieces";

export type CurveGrade = "clean" | "warm" | "film" | "night";

export interface NamePlacement {
  align: "left" | "center";
  y: number;
}

export interface EpisodeLook {
  id: string;
  name: string;
  blurb: string;
  /** The curve look of every camera; none keeps the picture as shot. */
  grade: CurveGrade | null;
  /** The caption style id. */
  caption: string;
  /** The colour of the show name, the outro line and the name cards. */
  color: string;
  names: NamePlacement;
  picture?: { vignette?: number; letterbox?: string; grain?: number };
}

export const NAMES_LEFT: NamePlacement = { align: "left", y: 0.76 };
export const NAMES_CENTRED: NamePlacement = { align: "center", y: 0.62 };

/** Every text clip a look adds carries this `templateTextId`. */
export const LOOK_TEXT_ID = "episode-look";

const look = (
  id: string,
  name: string,
  blurb: string,
  grade: CurveGrade | null,
  caption: string,
  color: string,
  names: NamePlacement,
  picture?: EpisodeLook["picture"],
): EpisodeLook => (picture ? { id, name, blurb, grade, caption, color, names, picture } : { id, name, blurb, grade, caption, color, names });

export const EPISODE_LOOKS: readonly EpisodeLook[] = [
  look("two-person", "Two-person talk", "Clean colour, a name card for each of you.", "clean", "clean", "#F5F4F0", NAMES_LEFT),
  look("solo-host", "Solo host", "Warm and close, with boxed captions.", "warm", "boxed", "#F5F4F0", NAMES_LEFT),
  look("interview", "Interview", "Blue name cards that say who is who.", "clean", "clean", "#8DB4FF", NAMES_LEFT),
  look("panel", "Panel of 3 or 4", "Centred names, so a full table stays tidy.", "clean", "boxed", "#F5F4F0", NAMES_CENTRED),
  look("warm-lounge", "Warm lounge", "Soft, golden and relaxed.", "warm", "clean", "#FFE2B8", NAMES_LEFT, { vignette: 0.2 }),
  look("clean-corporate", "Clean corporate", "Neutral colour and plain, boxed words.", "clean", "boxed", "#F5F4F0", NAMES_LEFT),
  look("minimal", "Minimal", "Your picture as shot, with quiet titles.", null, "clean", "#F5F4F0", NAMES_LEFT),
  look("bold-captions", "Bold captions", "Big words for people watching on mute.", "film", "bold-pop", "#F5F4F0", NAMES_LEFT),
  look("studio-dark", "Studio dark", "Deep shadows and words that light up.", "night", "karaoke", "#8DB4FF", NAMES_LEFT, { vignette: 0.35 }),
  look("news-desk", "News desk", "Crisp colour and sharp blue titles.", "clean", "boxed", "#8DB4FF", NAMES_CENTRED),
  look("cinematic", "Cinematic", "Film colour, wide bars and fine grain.", "film", "clean", "#F5F4F0", NAMES_CENTRED, { letterbox: "2.39", vignette: 0.3, grain: 0.15 }),
  look("late-night", "Late night", "Moody colour with big, bold words.", "night", "bold-pop", "#FFE2B8", NAMES_CENTRED, { vignette: 0.25, grain: 0.1 }),
];

export function episode_look(id: unknown): EpisodeLook | undefined {
  return EPISODE_LOOKS.find((l) => l.id === id);
}

/** What the intro and outro say. */
export interface KitTexts {
  showName: string;
  episode: string;
  outroLine: string;
}

const restyle = (clip: TimelineClip, patch: Record<string, unknown>): TimelineClip => ({
  ...clip,
  style: { ...(clip.style ?? {}), ...patch },
  templateTextId: LOOK_TEXT_ID,
});

/** The look's grade as a clip colour; none for a look that keeps the picture as shot. */
export function look_colour(l: EpisodeLook): ClipColor | undefined {
  return l.grade ? curve_look(l.grade) : undefined;
}

function with_look_picture(current: unknown, l: EpisodeLook): Look {
  // No bars is stored as null, so the export and the preview both read "none".
  const next: Omit<Look, "letterbox"> & { letterbox: string | null } = { ...((current as Look | undefined) ?? {}), letterbox: l.picture?.letterbox ?? null };
  delete next.vignette;
  delete next.grain;
  if (l.picture?.vignette !== undefined) next.vignette = l.picture.vignette;
  if (l.picture?.grain !== undefined) next.grain = l.picture.grain;
  return next as Look;
}

function recolour_video(document: ProjectDocument, colour: ClipColor | undefined): ProjectDocument {
  const tracks = document.tracks.map((track) => {
    if (track.kind !== "video") return track;
    const clips = track.clips.map((c) => {
      // An adjustment layer grades what lies under it: a grade of its own would grade those clips twice.
      if (c.adjustment) return c;
      const next: TimelineClip = { ...c };
      if (colour) next.color = { ...colour, curve: colour.curve && { ...colour.curve } };
      else delete next.color;
      return next;
    });
    return { ...track, clips };
  });
  return with_tracks(document, tracks);
}

/** The episode with the look's texts, captions, picture effects and (without a multicam group) clip colours. */
export function apply_episode_look(document: ProjectDocument, l: EpisodeLook, texts: KitTexts): ProjectDocument {
  const end = Math.max(5, duration(document));
  const state = rozovav_state(document);
  const [show, ...intro_rest] = intro_cards(texts.showName, texts.episode);
  const [line, outro_show] = outro_cards(texts.outroLine, texts.showName, end);
  const added = [
    restyle(show, { color: l.color }),
    ...intro_rest.map((c) => restyle(c, {})),
    ...name_cards(document, state.people).map((c) => restyle(c, { color: l.color, align: l.names.align, y: l.names.y })),
    restyle(line, { color: l.color }),
    restyle(outro_show, {}),
  ];
  const tracks = document.tracks.map((t) =>
    t.kind === "text" && t.clips.some((c) => c.templateTextId === LOOK_TEXT_ID) ? { ...t, clips: t.clips.filter((c) => c.templateTextId !== LOOK_TEXT_ID) } : t,
  );
  let next: ProjectDocument = { ...document, tracks, captionStyle: l.caption, look: with_look_picture(document.look, l) };
  next = update_rozovav(next, { lookId: l.id });
  next = add_text_clips(next, added);
  return multi_clips(next).length === 0 ? recolour_video(next, look_colour(l)) : next;
}

/**
 * A look on the episode as the Templates panel puts it: on a multicam episode
 * every camera's shared colour takes the look's grade (a look without one
 * takes the grade away) and the cameras are recoloured from it.
 */
export function apply_look_to_episode(document: ProjectDocument, l: EpisodeLook, texts: KitTexts): ProjectDocument {
  const next = apply_episode_look(document, l, texts);
  if (!rozovav_multicam(next)) return next;
  return l.grade
    ? with_shared_change(next, { preset: curve_preset(l.grade), curve: curve_look(l.grade).curve })
    : with_shared_change(next, {}, ["preset", "curve"]);
}
