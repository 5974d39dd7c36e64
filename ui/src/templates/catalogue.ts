// The reel template catalogue: six packs in a fixed order, every template
// normalised once when the module loads, and the lookups a project made from
// a template goes through (its beat snap, its languages).

import type { ProjectDocument } from "../project/types";
import { normalize_template } from "./normalize";
import { BUSINESS } from "./packs/business";
import { CINEMATIC } from "./packs/cinematic";
import { CREATOR } from "./packs/creator";
import { FESTIVE } from "./packs/festive";
import { ROZOVAV } from "./packs/rozovav";
import { TRENDING } from "./packs/trending";
import { languages_of } from "./text";
import type { ReelTemplate, TemplatePack } from "./types";

const PACKS: [string, string, ReelTemplate[]][] = [
  ["trending", "Trending", TRENDING],
  ["cinematic", "Cinematic", CINEMATIC],
  ["rozovav", "Rozovav", ROZOVAV],
  ["creator", "Creator basics", CREATOR],
  ["festive", "Festive India", FESTIVE],
  ["business", "Business", BUSINESS],
];

export const template_packs: readonly TemplatePack[] = PACKS.map(([id, name, list]) => ({
  id,
  name,
  templates: list.map(normalize_template),
}));

export const all_templates: readonly ReelTemplate[] = template_packs.flatMap((p) => p.templates);

const BY_ID = new Map(all_templates.map((t) => [t.id, t]));

export function find_template(id: string | undefined): ReelTemplate | undefined {
  return id ? BY_ID.get(id) : undefined;
}

/** How far a cut may move onto a beat when a template doesn't say: talk needs more room than dance. */
export const PACK_BEAT_SNAP: Readonly<Record<string, number>> = {
  trending: 0.08,
  creator: 0.1,
  festive: 0.1,
  business: 0.12,
  cinematic: 0.15,
  rozovav: 0.25,
};

type TemplateOrDocument = ReelTemplate | ProjectDocument;

function template_of(x: TemplateOrDocument): ReelTemplate | undefined {
  if ("slots" in x && Array.isArray(x.slots)) return x as ReelTemplate;
  const id = (x as ProjectDocument).templateId;
  return typeof id === "string" ? find_template(id) : undefined;
}

/** A template's beat snap, else its pack's; for a document, its template's, or none. */
export function template_beat_snap(x: TemplateOrDocument): number | undefined {
  const t = template_of(x);
  return t ? (t.beatSnap ?? PACK_BEAT_SNAP[t.pack]) : undefined;
}

/** The languages of a template, or of a document's template (none: an empty list). */
export function template_languages(x: TemplateOrDocument): string[] {
  const t = template_of(x);
  return t ? languages_of(t) : [];
}
