// The reel check-up: eight weighted checks of a project that make a
// watch-time score and a predicted watch percent.

import { duration } from "../../project/document";
import type { ProjectDocument, TimelineClip, TrackKind } from "../../project/types";
import { group_sentences, hook_score, type TimedWord } from "./moments";
import { zoom_keys } from "./punch";

export type FixId = "hook" | "trim" | "captions" | "pauses" | "aspect" | "music";

export interface Check {
  id: string;
  ok: boolean;
  label: string;
  detail: string;
  fix?: FixId;
  weight: number;
}

export interface Checkup {
  score: number;
  predictedWatchPercent: number;
  checks: Check[];
}

function clips_of(project: ProjectDocument, kind: TrackKind): TimelineClip[] {
  return project.tracks.filter((t) => t.kind === kind).flatMap((t) => t.clips);
}

/** The words of every caption clip; a clip without words is split at white space and spread over the clip. */
export function caption_words(project: ProjectDocument): TimedWord[] {
  const out: TimedWord[] = [];
  for (const clip of clips_of(project, "captions")) {
    if (clip.words && clip.words.length) {
      for (const w of clip.words) out.push({ ...w, text: String(w.text ?? "") });
      continue;
    }
    const parts = String(clip.text ?? clip.label ?? "").split(/\s+/u).filter(Boolean);
    const d = (clip.end - clip.start) / Math.max(1, parts.length);
    parts.forEach((text, k) => out.push({ text, start: clip.start + k * d, end: clip.start + (k + 1) * d }));
  }
  return out.sort((a, b) => a.start - b.start);
}

const CALL_TO_ACTION = ["follow", "comment", "share", "save", "part 2", "subscribe", "फॉलो", "कमेंट"];

function covered_length(clips: readonly TimelineClip[]): number {
  const spans = clips.map((c) => [c.start, c.end]).sort((a, b) => a[0] - b[0]);
  let total = 0;
  let reach = -Infinity;
  for (const [s, e] of spans) {
    const from = Math.max(s, reach);
    if (e > from) total += e - from;
    reach = Math.max(reach, e);
  }
  return total;
}

function quiet_share(words: readonly TimedWord[], peaks: readonly number[] | undefined, d: number): number {
  if (peaks && peaks.length) return peaks.filter((p) => p < 0.08).length / peaks.length;
  if (words.length < 2 || d === 0) return 0;
  let quiet = 0;
  for (let i = 1; i < words.length; i++) quiet += Math.max(0, words[i].start - words[i - 1].end - 0.4);
  return quiet / d;
}

export function reel_checkup(project: ProjectDocument, peaks?: readonly number[]): Checkup {
  const d = duration(project);
  const video = clips_of(project, "video").filter((c) => !c.variant);
  const texts = clips_of(project, "text");
  const captions = clips_of(project, "captions");
  const music = clips_of(project, "music");
  const words = caption_words(project);
  const sentences = group_sentences(words);
  const checks: Check[] = [];

  const title_early = texts.some((c) => c.start < 1.5);
  const opener = sentences.find((s) => s.start < 3);
  const strong_line = !!opener && hook_score(opener.text, opener.words).score >= 18;
  checks.push(
    title_early || strong_line
      ? {
          id: "hook",
          ok: true,
          label: "Strong opening",
          detail: title_early ? "There's a title on screen right away." : "Your first line grabs attention.",
          weight: 22,
        }
      : { id: "hook", ok: false, label: "Weak first 3 seconds", detail: "Add a title or open on your best line.", fix: "hook", weight: 22 },
  );

  const length_ok = d >= 12 && d <= 45;
  checks.push({
    id: "length",
    ok: length_ok,
    label: length_ok ? "Good length" : d < 12 ? "Very short" : "On the long side",
    detail: `${Math.round(d)} s. Reels between 15 and 40 seconds keep the most viewers.`,
    ...(length_ok ? {} : { fix: "trim" as const }),
    weight: 14,
  });

  const captions_ok = covered_length(captions) > d / 2;
  checks.push(
    captions_ok
      ? { id: "captions", ok: true, label: "Captions on", detail: "Most people watch with the sound off.", weight: 18 }
      : { id: "captions", ok: false, label: "No captions", detail: "Most people watch with the sound off. Add captions.", fix: "captions", weight: 18 },
  );

  const average = d / Math.max(1, video.length);
  const zooms = video.reduce((n, c) => n + zoom_keys(c).length, 0);
  const pace_ok = average <= 6 || zooms >= d / 8;
  checks.push({
    id: "pace",
    ok: pace_ok,
    label: pace_ok ? "Lively pace" : "Long shots",
    detail: pace_ok
      ? "Cuts or zooms keep the eye moving."
      : `Shots last about ${Math.round(average)} s. Try punch-in zooms or a cut every few seconds.`,
    weight: 12,
  });

  const quiet = quiet_share(words, peaks, d);
  checks.push(
    quiet < 0.12
      ? { id: "pauses", ok: true, label: "Tight, no dead air", detail: "Speech flows without gaps.", weight: 12 }
      : {
          id: "pauses",
          ok: false,
          label: "Long pauses",
          detail: `About ${Math.round(quiet * 100)}% is quiet. Remove pauses to tighten it.`,
          fix: "pauses",
          weight: 12,
        },
  );

  checks.push(
    project.aspect === "9:16"
      ? { id: "aspect", ok: true, label: "Full-screen vertical", detail: "Fills the phone screen.", weight: 8 }
      : { id: "aspect", ok: false, label: "Not vertical", detail: "9:16 fills the screen on Reels, Shorts and TikTok.", fix: "aspect", weight: 8 },
  );

  const closing = sentences[sentences.length - 1]?.text ?? "";
  const lower = closing.toLowerCase();
  const ending_ok = closing.trim().endsWith("?") || CALL_TO_ACTION.some((w) => lower.includes(w));
  checks.push(
    ending_ok
      ? { id: "ending", ok: true, label: "Ends with a call to action", detail: "A question or ask at the end boosts comments.", weight: 8 }
      : { id: "ending", ok: false, label: "Flat ending", detail: "End with a question or ask people to follow for part 2.", weight: 8 },
  );

  const has_music = music.length > 0;
  const talky = d > 0 && words.length / d > 1.5;
  checks.push({
    id: "music",
    ok: has_music || talky,
    label: has_music ? "Music added" : "No music",
    detail: has_music ? "A soft music bed fills quiet moments." : "A quiet music bed can help, especially without much talking.",
    ...(has_music || talky ? {} : { fix: "music" as const }),
    weight: 6,
  });

  const passed = checks.reduce((n, c) => n + (c.ok ? c.weight : 0), 0);
  const score = Math.round((100 * passed) / 100);
  const factor = d <= 20 ? 1.1 : d <= 40 ? 1 : 0.85;
  const predictedWatchPercent = Math.min(95, Math.max(15, Math.round((25 + 0.6 * score) * factor)));
  // Failed first, then the heavier checks; a stable sort keeps the table's order on ties.
  checks.sort((a, b) => Number(a.ok) - Number(b.ok) || b.weight - a.weight);
  return { score, predictedWatchPercent, checks };
}
