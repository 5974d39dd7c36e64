// One mic per person: lined up against the first camera by sound, each on its
// own track under the camera sound, which is muted once mics are in.

import { make_id } from "../project/ids";
import { with_tracks } from "../project/model";
import type { MediaInfo, ProjectDocument, TimelineClip, TimelineTrack } from "../project/types";
import {
  align_with_progress,
  angle_range_of_clip,
  file_name_of,
  mic_trusted,
  multi_of,
  rozovav_multicam,
  rozovav_state,
  update_rozovav,
  WEAK_MATCH,
  type AlignAnswer,
  type RozovavMic,
} from "./multicam";
import { mic_name, new_guest } from "./people";

export async function line_up_mics(
  reference: MediaInfo,
  files: readonly MediaInfo[],
  on_percent: (p: number) => void,
): Promise<AlignAnswer[]> {
  const out: AlignAnswer[] = [];
  for (const [i, file] of files.entries()) {
    const answer = await align_with_progress([reference, file], (p) => on_percent(((i + p / 100) / files.length) * 100));
    out.push(answer[1] ?? { offset: 0, confidence: 0 });
  }
  return out;
}

export async function add_mics(
  project: ProjectDocument,
  files: readonly MediaInfo[],
  on_status: (text: string) => void,
): Promise<{ weak: string[]; project: ProjectDocument }> {
  const group = rozovav_multicam(project);
  if (!group) throw new Error("Add your cameras first, then the mics.");
  const sound = files.filter((f) => f.hasAudio);
  if (sound.length === 0) throw new Error("Those files have no sound.");
  const answers = await line_up_mics(group.angles[0].source, sound, (p) => on_status(`Lining up your mics… ${Math.round(p)}%`));
  const state = rozovav_state(project);
  const people = [...state.people];
  const without = people.filter((p) => !state.mics.some((m) => m.personId === p.id));
  const mics: RozovavMic[] = sound.map((source, i) => {
    let person = without[i];
    if (!person) {
      person = new_guest(people.length);
      people.push(person);
    }
    const a = answers[i];
    return { id: make_id("mic"), source, offset: Number(a.offset) || 0, confidence: Number(a.confidence) || 0, personId: person.id };
  });
  const weak = mics.filter((m) => m.confidence < WEAK_MATCH).map((m) => file_name_of(m.source));
  return { weak, project: add_mic_tracks(update_rozovav(project, { people }), mics) };
}

export function add_mic_tracks(project: ProjectDocument, mics: readonly RozovavMic[]): ProjectDocument {
  const group = rozovav_multicam(project);
  const state = rozovav_state(project);
  const first_audio = project.tracks.find((t) => t.kind === "audio" && !t.micId);
  const camera_sound = group ? (first_audio?.clips ?? []).filter((c) => multi_of(c)?.id === group.id) : [];
  const ids = new Set(mics.map((m) => m.id));
  const fresh: TimelineTrack[] = mics.map((mic) => {
    const name = mic_name(mic, state.people);
    const clips: TimelineClip[] = camera_sound.map((c) => ({
      id: make_id("a"),
      label: `${name} · mic`,
      start: c.start,
      end: c.end,
      inPoint: angle_range_of_clip(c, group!)[0] + mic.offset,
      source: mic.source,
      volume: 1,
    }));
    return { kind: "audio", label: `Mic · ${name}`, micId: mic.id, clips };
  });
  const kept = project.tracks.filter((t) => !(t.micId && ids.has(t.micId)));
  const tracks: TimelineTrack[] = [];
  let placed = false;
  for (const t of kept) {
    const camera = t.kind === "audio" && !t.micId;
    tracks.push(camera && fresh.length ? { ...t, muted: true } : t);
    if (camera && !placed) {
      tracks.push(...fresh);
      placed = true;
    }
  }
  if (!placed) tracks.push(...fresh);
  const others = state.mics.filter((m) => !ids.has(m.id));
  return update_rozovav(with_tracks(project, tracks), { mics: [...others, ...mics] });
}

/** The mics that didn't clearly match and that the user hasn't checked yet. */
export function flagged_mics(project: ProjectDocument): RozovavMic[] {
  return rozovav_state(project).mics.filter((m) => !mic_trusted(m));
}

/** The user listened and the weak match is right: the mic is trusted as it is. */
export function confirm_mic(project: ProjectDocument, micId: string): ProjectDocument {
  const { mics } = rozovav_state(project);
  if (!mics.some((m) => m.id === micId && !m.confirmed)) return project;
  return update_rozovav(project, { mics: mics.map((m) => (m.id === micId ? { ...m, confirmed: true } : m)) });
}

/** The one sentence that says which mics the automatic edits leave out, or none. */
export function left_out_mics_text(project: ProjectDocument): string | null {
  const flagged = flagged_mics(project);
  if (flagged.length === 0) return null;
  const people = rozovav_state(project).people;
  const names = flagged.map((m) => `Mic · ${mic_name(m, people)}`);
  const list = names.length === 1 ? names[0] : `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}`;
  return `${list} didn't clearly match by sound, so auto edit goes by the cameras' sound instead until you check ${names.length === 1 ? "it" : "them"} in Line up.`;
}
