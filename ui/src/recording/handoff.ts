// A finished recording becomes a project: its clip carries the clicks and,
// when asked, zooms in where they were.

import type { MediaInfo } from "../app/media";
import { new_project, normalize_project } from "../project/document";
import { add_media } from "../project/model";
import type { Aspect, ProjectDocument } from "../project/types";
import { with_click_zooms } from "./click_zoom";
import type { ClickMark } from "./model";

export interface Recording {
  media: MediaInfo;
  clicks: ClickMark[];
}

/** Adds the recording to `doc`; an empty project takes the recording's shape. */
export function add_recording(doc: ProjectDocument, recording: Recording, zoom: boolean): { document: ProjectDocument; id: string | null } {
  const { media, clicks } = recording;
  const empty = doc.tracks.every((t) => t.clips.length === 0);
  const aspect: Aspect = (media.width ?? 16) >= (media.height ?? 9) ? "16:9" : "9:16";
  const shaped = empty ? { ...doc, aspect } : doc;
  const added = add_media(shaped, [media]);
  let id: string | null = null;
  for (const track of added.tracks)
    if (track.kind === "video") for (const clip of track.clips) if (clip.source?.path === media.path) id = clip.id;
  if (id === null) return { document: added, id };
  const document = {
    ...added,
    tracks: added.tracks.map((track) => ({
      ...track,
      clips: track.clips.map((clip) => {
        if (clip.id !== id) return clip;
        const marked = { ...clip, recording: { clicks } };
        return zoom && clicks.length > 0 ? { ...marked, ...with_click_zooms(marked, true) } : marked;
      }),
    })),
  };
  return { document, id };
}

/** The project a recording opens as. */
export function recording_project(recording: Recording, zoom: boolean): ProjectDocument {
  return normalize_project(add_recording(new_project("Screen recording"), recording, zoom).document);
}
