// Cuts between touching clips, the default video transition and the sound
// crossfade the editing actions put on them.

import { find_clip } from "../../project/document";
import { replace_clips } from "../../project/model";
import type { ProjectDocument, TimelineClip } from "../../project/types";
import { transition_def } from "../../graphics/transitions";
import { read_default_transition } from "../panels/graphics_state";

const TOUCH = 0.001;

export interface TransitionChoice {
  kind: string;
  name: string;
  duration: number;
  ease: string;
}

/** The stored default transition, clamped; anything unreadable gives the catalogue's default. */
export function default_transition(): TransitionChoice {
  const choice = read_default_transition();
  return { ...choice, name: transition_def(choice.kind).name };
}

export interface Cut {
  /** The clip that starts at the cut. */
  clip: TimelineClip;
  track_index: number;
  time: number;
}

/** Every cut on video tracks: a clip starting where the previous one ends. */
export function video_cuts(doc: ProjectDocument): Cut[] {
  const out: Cut[] = [];
  doc.tracks.forEach((track, track_index) => {
    if (track.kind !== "video") return;
    const clips = [...track.clips].sort((a, b) => a.start - b.start);
    for (let i = 1; i < clips.length; i++) {
      if (Math.abs(clips[i].start - clips[i - 1].end) < TOUCH) out.push({ clip: clips[i], track_index, time: clips[i].start });
    }
  });
  return out;
}

/** The cut of the selected clip (at its start, else its end), or the cut nearest t. */
export function cut_for(doc: ProjectDocument, selected: string | null, t: number): Cut | undefined {
  const cuts = video_cuts(doc);
  if (selected) {
    const at = find_clip(doc, selected);
    if (at) {
      const own =
        cuts.find((c) => c.clip.id === selected) ??
        cuts.find((c) => c.track_index === at.track_index && Math.abs(c.time - at.clip.end) < TOUCH);
      if (own) return own;
    }
  }
  let best: Cut | undefined;
  for (const cut of cuts) if (!best || Math.abs(cut.time - t) < Math.abs(best.time - t)) best = cut;
  return best;
}

export function set_transition(doc: ProjectDocument, cut: Cut, choice: Omit<TransitionChoice, "name">): ProjectDocument {
  const next = { ...cut.clip, transitionIn: { kind: choice.kind, duration: choice.duration, ease: choice.ease } };
  return replace_clips(doc, new Map([[cut.clip.id, next]]));
}

/** Fades the sound out and in across the first sound track's cut nearest t; the same document when there is none. */
export function audio_crossfade_at(doc: ProjectDocument, t: number, length = 0.25): ProjectDocument {
  const track = doc.tracks.find((tr) => tr.kind === "audio");
  if (!track) return doc;
  const clips = [...track.clips].sort((a, b) => a.start - b.start);
  let best: [TimelineClip, TimelineClip] | undefined;
  for (let i = 1; i < clips.length; i++) {
    if (Math.abs(clips[i].start - clips[i - 1].end) > 0.05) continue;
    if (!best || Math.abs(clips[i].start - t) < Math.abs(best[1].start - t)) best = [clips[i - 1], clips[i]];
  }
  if (!best) return doc;
  return replace_clips(
    doc,
    new Map([
      [best[0].id, { ...best[0], fadeOut: length }],
      [best[1].id, { ...best[1], fadeIn: length }],
    ]),
  );
}
