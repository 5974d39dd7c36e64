// The online sound library's catalogue: read once while the window is open,
// kept in local storage for offline use, CC0 items only.

export const LIBRARY_BASE: string = __KAVRA_LIBRARY_BASE__;
export const CATALOG_KEY = "kavra.library.catalog";
const ACCEPTED_LICENCES = new Set(["CC0-1.0"]);

export interface LibraryItem {
  id: string;
  file: string;
  title: string;
  author: string;
  kind: "music" | "sfx";
  mood: string;
  genre?: string;
  bpm?: number;
  duration: number;
  licence: string;
  source: string;
  sourceName: string;
  sha256: string;
  size: number;
  peaks: number[];
}

export interface LibraryCatalog {
  items: LibraryItem[];
  [key: string]: unknown;
}

export interface CatalogLoad {
  catalog: LibraryCatalog | null;
  offline: boolean;
}

function stored_catalog(): LibraryCatalog | null {
  try {
    const text = localStorage.getItem(CATALOG_KEY);
    const parsed = text ? (JSON.parse(text) as LibraryCatalog) : null;
    return parsed && Array.isArray(parsed.items) ? parsed : null;
  } catch {
    return null;
  }
}

async function fetch_catalog(): Promise<CatalogLoad> {
  try {
    const answer = await fetch(`${LIBRARY_BASE}catalog.json`, { cache: "no-cache" });
    if (!answer.ok) throw new Error(`status ${answer.status}`);
    const raw = (await answer.json()) as LibraryCatalog;
    if (!raw || !Array.isArray(raw.items)) throw new Error("no items");
    const catalog = { ...raw, items: raw.items.filter((i) => ACCEPTED_LICENCES.has(i.licence)) };
    try {
      localStorage.setItem(CATALOG_KEY, JSON.stringify(catalog));
    } catch {
      // a full or blocked storage only loses the offline copy
    }
    return { catalog, offline: false };
  } catch {
    return { catalog: stored_catalog(), offline: true };
  }
}

let shared: Promise<CatalogLoad> | null = null;

/** One load for every list while the window is open; an offline load is forgotten so the next list retries. */
export function load_catalog(): Promise<CatalogLoad> {
  if (!shared) {
    const load = fetch_catalog();
    shared = load;
    void load.then((r) => {
      if (r.offline && shared === load) shared = null;
    });
  }
  return shared;
}

export function forget_catalog_for_tests(): void {
  shared = null;
}
