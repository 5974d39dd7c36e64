// Several timelines in one project. Only the active one lives in the document's
// top-level tracks and markers, so everything else can ignore the others; the
// inactive ones are parked in `timelines`.

import { normalize_tracks } from "./document";
import { make_id } from "./ids";
import type { ProjectDocument, ProjectTimeline } from "./types";

const MAX_NAME = 40;

export function timeline_list(doc: ProjectDocument): ProjectTimeline[] {
  return doc.timelines && doc.timelines.length ? doc.timelines : [{ id: "main", name: "Main" }];
}

export function active_timeline(doc: ProjectDocument): string {
  const list = timeline_list(doc);
  return list.some((t) => t.id === doc.timelineId) ? (doc.timelineId as string) : list[0].id;
}

/** The list with the active entry holding the top-level tracks, markers and notes. */
export function park_active(doc: ProjectDocument): ProjectTimeline[] {
  const active = active_timeline(doc);
  return timeline_list(doc).map((t) =>
    t.id === active ? { ...t, tracks: doc.tracks, markers: doc.markers, markerNotes: doc.markerNotes } : t,
  );
}

export function activate_timeline(doc: ProjectDocument, list: ProjectTimeline[], id: string): ProjectDocument {
  const entry = list.find((t) => t.id === id);
  if (!entry) return doc;
  const { tracks, markers, markerNotes, ...rest } = entry;
  return {
    ...doc,
    tracks: normalize_tracks(tracks ?? []),
    markers,
    markerNotes,
    timelineId: id,
    timelines: list.map((t) => (t.id === id ? rest : t)),
    updatedAt: Date.now(),
  };
}

export function switch_timeline(doc: ProjectDocument, id: string): ProjectDocument {
  if (id === active_timeline(doc)) return doc;
  return activate_timeline(doc, park_active(doc), id);
}

function clean_name(name: string): string {
  return name.trim().slice(0, MAX_NAME);
}

export function new_timeline(doc: ProjectDocument, name: string, duplicate: boolean): ProjectDocument {
  const list = park_active(doc);
  const active = active_timeline(doc);
  const entry: ProjectTimeline = { id: make_id("tl"), name: clean_name(name) };
  if (duplicate) {
    entry.tracks = JSON.parse(JSON.stringify(doc.tracks));
    if (doc.markers) entry.markers = [...doc.markers];
    if (doc.markerNotes) entry.markerNotes = JSON.parse(JSON.stringify(doc.markerNotes));
  }
  const at = list.findIndex((t) => t.id === active);
  list.splice(at + 1, 0, entry);
  return activate_timeline(doc, list, entry.id);
}

export function rename_timeline(doc: ProjectDocument, id: string, name: string): ProjectDocument {
  const clean = clean_name(name);
  const list = timeline_list(doc);
  if (!clean || !list.some((t) => t.id === id)) return doc;
  return { ...doc, timelines: list.map((t) => (t.id === id ? { ...t, name: clean } : t)), updatedAt: Date.now() };
}

export function delete_timeline(doc: ProjectDocument, id: string): ProjectDocument {
  const list = park_active(doc);
  const index = list.findIndex((t) => t.id === id);
  if (list.length < 2 || index < 0) return doc;
  const active = active_timeline(doc);
  const rest = list.filter((t) => t.id !== id);
  const next = id === active ? rest[Math.max(0, index - 1)].id : active;
  return activate_timeline(doc, rest, next);
}

export function next_timeline_name(doc: ProjectDocument, base?: string): string {
  const used = new Set(timeline_list(doc).map((t) => t.name));
  if (base !== undefined && !used.has(`${base} copy`)) return `${base} copy`;
  const stem = base !== undefined ? `${base} copy` : "Timeline";
  for (let n = 2; ; n++) if (!used.has(`${stem} ${n}`)) return `${stem} ${n}`;
}
