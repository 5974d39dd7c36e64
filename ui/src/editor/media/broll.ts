// B-roll ideas: media whose file names match words the speaker says, ready to
// lay over the video at the moment the word is said.

import type { MediaInfo } from "../../app/media";
import { is_picture, strip_extension } from "../../project/document";
import { make_id } from "../../project/ids";
import { add_track, by_start, with_tracks } from "../../project/model";
import type { ProjectDocument, TimelineClip } from "../../project/types";
import type { TimedWord } from "../textedit/cut_words";

const STOP_WORDS = new Set(
  (
    "about above after again against also always among another anything around because been before being below between both could " +
    "does doing done down during each even ever every from further going gonna gotta have having here hers herself himself into itself " +
    "just know like made make many maybe more most much myself need never only other ours ourselves over really right same said say says " +
    "should some something still such than that their theirs them themselves then there these they thing things think this those though " +
    "through today under until very want wanna well were what when where which while will with would yeah yours yourself okay basically " +
    "actually literally " +
    "matlab haan accha achha lekin kyunki bahut sabse kuch nahi hain raha rahi rahe"
  ).split(" "),
);

/** Lower-case letters, marks and digits only. */
export const normalise = (text: string) => text.toLowerCase().replace(/[^\p{L}\p{M}\p{N}]/gu, "");

/** A file name's words: extension gone, camelCase split, cut at anything not a letter. */
export function name_tokens(file_name: string): string[] {
  return strip_extension(file_name)
    .replace(/(\p{Ll})(\p{Lu})/gu, "$1 $2")
    .split(/[^\p{L}\p{M}]+/u)
    .map(normalise)
    .filter((t) => [...t].length >= 3);
}

function matches(word: string, token: string): boolean {
  if (word === token) return true;
  return [...word].length >= 4 && [...token].length >= 4 && (word.startsWith(token) || token.startsWith(word));
}

export interface BrollIdea {
  word: string;
  time: number;
  count: number;
  media: MediaInfo[];
}

const file_name_of = (m: MediaInfo) => m.fileName || m.path.split(/[\\/]/).pop() || "";

/** At most six ideas, each with the files not taken by a more frequent word, in time order. */
export function broll_ideas(words: readonly TimedWord[], media: readonly MediaInfo[]): BrollIdea[] {
  const counted = new Map<string, { word: string; time: number; count: number }>();
  for (const w of words) {
    const key = normalise(w.text);
    if ([...key].length < 4 || STOP_WORDS.has(key) || /^\p{N}+$/u.test(key)) continue;
    const seen = counted.get(key);
    if (seen) seen.count++;
    else counted.set(key, { word: w.text.replace(/[^\p{L}\p{M}\p{N}'’-]/gu, ""), time: w.start, count: 1 });
  }
  const candidates = media
    .filter((m) => m.hasVideo || is_picture(m.path))
    .map((m) => ({ media: m, tokens: name_tokens(file_name_of(m)) }));
  const ranked = [...counted.entries()].sort((a, b) => b[1].count - a[1].count || a[1].time - b[1].time);
  const used = new Set<MediaInfo>();
  const ideas: BrollIdea[] = [];
  for (const [key, info] of ranked) {
    if (ideas.length === 6) break;
    const files = candidates
      .filter((c) => !used.has(c.media) && c.tokens.some((t) => matches(key, t)))
      .map((c) => c.media);
    if (!files.length) continue;
    for (const f of files) used.add(f);
    ideas.push({ ...info, media: files });
  }
  return ideas.sort((a, b) => a.time - b.time);
}

/** Puts a file over the video at t: on the top video track when it is free there, else on a new one. */
export function place_broll(doc: ProjectDocument, media: MediaInfo, t: number): ProjectDocument {
  const picture = is_picture(media.path);
  const length = picture ? 3 : Math.min(3, Math.max(0.5, media.durationSec ?? 0));
  const video_indices = doc.tracks.flatMap((track, i) => (track.kind === "video" ? [i] : []));
  let target = video_indices[video_indices.length - 1];
  const busy = (i: number) => doc.tracks[i].clips.some((c) => c.start < t + length - 1e-6 && c.end > t + 1e-6);
  let next = doc;
  if (target === undefined || target === video_indices[0] || busy(target)) {
    const added = add_track(doc, "video");
    next = added.document;
    target = next.tracks.findIndex((track) => track.id === added.key);
  }
  const clip: TimelineClip = { id: make_id("b"), label: strip_extension(file_name_of(media)), start: t, end: t + length };
  if (picture) clip.still = { path: media.path };
  else {
    clip.source = media;
    clip.inPoint = 0;
  }
  const tracks = next.tracks.slice();
  tracks[target] = { ...tracks[target], clips: [...tracks[target].clips, clip].sort(by_start) };
  return with_tracks(next, tracks);
}
