// Matching every camera's colours to the first one, from the averaged signal
// statistics of a stretch all cameras share.

import { invoke_command } from "../app/bridge";
import { DEFAULT_COLOUR } from "../colour/model";
import { with_tracks } from "../project/model";
import type { ProjectDocument, TimelineClip } from "../project/types";
import { multi_of, rozovav_multicam, with_multicam, type ClipColor, type MultiClip } from "./multicam";

export interface ColourStats {
  yavg: number;
  ylow: number;
  yhigh: number;
  sat: number;
  u: number;
  v: number;
}

export const NEUTRAL_COLOUR: ClipColor = {
  brightness: 0,
  contrast: 0,
  saturation: 0,
  temperature: 0,
  tint: 0,
  vibrance: 0,
  lutStrength: 1,
};

const ADJUSTED = ["brightness", "contrast", "saturation", "temperature", "tint", "vibrance"] as const;

const clamp = (x: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, x));

/** Two decimals; −0 and not-a-number become 0. */
function two(x: number): number {
  const r = Math.round(x * 100) / 100;
  return Number.isNaN(r) || Object.is(r, -0) ? 0 : r;
}

const temp = (s: ColourStats) => (s.v - 128 - (s.u - 128)) / 20;
const tint = (s: ColourStats) => -(s.u - 128 + (s.v - 128)) / 20;

export function match_colour_to(r: ColourStats, a: ColourStats): Pick<ClipColor, "brightness" | "contrast" | "saturation" | "temperature" | "tint"> {
  return {
    brightness: two(clamp((r.yavg / Math.max(1, a.yavg) - 1) * 1.4, -0.5, 0.5)),
    contrast: two(clamp(((r.yhigh - r.ylow) / Math.max(1, a.yhigh - a.ylow) - 1) * 1.2, -0.5, 0.5)),
    saturation: two(clamp((r.sat / Math.max(1, a.sat) - 1) * 0.6, -0.5, 0.5)),
    temperature: two(clamp((temp(r) - temp(a)) * 0.6, -0.6, 0.6)),
    tint: two(clamp((tint(r) - tint(a)) * 0.6, -0.6, 0.6)),
  };
}

export function combine_colour(shared: ClipColor | undefined, angle: ClipColor | null | undefined): ClipColor | undefined {
  if (!shared && !angle) return undefined;
  const out: ClipColor = { ...(shared ?? NEUTRAL_COLOUR) };
  for (const k of ADJUSTED) out[k] = two(clamp(((shared?.[k] as number) ?? 0) + ((angle?.[k] as number) ?? 0), -1, 1));
  return out;
}

export function angle_colour(group: MultiClip, angle: number): ClipColor | undefined {
  return combine_colour(group.sharedColor, group.angleColors?.[angle]);
}

export function apply_camera_colours(project: ProjectDocument): ProjectDocument {
  const group = rozovav_multicam(project);
  if (!group || (!group.sharedColor && !group.angleColors)) return project;
  const recolour = (c: TimelineClip): TimelineClip => {
    const m = multi_of(c);
    return m?.id === group.id ? { ...c, color: angle_colour(group, m.angle) } : c;
  };
  const tracks = project.tracks.map((t) => (t.kind === "video" && t.clips.some((c) => multi_of(c)?.id === group.id) ? { ...t, clips: t.clips.map(recolour) } : t));
  return with_tracks(project, tracks);
}

export function set_shared_colour(project: ProjectDocument, colour: ClipColor): ProjectDocument {
  const group = rozovav_multicam(project);
  if (!group) return project;
  return apply_camera_colours(with_multicam(project, { ...group, sharedColor: colour }));
}

/** The episode with a change of every camera's shared colour, laid over the default colour and the current one. */
export function with_shared_change(project: ProjectDocument, change: Partial<ClipColor>, drop: readonly (keyof ClipColor)[] = []): ProjectDocument {
  const group = rozovav_multicam(project);
  if (!group) return project;
  const next: ClipColor = { ...DEFAULT_COLOUR, ...group.sharedColor, ...change };
  for (const k of drop) delete next[k];
  return set_shared_colour(project, next);
}

export async function match_camera_colours(project: ProjectDocument): Promise<ProjectDocument> {
  const group = rozovav_multicam(project);
  if (!group) throw new Error("Add your cameras first.");
  let s = 0;
  let e = Infinity;
  for (const a of group.angles) {
    s = Math.max(s, Math.max(0, -a.offset));
    e = Math.min(e, (a.source.durationSec ?? 0) - a.offset);
  }
  const m = (s + e) / 2;
  const L = Math.min(60, Math.max(1, e - s));
  const stats = await Promise.all(
    group.angles.map((a) =>
      invoke_command<ColourStats>("color_stats", { path: a.source.path, inPoint: Math.max(0, m - L / 2 + a.offset), outPoint: m + L / 2 + a.offset }),
    ),
  );
  const angleColors = stats.map((st, i) => (i === 0 ? null : ({ ...match_colour_to(stats[0], st) } as ClipColor)));
  return apply_camera_colours(with_multicam(project, { ...group, angleColors }));
}
