// What the first-run questions offer, the news of this version and the
// first-episode checklist's rules.

import { get_settings, update_settings, type FirstReel, type InterfaceMode } from "./stores/settings";

export interface Choice<T> {
  value: T;
  label: string;
  hint?: string;
}

export const CAPTION_LANGUAGE_CHOICES: Choice<string>[] = [
  { value: "en", label: "English" },
  { value: "hi", label: "Hindi" },
  { value: "mr", label: "Marathi" },
  { value: "hinglish", label: "Hinglish", hint: "Hindi + English" },
  { value: "auto", label: "Something else", hint: "We'll work it out" },
];

export interface Experience {
  preset: string;
  mode: InterfaceMode;
}

export const EXPERIENCE_CHOICES: Choice<Experience>[] = [
  { value: { preset: "premiere", mode: "quick" }, label: "No, I'm new to this", hint: "Big, simple choices" },
  { value: { preset: "capcut", mode: "quick" }, label: "CapCut" },
  { value: { preset: "premiere", mode: "craft" }, label: "Premiere Pro" },
  { value: { preset: "finalcut", mode: "craft" }, label: "Final Cut Pro" },
  { value: { preset: "resolve", mode: "craft" }, label: "DaVinci Resolve" },
];

export interface WhatsNewEntry {
  version: string;
  items: string[];
}

export const WHATS_NEW: WhatsNewEntry[] = [
  {
    version: "0.1.0",
    items: [
      "Best caption accuracy for Hindi, Marathi and Auto, and captions appear while they are being made.",
      "Edit your captions: find and replace, split and join lines, a translated second line, your own fonts.",
      "A Mixer with level meters, Mute and Solo for every mic, a loudness check and Reduce room echo.",
      "Kavra remembers the names of people it has seen before, on this computer only.",
      "Search any action with Ctrl+K in Quick (Ctrl+Shift+P in Craft and Studio with the Premiere keys), and every save is kept in Version history.",
      "Help and support in one place, with a WhatsApp chat.",
    ],
  },
];

export function whats_new_for(seenVersion: string | undefined, version: string): WhatsNewEntry | undefined {
  if (!seenVersion || seenVersion === version) return undefined;
  return WHATS_NEW.find((entry) => entry.version === version);
}

export type FirstEpisodeStep = "video" | "captions" | "export";

export function first_episode_visible(firstReel: FirstReel): boolean {
  if (firstReel.hidden === true) return false;
  return !(firstReel.video === true && firstReel.captions === true && firstReel.export === true);
}

/** Ticks one step of the first-episode checklist; writes the settings at most once. */
export function mark_first_episode_step(step: FirstEpisodeStep): void {
  const firstReel = get_settings().firstReel ?? {};
  if (firstReel[step] === true) return;
  update_settings({ firstReel: { ...firstReel, [step]: true } });
}
