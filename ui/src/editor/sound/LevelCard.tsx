// Level meters outside the Mixer: the inspector's "Level" card for a sound
// clip (at the editor's playhead) and the meter in a sound track's header.
// Both read the playhead themselves and move their bar without a React render.

import { useContext, useMemo } from "react";
import { track_key } from "../../project/document";
import type { TimelineTrack } from "../../project/types";
import type { FeatureCardProps } from "../panels/Inspector";
import { PanelGroup } from "../panels/blocks";
import { EditorContext, use_editor, use_visible_slice } from "../screen/store";
import { track_heard } from "./gain";
import { ClipLevelMeter, fixed_clock } from "./LiveMeter";

/** The selected sound clip's level at the playhead. */
export function LevelCard({ clip, playhead }: FeatureCardProps) {
  // Outside an editor (a card drawn on its own) the meter stays at the time it was drawn for.
  const store = useContext(EditorContext);
  const clock = useMemo(() => store?.playhead ?? fixed_clock(playhead), [store, playhead]);
  return (
    <PanelGroup icon="volume" title="Level">
      <ClipLevelMeter clock={clock} clip={clip} label={clip.label || "Clip"} across />
      <p className="help">The level of this clip at the playhead. Play or move the playhead to see it.</p>
    </PanelGroup>
  );
}

/** A sound track header's meter: the first enabled clip under the playhead, while the track is heard. */
export function TrackMeter({ track: drawn }: { track: TimelineTrack }) {
  const store = use_editor();
  // The header drawing it stays as it is through edits of the track's clips: the meter reads
  // the track itself, and whether it is heard rather than the whole document.
  const key = track_key(drawn);
  const track = use_visible_slice((doc) => doc.tracks.find((t) => track_key(t) === key), Object.is, store) ?? drawn;
  const heard = use_visible_slice((doc) => track_heard(track, doc.tracks), Object.is, store) && !track.hidden;
  return <ClipLevelMeter clock={store.playhead} track={heard ? track : undefined} gain={track.gain ?? 1} label={track.label || "Sound"} across />;
}
