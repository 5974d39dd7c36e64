// The Voiceover card: a typed or pasted script spoken by an on-device voice
// and laid on the music track at the playhead, as one undoable edit.

import { useState } from "react";
import { format_duration } from "../app/format";
import { Button, ProgressBar, Segmented } from "../app/kit/controls";
import { run_once, use_keyed_value } from "../app/stores/session";
import { probe_media_file } from "../media/media_client";
import type { ProjectDocument } from "../project/types";
import { MoreSettings, SmartCard } from "../editor/panels/blocks";
import {
  add_voiceover_clip,
  all_packs_installed,
  caption_script,
  failure_text,
  synthesize,
  use_voice_progress,
  voice_packs_needed,
  voices_for_language,
  VOICE_LANGUAGES,
  VOICE_SPEEDS,
  type PackStatus,
  type SpeedLabel,
  type VoiceInfo,
} from "./client";
import { PackDownloads } from "./PackDownloads";
import { VoicePicker } from "./VoicePicker";

export interface VoiceCardProps {
  project: ProjectDocument;
  playhead: () => number;
  apply: (change: (project: ProjectDocument) => ProjectDocument, message: string) => void;
  packs: readonly PackStatus[];
  voices: readonly VoiceInfo[];
  reload: () => void;
}

export function VoiceoverCard({ project, playhead, apply, packs, voices, reload }: VoiceCardProps) {
  const [language, setLanguage] = useState("en");
  const [voice, setVoice] = useState("hf_alpha");
  const [speed, setSpeed] = useState<SpeedLabel>("Normal");
  const [script, setScript] = useState("");
  const [busy, setBusy] = use_keyed_value<boolean>("voiceover:busy", false);
  const [error, setError] = use_keyed_value<string | null>("voiceover:error", null);
  const [percent, setPercent] = use_voice_progress("synthesize");
  const needed = voice_packs_needed(language, language);
  const ready = all_packs_installed(packs, needed);
  const captions = caption_script(project);

  const choose_language = (lang: string) => {
    setLanguage(lang);
    const offered = voices_for_language(voices, lang);
    if (!offered.some((v) => v.id === voice) && offered.length) setVoice(offered[0].id);
  };

  const make = async () => {
    setError(null);
    setPercent(0);
    setBusy(true);
    try {
      await run_once("voiceover", async () => {
        const value = VOICE_SPEEDS.find((s) => s.label === speed)?.speed ?? 1;
        const path = await synthesize(script, voice, value);
        const media = await probe_media_file(path);
        const at = playhead();
        apply((d) => add_voiceover_clip(d, media, at), `Voiceover added at ${format_duration(at)}.`);
      });
    } catch (e) {
      setError(failure_text(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <SmartCard icon="voiceover" title="Voiceover" lede="Type or paste a script. We add the voice at the playhead.">
      <PackDownloads packs={packs} ids={needed} onDownloaded={reload} />
      <VoicePicker voices={voices} lang={language} value={voice} onChange={setVoice} ready={ready} />
      <label className="voice-field">
        <span>Script</span>
        <textarea
          className="voice-script"
          rows={5}
          value={script}
          placeholder="Write what the voice should say…"
          onChange={(e) => setScript(e.currentTarget.value)}
        />
      </label>
      {captions ? (
        <button type="button" className="voice-link" onClick={() => setScript(captions)}>
          Use my caption text
        </button>
      ) : null}
      <MoreSettings>
        <div className="voice-field">
          <span id="voiceover-language">Language</span>
          <div className="voice-chips" role="radiogroup" aria-labelledby="voiceover-language">
            {VOICE_LANGUAGES.map((l) => (
              <button
                key={l.id}
                type="button"
                role="radio"
                aria-checked={l.id === language}
                className={l.id === language ? "chip is-checked" : "chip"}
                onClick={() => choose_language(l.id)}
              >
                {l.label}
              </button>
            ))}
          </div>
        </div>
        <div className="voice-field">
          <span>Speed</span>
          <Segmented label="Speed" options={VOICE_SPEEDS.map((s) => s.label)} value={speed} onChange={setSpeed} />
        </div>
      </MoreSettings>
      {busy ? <ProgressBar value={percent} label="Making the voice…" /> : null}
      {error ? (
        <p className="voice-error" role="alert">
          {error}
        </p>
      ) : null}
      <Button variant="primary" icon="voiceover" disabled={!ready || busy || !script.trim()} onClick={() => void make()}>
        Make voiceover
      </Button>
    </SmartCard>
  );
}
