// A microphone's voice: its switches cleaned into one file for the whole
// recording, played by every clip of its track.

import { replace_clips } from "../project/model";
import type { ProjectDocument, TimelineClip } from "../project/types";
import type { EnhanceResult } from "../voice-clean/clean";
import type { AudioOverride } from "../voice-clean/overrides";
import { invoke_command } from "../app/bridge";
import { rozovav_state, update_rozovav, type VoiceOptions } from "./multicam";

/** Stores the mic's voice switches; with any on, every clip of its track plays the cleaned file. */
export async function set_mic_voice(project: ProjectDocument, mic_id: string, voice: VoiceOptions): Promise<ProjectDocument> {
  const state = rozovav_state(project);
  const mic = state.mics.find((m) => m.id === mic_id);
  if (!mic) return project;
  const clips = project.tracks.find((t) => t.micId === mic_id)?.clips ?? [];
  const changes = new Map<string, TimelineClip>();
  if (!voice.clean && !voice.level && !voice.echo) {
    for (const c of clips) {
      if (c.audioOverride === undefined) continue;
      const { audioOverride: _gone, ...rest } = c;
      changes.set(c.id, rest as TimelineClip);
    }
  } else {
    const until = mic.source.durationSec ?? 0;
    const done = await invoke_command<EnhanceResult>("enhance_audio", {
      path: mic.source.path,
      inPoint: 0,
      outPoint: until,
      options: { strength: "Normal", voice },
    });
    const audioOverride: AudioOverride = { path: done.outputPath, kind: "enhanced", offset: 0, until };
    for (const c of clips) changes.set(c.id, { ...c, audioOverride });
  }
  const mics = state.mics.map((m) => (m.id === mic_id ? { ...m, voice } : m));
  return update_rozovav(replace_clips(project, changes), { mics });
}
