// Credits of library and stock media, kept in a clip's source, and the one
// caption line they make.

import type { ProjectDocument } from "../project/types";

export interface SourceCredit {
  source: string;
  title?: string;
  author: string;
  pageUrl: string;
  licence: string;
}

function credit_of(source: unknown): SourceCredit | null {
  const credit = (source as { credit?: unknown } | undefined)?.credit as SourceCredit | undefined;
  return credit && typeof credit.pageUrl === "string" ? credit : null;
}

/** Every clip's credit, one per page address; a later one replaces an earlier one in its place. */
export function collect_credits(doc: ProjectDocument): SourceCredit[] {
  const by_page = new Map<string, SourceCredit>();
  for (const track of doc.tracks)
    for (const clip of track.clips) {
      const credit = credit_of(clip.source);
      if (credit) by_page.set(credit.pageUrl, credit);
    }
  return [...by_page.values()];
}

export function credit_line(credits: readonly SourceCredit[]): string {
  const stock = credits.filter((c) => c.source === "Pexels");
  const sounds = credits.filter((c) => c.source !== "Pexels");
  const parts: string[] = [];
  if (stock.length) parts.push(`Stock by ${[...new Set(stock.map((c) => c.author))].join(", ")} on Pexels.`);
  if (sounds.length)
    parts.push(`Sound: ${sounds.map((c) => `${c.title ?? "untitled"} by ${c.author}${c.licence === "CC0-1.0" ? " (CC0)" : ""}`).join("; ")}.`);
  return parts.join(" ");
}
