// Hook ideas: title lines made from a reel's strongest caption sentences, put
// on screen for the first seconds or used as a cold open.

import { duration } from "../../project/document";
import { make_id, piece_prefix } from "../../project/ids";
import { add_text, by_start, shift_clip } from "../../project/model";
import { source_time_at } from "../../project/ramp_math";
import type { ProjectDocument, TimelineClip } from "../../project/types";
import { caption_words } from "./checkup";
import { group_sentences, hook_score } from "./moments";

export interface HookIdea {
  id: string;
  title: string;
  why: string;
  coldOpen?: { start: number; end: number; text: string };
}

const DEVANAGARI = /[\u0900-\u097F]/u;

const upper_first = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);
const lower_first = (s: string) => s.charAt(0).toLowerCase() + s.slice(1);

/** The title lines one sentence offers, strongest first. */
export function hook_title_variants(sentence: string): string[] {
  const unquoted = sentence.replace(/[“”"']/gu, "").trim();
  const question = /\?[.!?।]*$/u.test(unquoted);
  const bare = unquoted.replace(/[.!?।]+$/u, "").trim();
  const words = bare.split(/\s+/u).filter(Boolean);
  const base = words.slice(0, 7).join(" ") + (words.length > 7 ? "…" : "");
  const number = /\d[\d,.]*\s*[\p{L}\p{M}]+/u.exec(bare)?.[0];
  if (DEVANAGARI.test(base)) {
    return [base, "Nobody tells you this", number ? `${number}: here's what happened` : "Watch till the end"];
  }
  const out = [upper_first(base)];
  if (question) out.push(upper_first(base.endsWith("?") ? base : `${base}?`));
  else out.push(`Why ${lower_first(base)}?`);
  if (number) out.push(`${upper_first(number)}: here's what happened`);
  out.push("Nobody tells you this", "Watch till the end");
  return out;
}

const FIXED_IDEAS: readonly [string, string][] = [
  ["Wait for it…", "A simple promise keeps people watching."],
  ["You need to see this", "Direct and personal."],
  ["3 things I wish I knew", "Numbered lists set clear expectations."],
];

export function hook_ideas(project: ProjectDocument, count = 6): HookIdea[] {
  const sentences = group_sentences(caption_words(project));
  if (sentences.length === 0) return FIXED_IDEAS.map(([title, why]) => ({ id: make_id("h"), title, why }));
  const ranked = sentences
    .map((s) => ({ s, hook: hook_score(s.text, s.words) }))
    .sort((a, b) => b.hook.score - a.hook.score)
    .slice(0, 3);
  const out: HookIdea[] = [];
  const seen = new Set<string>();
  for (const { s, hook } of ranked) {
    for (const title of hook_title_variants(s.text)) {
      if (out.length >= count) return out;
      if (seen.has(title)) continue;
      seen.add(title);
      const idea: HookIdea = { id: make_id("h"), title, why: hook.reasons[0] ?? "A clear, complete thought" };
      if (s.start >= 1.5) idea.coldOpen = { start: s.start, end: s.end, text: s.text };
      out.push(idea);
    }
  }
  return out;
}

export function add_hook_title(project: ProjectDocument, title: string): ProjectDocument {
  const { id, document } = add_text(project, 0, "boxed", title);
  const end = Math.min(3, Math.max(1.5, duration(project)));
  return {
    ...document,
    tracks: document.tracks.map((t) =>
      t.kind !== "text"
        ? t
        : { ...t, clips: t.clips.map((c) => (c.id === id ? { ...c, end, style: { ...c.style, y: 0.16, color: "#0B0B0F" } } : c)) },
    ),
  };
}

/** Puts a copy of a source range in front of the reel; everything but music moves later. */
export function add_cold_open(project: ProjectDocument, range: { start: number; end: number }): ProjectDocument {
  const length = range.end - range.start;
  if (!(length > 0)) return project;
  const link = make_id("l");
  const tracks = project.tracks.map((track) => {
    if (track.kind === "music") return track;
    const moved = track.clips.map((c) => shift_clip(c, length));
    if (track.kind !== "video" && track.kind !== "audio") return { ...track, clips: moved };
    const copies: TimelineClip[] = [];
    for (const c of track.clips) {
      if (!c.source) continue;
      const from = Math.max(c.start, range.start);
      const to = Math.min(c.end, range.end);
      if (to - from < 0.05) continue;
      const copy: TimelineClip = {
        ...c,
        id: make_id(piece_prefix(c.id)),
        start: from - range.start,
        end: to - range.start,
        inPoint: source_time_at(c, from),
        linkId: link,
      };
      delete copy.transitionIn;
      copies.push(copy);
    }
    return { ...track, clips: [...copies, ...moved].sort(by_start) };
  });
  return { ...project, tracks, updatedAt: Date.now() };
}
