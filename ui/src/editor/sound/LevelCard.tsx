// Level meters outside the Mixer: the inspector's "Level" card for a sound
// clip (at the inspector's playhead) and the meter in a sound track's header,
// which reads the playhead itself so only the meter draws again as it moves.

import { use_waveform } from "../../media/waveform";
import type { TimelineClip, TimelineTrack } from "../../project/types";
import type { FeatureCardProps } from "../panels/Inspector";
import { PanelGroup } from "../panels/blocks";
import { use_playhead_time } from "../screen/playhead";
import { use_editor, use_visible_document } from "../screen/store";
import { meter_peak, track_heard } from "./gain";
import { LevelMeter } from "./Mixer";

function ClipMeter({ clip, time, label, gain = 1 }: { clip: TimelineClip | undefined; time: number; label: string; gain?: number }) {
  const wave = use_waveform(clip?.source);
  const peak = clip && clip.start <= time && time < clip.end ? meter_peak(clip, time, wave, gain) : 0;
  return <LevelMeter label={label} peak={peak} across />;
}

/** The selected sound clip's level at the playhead. */
export function LevelCard({ clip, time }: FeatureCardProps) {
  return (
    <PanelGroup icon="volume" title="Level">
      <ClipMeter clip={clip} time={time} label={clip.label || "Clip"} />
      <p className="help">The level of this clip at the playhead. Play or move the playhead to see it.</p>
    </PanelGroup>
  );
}

/** A sound track header's meter: the first enabled clip under the playhead, while the track is heard. */
export function TrackMeter({ track }: { track: TimelineTrack }) {
  const store = use_editor();
  const time = use_playhead_time(store.playhead);
  const doc = use_visible_document(store);
  const heard = track_heard(track, doc.tracks) && !track.hidden;
  const clip = heard ? track.clips.find((c) => !c.disabled && c.start <= time && time < c.end) : undefined;
  return <ClipMeter clip={clip} time={time} label={track.label || "Sound"} gain={track.gain ?? 1} />;
}
