// Show kits: the show's recurring texts (show name, outro line, people) kept
// in local storage for the next episode, newest first.

import { read_stored_list, write_stored_list } from "../app/stores/stored_list";
import { make_id } from "../project/ids";
import type { ProjectDocument } from "../project/types";
import { rozovav_state, update_rozovav } from "./multicam";
import { update_person } from "./people";
import type { KitTexts } from "./looks";

export const SHOW_KITS_KEY = "kavra.rozovav.showKits";
export const DEFAULT_OUTRO_LINE = "Thanks for watching";

export interface ShowKitPerson {
  name: string;
  role: string;
}

export interface ShowKit {
  id: string;
  showName: string;
  people: ShowKitPerson[];
  outroLine: string;
  accent: string;
}

export function new_show_kit(): ShowKit {
  return { id: make_id("sk"), showName: "", people: [], outroLine: DEFAULT_OUTRO_LINE, accent: "#8DB4FF" };
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** The saved kits, newest first; entries without an id are left out and missing texts read as empty. */
export function load_show_kits(): ShowKit[] {
  return read_stored_list<Partial<ShowKit>>(SHOW_KITS_KEY)
    .filter((k) => typeof k.id === "string" && k.id !== "")
    .map((k) => ({
      id: k.id as string,
      showName: text(k.showName),
      people: Array.isArray(k.people) ? k.people.map((p) => ({ name: text(p?.name), role: text(p?.role) })) : [],
      outroLine: text(k.outroLine),
      accent: text(k.accent) || "#8DB4FF",
    }));
}

/** Puts the kit first, in place of an older kit with the same id; false when storage refused. */
export function save_show_kit(kit: ShowKit): boolean {
  return write_stored_list(SHOW_KITS_KEY, [kit, ...load_show_kits().filter((k) => k.id !== kit.id)]);
}

export function episode_kit(document: ProjectDocument, kits: readonly ShowKit[]): ShowKit | undefined {
  const id = rozovav_state(document).showKitId;
  return kits.find((k) => k.id === id);
}

/** The kit the Titles panel edits: the episode's, else the newest saved one, else a new one. */
export function editing_kit(document: ProjectDocument, kits: readonly ShowKit[], blank: ShowKit = new_show_kit()): ShowKit {
  return episode_kit(document, kits) ?? kits[0] ?? blank;
}

/** What a look's intro and outro say: the episode's kit, else the project name and the default outro line. */
export function kit_texts(document: ProjectDocument, kits: readonly ShowKit[]): KitTexts {
  const kit = episode_kit(document, kits);
  const name = document.name ?? "";
  return {
    showName: kit?.showName || name,
    episode: kit?.showName ? name : "",
    outroLine: kit?.outroLine || DEFAULT_OUTRO_LINE,
  };
}

/** The kit as saved from the episode: its people's names and roles, in order. */
export function kit_from_episode(document: ProjectDocument, kit: ShowKit): ShowKit {
  return { ...kit, people: rozovav_state(document).people.map((p) => ({ name: p.name, role: p.role ?? "" })) };
}

/** The episode using a kit: its people take the kit's names and roles by position. */
export function use_show_kit(document: ProjectDocument, kit: ShowKit): ProjectDocument {
  let next = document;
  rozovav_state(document).people.forEach((p, i) => {
    const from = kit.people[i];
    if (from) next = update_person(next, p.id, { name: from.name, role: from.role });
  });
  return update_rozovav(next, { showKitId: kit.id });
}
