// The inspector's "Voice" section of every clip with sound: clean-up and room
// echo switches working on the clip that carries its sound, and loudness chips.

import { useState } from "react";
import { error_text } from "../app/errors";
import { use_keyed_value } from "../app/stores/session";
import { PanelGroup } from "../editor/panels/blocks";
import type { FeatureCardProps } from "../editor/panels/Inspector";
import { use_editor } from "../editor/screen/store";
import { SwitchRow } from "../rozovav/panels/common";
import { clean_voice_once, progress_key, type EnhanceProgress } from "./clean";
import { CLEANED, PLAYING_ORIGINAL } from "./CleanVoicePanel";
import { audio_override_of, clear_audio_override, clip_sound_clip, set_audio_override } from "./overrides";

export function VoiceInspectorSection({ doc, clip, patch }: FeatureCardProps) {
  const store = use_editor();
  const sound = clip_sound_clip(doc, clip.id);
  const [progress] = use_keyed_value<EnhanceProgress | null>(progress_key(sound?.id ?? clip.id), null);
  const [error, setError] = useState<string | null>(null);
  const override = audio_override_of(sound);
  const running = progress !== null;
  const disabled = running || !sound;

  const clean = (echo: boolean, message: string) => {
    if (!sound) return;
    setError(null);
    clean_voice_once(sound, "Normal", (r) => store.apply_with_undo((p) => set_audio_override(p, sound.id, r.outputPath, echo), message), echo).catch((e) =>
      setError(error_text(e)),
    );
  };
  const set_clean = (on: boolean) => {
    if (on) clean(false, CLEANED);
    else if (sound) store.apply_with_undo((p) => clear_audio_override(p, sound.id), PLAYING_ORIGINAL);
  };
  const set_echo = (on: boolean) => clean(on, on ? "Room echo reduced." : CLEANED);

  let hint = override ? "Background noise removed" : "Off";
  if (!sound) hint = "No sound in this clip";
  else if (running) hint = `Cleaning… ${Math.round(progress.percent)}%`;
  else if (error) hint = "Didn't work, try again";
  const louder = (clip.volume ?? 1) > 1;

  return (
    <PanelGroup icon="voiceover" title="Voice">
      <SwitchRow label="Clean up voice" hint={hint} tip={error && !running ? error : undefined} checked={!!override} disabled={disabled} onChange={set_clean} />
      <SwitchRow
        label="Reduce room echo"
        hint={override?.echo ? "Echo between words turned down" : "Off"}
        checked={!!override?.echo}
        disabled={disabled}
        onChange={set_echo}
      />
      <div className="field-row">
        <span>Loudness</span>
        <span role="radiogroup" aria-label="Loudness">
          {(["Louder", "Normal"] as const).map((label) => {
            const on = label === "Louder" ? louder : !louder;
            return (
              <button
                key={label}
                type="button"
                role="radio"
                aria-checked={on}
                className={on ? "chip is-active" : "chip"}
                onClick={() => patch({ volume: label === "Louder" ? 1.5 : 1 }, "volume")}
              >
                {label}
              </button>
            );
          })}
        </span>
      </div>
    </PanelGroup>
  );
}
