// A brand kit on a project: copied into `brand`, the texts recoloured, and its
// intro and outro added once. The intro pushes the whole episode later (every
// clip of every track with its words and keys, and the markers), so nothing
// falls out of step.

import { shift_project } from "../graphics/catalogue";
import { BASE_LABELS, duration, strip_extension } from "../project/document";
import { make_id } from "../project/ids";
import { add_media, with_tracks } from "../project/model";
import type { MediaInfo, ProjectDocument, TimelineClip, TimelineTrack } from "../project/types";
import type { BrandKit } from "./kits";

export type BrandRole = "intro" | "outro";

/** The letters of a boxed text stay dark on the brand's accent box. */
export const BOXED_TEXT_COLOR = "#0B0B0F";

const has_role = (document: ProjectDocument, role: BrandRole) => document.tracks.some((t) => t.clips.some((c) => c.brandRole === role));

/** Only a file the user picked reaches the export: a record with a path, never text made into one. */
function logo_of(kit: BrandKit): BrandKit["logo"] {
  const logo = kit.logo;
  return logo && typeof logo === "object" && typeof logo.path === "string" && logo.path !== "" ? logo : null;
}

function recolour_texts(document: ProjectDocument, kit: BrandKit): ProjectDocument {
  const tracks = document.tracks.map((t) =>
    t.kind !== "text"
      ? t
      : {
          ...t,
          clips: t.clips.map((c) =>
            c.style ? { ...c, style: { ...c.style, color: c.style.preset === "boxed" ? BOXED_TEXT_COLOR : kit.textColor, boxColor: kit.accent } } : c,
          ),
        },
  );
  return with_tracks(document, tracks);
}

/** Puts a clip first on the plain track of a kind, making that track when there is none. */
function put_first(tracks: TimelineTrack[], kind: "video" | "audio", clip: TimelineClip): TimelineTrack[] {
  const index = tracks.findIndex((t) => t.kind === kind && !t.micId);
  if (index < 0) return [...tracks, { kind, label: BASE_LABELS[kind], clips: [clip] }];
  return tracks.map((t, i) => (i === index ? { ...t, clips: [clip, ...t.clips] } : t));
}

function add_intro(document: ProjectDocument, intro: MediaInfo): ProjectDocument {
  const length = Math.max(0.1, intro.durationSec ?? 0);
  const shifted = shift_project(document, length);
  const label = strip_extension(intro.fileName ?? intro.path.split(/[\\/]/).pop() ?? "");
  const link = intro.hasAudio ? make_id("l") : undefined;
  const video: TimelineClip = { id: make_id("v"), label, start: 0, end: length, inPoint: 0, source: intro, brandRole: "intro" };
  if (link) video.linkId = link;
  let tracks = put_first(shifted.tracks, "video", video);
  if (link) {
    const sound: TimelineClip = { id: make_id("a"), label: `${label} · sound`, start: 0, end: length, inPoint: 0, source: intro, linkId: link, volume: 1, brandRole: "intro" };
    tracks = put_first(tracks, "audio", sound);
  }
  return with_tracks(shifted, tracks);
}

function add_outro(document: ProjectDocument, outro: MediaInfo): ProjectDocument {
  const end = duration(document);
  const added = add_media(document, [outro]);
  const mark = (c: TimelineClip): TimelineClip => (c.start >= end - 0.001 && c.source && !c.brandRole ? { ...c, brandRole: "outro" } : c);
  return with_tracks(added, added.tracks.map((t) => ({ ...t, clips: t.clips.map(mark) })));
}

export function apply_brand_kit(document: ProjectDocument, kit: BrandKit): ProjectDocument {
  const brand = {
    kitId: kit.id,
    logo: logo_of(kit),
    logoCorner: kit.logoCorner,
    logoOpacity: kit.logoOpacity,
    logoSize: kit.logoSize,
    accent: kit.accent,
    textColor: kit.textColor,
    handle: kit.handle,
  };
  let next: ProjectDocument = { ...document, captionStyle: kit.captionStyleId || document.captionStyle, brand, updatedAt: Date.now() };
  next = recolour_texts(next, kit);
  if (kit.intro?.path && !has_role(next, "intro")) next = add_intro(next, kit.intro);
  if (kit.outro?.path && !has_role(next, "outro")) next = add_outro(next, kit.outro);
  return next;
}

export function remove_brand(document: ProjectDocument): ProjectDocument {
  if (!("brand" in document)) return document;
  const next: ProjectDocument = { ...document, updatedAt: Date.now() };
  delete next.brand;
  return next;
}
