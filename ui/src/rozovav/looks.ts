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
import type { EpisodeLook } from "./look_records";
import { add_text_clips, intro_cards, name_cards, outro_cards } from "./text_pieces";

/** Every text clip a look adds carries this `templateTextId`. */
export const LOOK_TEXT_ID = "episode-look";

export { EPISODE_LOOKS, episode_look, NAMES_CENTRED, NAMES_LEFT } from "./look_records";
export type { CurveGrade, EpisodeLook, NamePlacement } from "./look_records";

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
