// Opening an xmeml timeline made in another editor as a new project: the
// video and sound clips of its first sequence, with their timing and files.
// Titles, effects, transitions and speed changes are not read.

import { invoke_command, shell_op } from "../app/bridge";
import { new_project, normalize_project } from "../project/document";
import { make_id } from "../project/ids";
import type { MediaInfo, ProjectDocument, TimelineClip, TimelineTrack } from "../project/types";

export const NO_TIMELINE = "That XML has no timeline in it.";
export const NO_CLIPS = "We didn't find any video or sound clips in that XML.";

export interface ImportedClip {
  track: number;
  kind: "video" | "audio";
  name: string;
  start: number;
  end: number;
  inPoint: number;
  path: string;
}

const child = (el: Element | null | undefined, name: string): Element | undefined =>
  el ? Array.from(el.children).find((c) => c.localName === name) : undefined;

const children = (el: Element | null | undefined, name: string): Element[] =>
  el ? Array.from(el.children).filter((c) => c.localName === name) : [];

const number_in = (el: Element | undefined): number => (el ? Number((el.textContent ?? "").trim() || NaN) : NaN);

/** Percent-escapes decoded where they form valid text; a malformed one stays as written. */
export function decode_escapes(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text.replace(/(%[0-9A-Fa-f]{2})+/g, (run) => {
      try {
        return decodeURIComponent(run);
      } catch {
        // decode what can be decoded one escape at a time; bytes of a broken sequence stay
        return run.replace(/%[0-9A-Fa-f]{2}/g, (one) => {
          try {
            return decodeURIComponent(one);
          } catch {
            return one;
          }
        });
      }
    });
  }
}

/** A file: address as a path: file://localhost/C:/a%20b.mp4 gives C:/a b.mp4. */
export function address_to_path(address: string): string {
  const rest = address.trim().replace(/^file:\/\/(localhost)?/i, "");
  const decoded = decode_escapes(rest);
  return /^\/[A-Za-z]:\//.test(decoded) ? decoded.slice(1) : decoded;
}

export function parse_premiere_xml(doc: Document): { name: string; clips: ImportedClip[] } {
  const sequence = doc.getElementsByTagName("sequence")[0];
  if (!sequence) throw new Error(NO_TIMELINE);
  const rate_el = child(sequence, "rate");
  let timebase = number_in(child(rate_el, "timebase"));
  if (!Number.isFinite(timebase) || timebase === 0) timebase = 30;
  const fps = (child(rate_el, "ntsc")?.textContent ?? "") === "TRUE" ? timebase / 1.001 : timebase;

  const files = new Map<string, string>();
  for (const file of Array.from(doc.getElementsByTagName("file"))) {
    const id = file.getAttribute("id");
    const url = child(file, "pathurl");
    if (id && url && !files.has(id)) files.set(id, address_to_path(url.textContent ?? ""));
  }

  const clips: ImportedClip[] = [];
  const media = child(sequence, "media");
  for (const kind of ["video", "audio"] as const) {
    children(child(media, kind), "track").forEach((track, index) => {
      for (const item of children(track, "clipitem")) {
        const file = child(item, "file");
        if (!file) continue;
        const id = file.getAttribute("id");
        const url = file.getElementsByTagName("pathurl")[0];
        const path = (id ? files.get(id) : undefined) ?? (url ? address_to_path(url.textContent ?? "") : "");
        const start = number_in(child(item, "start"));
        const end = number_in(child(item, "end"));
        const inFrames = number_in(child(item, "in"));
        if (!path || !(end > start) || start < 0) continue;
        clips.push({
          track: index,
          kind,
          name: child(item, "name")?.textContent ?? "Clip",
          start: start / fps,
          end: end / fps,
          inPoint: Number.isFinite(inFrames) ? inFrames / fps : 0,
          path,
        });
      }
    });
  }
  const name = child(sequence, "name")?.textContent;
  return { name: name ?? "Imported timeline", clips };
}

/** The new project's tracks from the imported clips whose files were found. */
export function imported_project(name: string, clips: readonly ImportedClip[], found: ReadonlyMap<string, MediaInfo>): ProjectDocument {
  const doc = new_project(name);
  const made: Record<"video" | "audio", TimelineTrack[]> = { video: [], audio: [] };
  for (const kind of ["video", "audio"] as const) {
    const numbers = [...new Set(clips.filter((c) => c.kind === kind).map((c) => c.track))].sort((a, b) => a - b);
    numbers.forEach((number, n) => {
      const base = kind === "video" ? "Video" : "Sound";
      const track: TimelineTrack = { kind, label: n === 0 ? base : `${base} ${n + 1}`, clips: [] };
      if (n > 0) track.id = make_id(kind === "video" ? "tv" : "ta");
      for (const c of clips) {
        const source = found.get(c.path);
        if (c.kind !== kind || c.track !== number || !source) continue;
        const clip: TimelineClip = { id: make_id(kind === "video" ? "v" : "a"), label: c.name, start: c.start, end: c.end, inPoint: c.inPoint, source };
        if (kind === "audio") clip.volume = 1;
        track.clips.push(clip);
      }
      made[kind].push(track);
    });
  }
  const keep = (k: string) => doc.tracks.filter((t) => t.kind === k);
  const tracks = [...keep("text"), ...keep("captions"), ...made.video, ...made.audio, ...keep("music")];
  if (made.video.length === 0) tracks.push({ kind: "video", label: "Video", clips: [] });
  if (made.audio.length === 0) tracks.push({ kind: "audio", label: "Sound", clips: [] });
  return normalize_project({ ...doc, tracks });
}

export function not_found_text(count: number): string {
  return `${count} file${count === 1 ? "" : "s"} not found`;
}

/** The whole import from Home: pick, read, parse, probe, build. None when the dialog is cancelled. */
export async function import_premiere_xml(): Promise<ProjectDocument | null> {
  const picked = await shell_op<string | string[] | null>("dialog|open", {
    title: "Open a Premiere Pro XML",
    multiple: false,
    directory: false,
    filters: [{ name: "Premiere Pro XML", extensions: ["xml"] }],
  });
  if (typeof picked !== "string" || picked === "") return null;
  const text = await invoke_command<string>("read_xml_file", { path: picked });
  const parsed = parse_premiere_xml(new DOMParser().parseFromString(String(text), "application/xml"));
  if (parsed.clips.length === 0) throw new Error(NO_CLIPS);
  const found = new Map<string, MediaInfo>();
  let missing = 0;
  for (const path of new Set(parsed.clips.map((c) => c.path))) {
    try {
      found.set(path, await invoke_command<MediaInfo>("probe_media", { path }));
    } catch {
      missing += 1;
    }
  }
  const doc = imported_project(parsed.name, parsed.clips, found);
  return missing > 0 ? { ...doc, subtitle: not_found_text(missing) } : doc;
}
