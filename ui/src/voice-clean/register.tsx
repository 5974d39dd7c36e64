// Puts the voice clean-up into the editor: the inspector's "Voice" section and
// "Clean up voice" card, and the one-tap "Clean voice" fix.

import { FEATURE_CARDS } from "../editor/panels/Inspector";
import type { OneTapContext } from "../editor/onetap/runner";
import { register_fix_run } from "../editor/smart/fixes";
import type { ProjectDocument, TimelineClip } from "../project/types";
import { clean_clips_by_file } from "./clean";
import { CleanVoicePanel } from "./CleanVoicePanel";
import { clip_sound_clip } from "./overrides";
import { VoiceInspectorSection } from "./VoiceInspectorSection";

FEATURE_CARDS.voiceCleanup = VoiceInspectorSection;
FEATURE_CARDS.cleanVoice = CleanVoicePanel;

/** The sound clips of one clip, or of every video clip with sound, each once. */
export function sound_clips_to_clean(project: ProjectDocument, clip?: TimelineClip): TimelineClip[] {
  const from = clip
    ? [clip]
    : project.tracks.filter((t) => t.kind === "video").flatMap((t) => t.clips.filter((c) => !c.variant && c.source?.hasAudio === true));
  const found = new Map<string, TimelineClip>();
  for (const c of from) {
    const sound = clip_sound_clip(project, c.id);
    if (sound) found.set(sound.id, sound);
  }
  return [...found.values()];
}

/** The one-tap "Clean voice": each file once at Normal, with a note per file skipped. */
export async function clean_voice_fix({ project, clip, note }: OneTapContext): Promise<ProjectDocument> {
  const clips = sound_clips_to_clean(project, clip);
  if (clips.length === 0) throw new Error("This clip has no sound to clean.");
  const outcome = await clean_clips_by_file(project, clips, "Normal");
  if (outcome.failed.length > 0 && outcome.project === project) throw new Error(outcome.failed[0].message);
  for (const f of outcome.failed) note(`Skipped ${f.file}: ${f.message}`);
  if (outcome.basic) note("Used the basic cleaner. Connect to the internet once for the better one.");
  return outcome.project;
}

register_fix_run("clean-voice", clean_voice_fix);
