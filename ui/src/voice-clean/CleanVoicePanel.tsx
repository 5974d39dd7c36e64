// The "Clean up voice" card of a sound clip: clean it at a chosen strength,
// follow the progress, and compare the cleaned sound with the original.

import { useState } from "react";
import { error_text } from "../app/errors";
import { Button, ProgressBar, Segmented } from "../app/kit/controls";
import { use_keyed_value } from "../app/stores/session";
import { MoreSettings, SmartCard } from "../editor/panels/blocks";
import type { FeatureCardProps } from "../editor/panels/Inspector";
import { use_editor } from "../editor/screen/store";
import { CLEANED_KEY, clean_voice_once, progress_key, STRENGTHS, type EnhanceProgress, type EnhanceResult, type VoiceStrength } from "./clean";
import { audio_override_of, clear_audio_override, clip_sound_clip, set_audio_override } from "./overrides";

const STAGE_LABELS: Record<string, string> = { download: "Getting the voice cleaner…", measure: "Listening…", clean: "Cleaning up…" };

export const CLEANED = "Voice cleaned up.";
export const CLEANED_BASIC = "Voice cleaned up with the basic cleaner. Connect to the internet for the better one.";
export const PLAYING_ORIGINAL = "Playing the original sound.";

export function CleanVoicePanel({ doc, clip }: FeatureCardProps) {
  const store = use_editor();
  const sound = clip_sound_clip(doc, clip.id);
  const [progress] = use_keyed_value<EnhanceProgress | null>(progress_key(sound?.id ?? clip.id), null);
  const [cleaned, setCleaned] = use_keyed_value<Record<string, string>>(CLEANED_KEY, {});
  const [strength, setStrength] = useState<VoiceStrength>("Normal");
  const [error, setError] = useState<string | null>(null);
  const lede = "Removes background noise and makes your voice clear and loud enough for social.";
  if (!sound) {
    return (
      <SmartCard icon="voiceover" title="Clean up voice" lede={lede}>
        <p className="help">Pick a clip with sound to use this.</p>
      </SmartCard>
    );
  }
  const override = audio_override_of(sound);
  const known = override?.path ?? cleaned[sound.id];
  const running = progress !== null;

  const done = (result: EnhanceResult) => {
    setCleaned((all) => ({ ...all, [sound.id]: result.outputPath }));
    store.apply_with_undo((p) => set_audio_override(p, sound.id, result.outputPath), result.usedVoiceModel ? CLEANED : CLEANED_BASIC);
  };
  const clean = () => {
    setError(null);
    clean_voice_once(sound, strength, done).catch((e) => setError(error_text(e)));
  };
  const compare = (choice: "Before" | "After") => {
    if (choice === "Before") store.apply_with_undo((p) => clear_audio_override(p, sound.id), PLAYING_ORIGINAL);
    else if (known) store.apply_with_undo((p) => set_audio_override(p, sound.id, known), "Playing the cleaned-up sound.");
  };

  return (
    <SmartCard icon="voiceover" title="Clean up voice" lede={lede}>
      {running ? <ProgressBar value={progress.percent} label={STAGE_LABELS[progress.stage] ?? "Cleaning up…"} /> : null}
      <Button variant="primary" icon="voiceover" disabled={running} onClick={clean}>
        {override ? "Clean up again" : "Clean up voice"}
      </Button>
      {error ? (
        <p className="help is-error" role="alert">
          {error}
        </p>
      ) : null}
      {known ? (
        <div className="field-row">
          <span>Compare</span>
          <Segmented label="Compare" options={["Before", "After"] as const} value={override ? "After" : "Before"} onChange={compare} />
        </div>
      ) : null}
      <MoreSettings>
        <div className="field-row">
          <span>Strength</span>
          <Segmented label="Strength" options={STRENGTHS} value={strength} onChange={setStrength} />
        </div>
      </MoreSettings>
    </SmartCard>
  );
}
