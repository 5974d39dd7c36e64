// The pictures and loops that stand for templates: where each lives among the
// web assets (the build renders them; see scripts/make-template-previews)
// and the stills a pack falls back on. Kept free of the page, so the preview
// build can read it too.

import { all_templates } from "./catalogue";
import type { ReelTemplate } from "./types";

export const PREVIEW_FOLDER = "template-previews";
export const SAMPLE_FOLDER = "samples";

export const SAMPLE_NAMES = [
  "cafe-pour", "city-night", "diwali", "fashion-walk", "fitness", "food", "nature", "podcast-duo",
  "product-table", "shop-owner", "street-dance", "study-desk", "talking-head", "travel", "vlog-selfie", "wedding-gift",
] as const;
export type SampleName = (typeof SAMPLE_NAMES)[number];

/** The still a pack's template shows when it has no poster of its own. */
export const PACK_FALLBACK: Readonly<Record<string, SampleName>> = {
  trending: "fashion-walk",
  cinematic: "city-night",
  rozovav: "podcast-duo",
  creator: "talking-head",
  festive: "diwali",
  business: "product-table",
};

/** The podcast episode looks that have a still and a loop of their own. */
export const EPISODE_LOOK_IDS = [
  "two-person", "solo-host", "interview", "panel", "warm-lounge", "clean-corporate",
  "minimal", "bold-captions", "studio-dark", "news-desk", "cinematic", "late-night",
] as const;

const WITH_PREVIEW = new Set(all_templates.map((t) => t.id));

export const sample_still = (name: string): string => `${SAMPLE_FOLDER}/${name}.webp`;
export const poster_of = (id: string): string => `${PREVIEW_FOLDER}/${id}.webp`;
export const loop_of = (id: string): string => `${PREVIEW_FOLDER}/${id}.webm`;
export const look_still = (id: string): string => `${PREVIEW_FOLDER}/rozovav/${id}.webp`;
export const look_loop = (id: string): string => `${PREVIEW_FOLDER}/rozovav/${id}.webm`;

export function template_poster(template: ReelTemplate): string {
  return WITH_PREVIEW.has(template.id) ? poster_of(template.id) : sample_still(PACK_FALLBACK[template.pack] ?? "talking-head");
}

export function template_loop(template: ReelTemplate): string | undefined {
  return WITH_PREVIEW.has(template.id) ? loop_of(template.id) : undefined;
}

export function preview_pair(id: string): { poster?: string; loop?: string } {
  return WITH_PREVIEW.has(id) ? { poster: poster_of(id), loop: loop_of(id) } : {};
}

/** Every file the preview build writes, as paths of the web assets. */
export function preview_listing(): string[] {
  return [
    ...all_templates.flatMap((t) => [poster_of(t.id), loop_of(t.id)]),
    ...SAMPLE_NAMES.map(sample_still),
    ...EPISODE_LOOK_IDS.flatMap((id) => [look_still(id), look_loop(id)]),
  ];
}

/** The decoration of empty states: a still, a loop between two stills. */
export const EMPTY_FAN = { stills: ["podcast-duo", "talking-head", "travel"], loop: "creator-day-in-life" } as const;
