// The beats of music clips that cut to the beat, drawn as small marks on the
// timeline's ruler.

import { useEffect, useState } from "react";
import { request_beats } from "../../analysis/detectors";
import type { TimelineClip, TimelineTrack } from "../../project/types";
import { x_of } from "../timeline/geometry";
import { music_beats } from "./beats";
import "./smart.css";

/** The music clips that cut to the beat, the ones that show marks. */
export function beat_synced_clips(tracks: readonly TimelineTrack[]): TimelineClip[] {
  return tracks.filter((t) => t.kind === "music").flatMap((t) => t.clips).filter((c) => c.beatSync === true && c.source);
}

/** `clips`: the project's beat-synced music clips (`beat_synced_clips`). */
export function BeatMarks({ clips, scale }: { clips: readonly TimelineClip[]; scale: number }) {
  const [heard, setHeard] = useState<ReadonlyMap<string, number[]>>(new Map());
  const paths = [...new Set(clips.map((c) => c.source!.path))].sort().join("\n");
  useEffect(() => {
    let live = true;
    for (const clip of clips) {
      const media = clip.source!;
      // Asked once per file for the session; a file that fails shows no marks.
      request_beats(media).then(
        (found) => live && setHeard((m) => (m.get(media.path) === found.beats ? m : new Map(m).set(media.path, found.beats))),
        () => {},
      );
    }
    return () => {
      live = false;
    };
  }, [paths]); // eslint-disable-line react-hooks/exhaustive-deps
  return (
    <>
      {clips.flatMap((clip) =>
        music_beats(clip, heard.get(clip.source!.path) ?? []).map((t) => (
          <span key={`${clip.id}:${t}`} className="ruler__beat" style={{ left: x_of(t, scale) }} aria-hidden="true" />
        )),
      )}
    </>
  );
}
