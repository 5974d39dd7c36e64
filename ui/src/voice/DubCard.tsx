// The Dub card: the reel's caption lines translated, spoken in a chosen voice
// timed to the lines, and laid under the reel as one undoable edit.

import { useState } from "react";
import { Button, ProgressBar } from "../app/kit/controls";
import { run_once, use_keyed_value } from "../app/stores/session";
import { probe_media_file } from "../media/media_client";
import { MoreSettings, SmartCard } from "../editor/panels/blocks";
import {
  all_packs_installed,
  caption_lines,
  DUB_SOURCE_LANGUAGES,
  failure_text,
  use_voice_progress,
  voice_packs_needed,
  voices_for_language,
} from "./client";
import { apply_dub, caption_lines_note, dub_message, dub_segments, dub_targets, target_for_captions, translate_texts } from "./dub";
import { PackDownloads } from "./PackDownloads";
import type { VoiceCardProps } from "./VoiceoverCard";
import { VoicePicker } from "./VoicePicker";

type DubStage = "translating" | "speaking" | null;

function LanguageChips({ label, id, options, value, onChange }: { label: string; id: string; options: readonly { id: string; label: string }[]; value: string; onChange: (id: string) => void }) {
  return (
    <div className="voice-field">
      <span id={id}>{label}</span>
      <div className="voice-chips" role="radiogroup" aria-labelledby={id}>
        {options.map((l) => (
          <button key={l.id} type="button" role="radio" aria-checked={l.id === value} className={l.id === value ? "chip is-checked" : "chip"} onClick={() => onChange(l.id)}>
            {l.label}
          </button>
        ))}
      </div>
    </div>
  );
}

export function DubCard({ project, apply, packs, voices, reload, openCaptions }: Omit<VoiceCardProps, "playhead"> & { openCaptions: () => void }) {
  const [captionsLanguage, setCaptionsLanguage] = useState("en");
  const [target, setTarget] = useState("hi");
  const [voice, setVoice] = useState("hf_alpha");
  const [stage, setStage] = use_keyed_value<DubStage>("dub:stage", null);
  const [error, setError] = use_keyed_value<string | null>("dub:error", null);
  const [translatePercent, setTranslatePercent] = use_voice_progress("translate");
  const [dubPercent, setDubPercent] = use_voice_progress("dub");
  const lines = caption_lines(project);
  const needed = voice_packs_needed(captionsLanguage, target);
  const ready = all_packs_installed(packs, needed);

  const choose_target = (to: string) => {
    setTarget(to);
    const offered = voices_for_language(voices, to);
    if (!offered.some((v) => v.id === voice) && offered.length) setVoice(offered[0].id);
  };
  const choose_captions_language = (lang: string) => {
    setCaptionsLanguage(lang);
    choose_target(target_for_captions(lang, target));
  };

  const dub = async () => {
    setError(null);
    setTranslatePercent(0);
    setDubPercent(0);
    try {
      await run_once("dub", async () => {
        setStage("translating");
        const translations = await translate_texts(
          lines.map((l) => l.text),
          captionsLanguage,
          target,
        );
        setStage("speaking");
        const path = await dub_segments(
          lines.map((l, i) => ({ start: l.start, end: l.end, text: translations[i] ?? "" })),
          target,
          target,
          voice,
        );
        const media = await probe_media_file(path);
        const start = lines[0].start;
        apply((d) => apply_dub(d, media, start, translations, target), dub_message(target));
      });
    } catch (e) {
      setError(failure_text(e));
    } finally {
      setStage(null);
    }
  };

  return (
    <SmartCard icon="voiceover" title="Dub your reel" lede="Translate your captions and speak them in a new voice, timed to the original.">
      {lines.length === 0 ? (
        <>
          <p className="voice-note">Dubbing follows your caption lines. Write captions first.</p>
          <Button icon="captions" onClick={openCaptions}>
            Write captions
          </Button>
        </>
      ) : (
        <>
          <PackDownloads packs={packs} ids={needed} onDownloaded={reload} />
          <LanguageChips label="Dub into" id="dub-target" options={dub_targets(captionsLanguage)} value={target} onChange={choose_target} />
          <p className="voice-note">{caption_lines_note(lines.length)}</p>
          <MoreSettings>
            <LanguageChips label="My captions are in" id="dub-source" options={DUB_SOURCE_LANGUAGES} value={captionsLanguage} onChange={choose_captions_language} />
            <VoicePicker voices={voices} lang={target} value={voice} onChange={setVoice} ready={ready} />
          </MoreSettings>
          {stage === "translating" ? <ProgressBar value={translatePercent} label="Translating…" /> : null}
          {stage === "speaking" ? <ProgressBar value={dubPercent} label="Making the voice…" /> : null}
          {error ? (
            <p className="voice-error" role="alert">
              {error}
            </p>
          ) : null}
          <Button variant="primary" icon="voiceover" disabled={!ready || stage !== null} onClick={() => void dub()}>
            Dub reel
          </Button>
        </>
      )}
    </SmartCard>
  );
}
