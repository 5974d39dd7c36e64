// The show's people: who they are, which camera shows them, and the labels
// of their mic tracks.

import { make_id } from "../project/ids";
import { with_tracks } from "../project/model";
import type { MediaInfo, ProjectDocument } from "../project/types";
import { file_label, rozovav_state, update_rozovav, type RozovavMic, type RozovavPerson } from "./multicam";

/** Person i is drawn in colour i modulo 4. */
export const PERSON_COLOURS = ["#FFB547", "#2FD4A3", "#9D7CFF", "#F472B6"] as const;

export function person_colour(index: number): string {
  return PERSON_COLOURS[((index % 4) + 4) % 4];
}

/**
 * The people for a set of cameras: with three or more, camera 1 is the wide
 * shot of everyone and shows nobody in particular.
 */
export function people_for_cameras(
  files: readonly MediaInfo[],
  existing: readonly RozovavPerson[],
): { people: RozovavPerson[]; wide?: number } {
  const wide = files.length >= 3 ? 0 : undefined;
  const shown = files.length - (wide === undefined ? 0 : 1);
  const n = Math.max(existing.length, shown, 1);
  const people: RozovavPerson[] = [];
  for (let i = 0; i < n; i++) {
    const name = i === 0 ? "Host" : n === 2 ? "Guest" : `Guest ${i}`;
    const person: RozovavPerson = { id: make_id("pp"), name, role: i === 0 ? "Host" : "Guest" };
    const angle = wide === undefined ? i : i + 1;
    if (angle < files.length) person.angle = angle;
    people.push(person);
  }
  return wide === undefined ? { people } : { people, wide };
}

/** A mic's name: its person's name, else its file name. */
export function mic_name(mic: RozovavMic, people: readonly RozovavPerson[]): string {
  return people.find((p) => p.id === mic.personId)?.name ?? file_label(mic.source);
}

export function update_person(project: ProjectDocument, id: string, patch: Partial<RozovavPerson>): ProjectDocument {
  const state = rozovav_state(project);
  if (!state.people.some((p) => p.id === id)) return project;
  const people = state.people.map((p) => {
    if (p.id !== id) return p;
    const next: RozovavPerson = { ...p };
    for (const [k, v] of Object.entries(patch)) {
      if (v === undefined) delete next[k];
      else next[k] = v;
    }
    return next;
  });
  const person = people.find((p) => p.id === id)!;
  const mics = new Set(state.mics.filter((m) => m.personId === id).map((m) => m.id));
  const tracks = project.tracks.map((t) =>
    t.micId && mics.has(t.micId)
      ? { ...t, label: `Mic · ${person.name}`, clips: t.clips.map((c) => ({ ...c, label: `${person.name} · mic` })) }
      : t,
  );
  return update_rozovav(mics.size ? with_tracks(project, tracks) : project, { people });
}

/** "Guest " and the number of people before, with a new id. */
export function new_guest(count_before: number): RozovavPerson {
  return { id: make_id("pp"), name: `Guest ${count_before}`, role: "Guest" };
}
