// Brand kits: a channel's logo and its placement, accent and text colours,
// handle, caption style and optional intro and outro, kept in local storage.

import { read_stored_list, write_stored_list } from "../app/stores/stored_list";
import { make_id } from "../project/ids";
import type { MediaInfo } from "../project/types";

export const BRAND_KITS_KEY = "kavra.brandkits.v1";

export interface BrandKit {
  id: string;
  name: string;
  /** The logo file, read by its `path`. */
  logo: { path: string; [key: string]: unknown } | null;
  logoCorner: string;
  logoOpacity: number;
  logoSize: number;
  accent: string;
  textColor: string;
  handle?: string;
  captionStyleId?: string;
  /** Clips that open and close every video. */
  intro?: MediaInfo;
  outro?: MediaInfo;
  [key: string]: unknown;
}

export function new_brand_kit(name = "My channel"): BrandKit {
  return { id: make_id("bk"), name, logo: null, logoCorner: "top-right", logoOpacity: 0.9, logoSize: 0.16, accent: "#FFB547", textColor: "#F5F4F0" };
}

/** The saved kits; an unreadable list reads as empty (and is kept aside on the next save). */
export function load_brand_kits(): BrandKit[] {
  return read_stored_list<BrandKit>(BRAND_KITS_KEY).filter((k) => typeof k.id === "string");
}

/** False when storage refused. */
export function save_brand_kits(kits: readonly BrandKit[]): boolean {
  return write_stored_list(BRAND_KITS_KEY, kits);
}
