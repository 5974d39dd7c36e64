// Light copies of heavy sources: which files need one, making them through
// the back end with progress in the task list, and where each one lives.
import { useSyncExternalStore } from "react";
import { invoke_command, listen_event } from "../app/bridge";
import { listener_set } from "../app/stores/listeners";
import { get_settings } from "../app/stores/settings";
import { run_task } from "../app/stores/tasks";

export const PROXIES_KEY = "kavra.proxies";

/** What `needs_proxy` reads of a media file. */
export interface ProxyMedia {
  path: string;
  fileName?: string;
  durationSec?: number;
  hasVideo?: boolean;
  width?: number;
  height?: number;
  fps?: number;
  videoCodec?: string | null;
  bitDepth?: number;
  hdr?: string | boolean | null;
}

const HEAVY_CODECS = new Set(["hevc", "h265", "prores", "dnxhd", "av1", "vp9"]);

export function needs_proxy(media: ProxyMedia, lightPreview: boolean = get_settings().lightPreview): boolean {
  if (!media.hasVideo || !media.width || !media.height) return false;
  const m = Math.min(media.width, media.height);
  if (m > 1440) return true;
  if (lightPreview && m >= 1080) return true;
  if (media.videoCodec && HEAVY_CODECS.has(media.videoCodec.toLowerCase())) return true;
  if ((media.bitDepth ?? 8) > 8) return true;
  if (media.hdr) return true;
  return m > 1080 && (media.fps ?? 30) > 31;
}

// ---- the proxy map ------------------------------------------------------

function read_map(): Record<string, string> {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(PROXIES_KEY) ?? "{}");
    if (!value || typeof value !== "object" || Array.isArray(value)) return {};
    const out: Record<string, string> = {};
    for (const [path, proxy] of Object.entries(value)) if (typeof proxy === "string") out[path] = proxy;
    return out;
  } catch {
    return {};
  }
}

let proxies: Readonly<Record<string, string>> | null = null;
const listeners = listener_set();
const in_flight = new Set<string>();

function map(): Readonly<Record<string, string>> {
  if (proxies === null) proxies = read_map();
  return proxies;
}

function record(path: string, proxy: string): void {
  proxies = { ...map(), [path]: proxy };
  try {
    localStorage.setItem(PROXIES_KEY, JSON.stringify(proxies));
  } catch {
    // the map still serves this run
  }
  listeners.tell();
}

export function get_proxies(): Readonly<Record<string, string>> {
  return map();
}

export const subscribe_proxies = listeners.subscribe;

/** The proxy's path when one is recorded, else the media path itself. */
export function proxy_path(path: string): string {
  return map()[path] ?? path;
}

/** The path to play for a media file, re-rendering when a proxy is recorded. */
export function use_proxy_path(path: string): string {
  const current = useSyncExternalStore(subscribe_proxies, get_proxies);
  return current[path] ?? path;
}

function file_name(media: ProxyMedia): string {
  return media.fileName || media.path.split(/[\\/]/).pop() || media.path;
}

/** Makes the proxy when the file needs one (or `force`); a failure is ignored. */
export async function ensure_proxy(media: ProxyMedia, force = false): Promise<void> {
  if (!force && !needs_proxy(media)) return;
  if (map()[media.path] !== undefined || in_flight.has(media.path)) return;
  in_flight.add(media.path);
  try {
    await run_task(`Making a smooth preview of ${file_name(media)}`, async (task) => {
      const step = "Making a lighter copy for editing";
      task.update({ percent: 0, step });
      const unlisten = await listen_event<{ path: string; percent: number }>("proxy://progress", (event) => {
        if (event.payload.path === media.path) task.update({ percent: event.payload.percent, step });
      });
      try {
        const hdr = typeof media.hdr === "string" ? media.hdr : null;
        const proxy = await invoke_command<string>("make_proxy", {
          path: media.path,
          durationSec: Number.isFinite(media.durationSec) ? media.durationSec : 0,
          hdr,
        });
        record(media.path, proxy);
      } finally {
        await unlisten();
      }
    });
  } catch {
    // the source itself keeps playing
  } finally {
    in_flight.delete(media.path);
  }
}

/** Re-reads the stored map and forgets jobs (tests). */
export function reset_proxies_for_tests(): void {
  proxies = null;
  in_flight.clear();
  listeners.tell();
}
