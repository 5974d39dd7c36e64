// Turning measured samples into problems a person can act on: which text,
// where in the timeline, why, and the one-tap fix that boxes it.

import { DEFAULT_TEXT_STYLE } from "../export/request";
import { update_clip } from "../project/model";
import { find_clip } from "../project/document";
import type { ProjectDocument, TimelineClip } from "../project/types";
import type { SampleKind } from "./samples";

export interface MeasuredSample {
  kind: SampleKind;
  clipId: string;
  time: number;
  label: string;
  ratio: number;
  mean: number;
  spread: number;
}

export type Reason = "busy" | "bright" | "dark";

export interface Problem {
  kind: SampleKind;
  clipIds: string[];
  times: number[];
  reason: Reason;
  text: string;
}

export const REASON_TEXT: Record<Reason, string> = {
  bright: "the background is bright",
  dark: "the background is dark",
  busy: "the background is busy",
};

export const MIN_RATIO = 3;

/** Minutes and two-digit seconds (hours too from one hour on), seconds rounded down. */
export function place_text(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const two = (n: number) => String(n).padStart(2, "0");
  if (s >= 3600) return `${Math.floor(s / 3600)}:${two(Math.floor((s % 3600) / 60))}:${two(s % 60)}`;
  return `${Math.floor(s / 60)}:${two(s % 60)}`;
}

export function sample_reason(s: Pick<MeasuredSample, "mean" | "spread">): Reason {
  if (s.spread >= 0.2) return "busy";
  return s.mean >= 0.4 ? "bright" : "dark";
}

function places(times: readonly number[]): string {
  const shown = times.map(place_text);
  if (shown.length > 3) {
    const rest = shown.length - 3;
    return `${shown.slice(0, 3).join(", ")} and ${rest} more ${rest > 1 ? "places" : "place"}`;
  }
  if (shown.length > 1) return `${shown.slice(0, -1).join(", ")} and ${shown[shown.length - 1]}`;
  return shown[0] ?? "";
}

function short_label(label: string): string {
  return label.length > 24 ? `${label.slice(0, 23).trimEnd()}…` : label;
}

export function group_readability_problems(samples: readonly MeasuredSample[]): Problem[] {
  const bad = samples.filter((s) => s.ratio < MIN_RATIO).sort((a, b) => a.time - b.time);
  const groups = new Map<string, MeasuredSample[]>();
  for (const s of bad) {
    const key = s.kind === "captions" ? "captions" : `text:${s.clipId}`;
    groups.set(key, [...(groups.get(key) ?? []), s]);
  }
  return [...groups.values()].map((group) => {
    const times: number[] = [];
    for (const s of group) if (times.length === 0 || s.time - times[times.length - 1] >= 2) times.push(s.time);
    const counts = new Map<Reason, number>();
    for (const s of group) counts.set(sample_reason(s), (counts.get(sample_reason(s)) ?? 0) + 1);
    let reason: Reason = sample_reason(group[0]);
    for (const [r, n] of counts) if (n > (counts.get(reason) ?? 0)) reason = r;
    const first = group[0];
    const who = first.kind === "captions" ? "Your captions are" : `Your text "${short_label(first.label)}" is`;
    return {
      kind: first.kind,
      clipIds: [...new Set(group.map((s) => s.clipId))],
      times,
      reason,
      text: `${who} hard to read at ${places(times)}: ${REASON_TEXT[reason]}.`,
    };
  });
}

export const BOX_ADDED = "Added a box behind your captions.";
export const TEXT_BOXED = "Put your text in a box.";

/** The project with the problem's text in a box, and what to tell the user. */
export function fix_readability(project: ProjectDocument, problem: Problem): { project: ProjectDocument; message: string } {
  if (problem.kind === "captions") {
    return { project: project.captionBox === true ? project : { ...project, captionBox: true, updatedAt: Date.now() }, message: BOX_ADDED };
  }
  let doc = project;
  for (const id of problem.clipIds) {
    const clip = find_clip(doc, id)?.clip;
    if (!clip) continue;
    const style = (clip.style as Record<string, unknown> | undefined) ?? DEFAULT_TEXT_STYLE;
    doc = update_clip(doc, id, { style: { ...style, preset: "boxed" } } as Partial<TimelineClip>);
  }
  return { project: doc, message: TEXT_BOXED };
}
