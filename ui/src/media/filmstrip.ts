// Filmstrip pictures for the timeline and the preview: fetched once per
// request per run (the back end keeps them on disk) and shared by every view.
import { asset_url, invoke_command } from "../app/bridge";

export interface FilmstripRequest {
  path: string;
  durationSec: number;
  count: number;
  height: number;
}

const loads = new Map<string, Promise<string[]>>();

/** How many pictures a whole file's strip has: one per ~3 s of it, 6 to 24. */
export function filmstrip_count(durationSec: number): number {
  return Math.min(24, Math.max(6, Math.round(durationSec / 3)));
}

/** The strip every view of a whole file shares (timeline, panels, Home's cards, the send dialog), 96 px high. */
export function whole_file_strip(path: string, durationSec: number | undefined): FilmstripRequest {
  const duration = durationSec ?? 0;
  return { path, durationSec: duration, count: filmstrip_count(duration), height: 96 };
}

/** The picture files' paths, in time order; picture i shows the middle of slice i of `count`. */
export function load_filmstrip(request: FilmstripRequest): Promise<string[]> {
  const durationSec = Number.isFinite(request.durationSec) ? Math.max(0, request.durationSec) : 0;
  const count = Math.max(0, Math.round(request.count));
  const height = Math.max(0, Math.round(request.height));
  const key = JSON.stringify([request.path, durationSec, count, height]);
  const known = loads.get(key);
  if (known) return known;
  const load = invoke_command<unknown>("media_filmstrip", { path: request.path, durationSec, count, height }).then((answer) =>
    Array.isArray(answer) ? answer.filter((frame): frame is string => typeof frame === "string") : [],
  );
  loads.set(key, load);
  load.catch(() => {
    if (loads.get(key) === load) loads.delete(key);
  });
  return load;
}

/** The same pictures as addresses the page can load. */
export async function load_filmstrip_urls(request: FilmstripRequest): Promise<string[]> {
  return (await load_filmstrip(request)).map((path) => asset_url(path));
}

/** Forgets every load (tests). */
export function reset_filmstrips_for_tests(): void {
  loads.clear();
}
