// The voice list of a voice card: each voice with its accent and a button to
// hear a short sample, made once per voice and language and then replayed.

import { useEffect, useRef, useState } from "react";
import { media_url } from "../app/bridge";
import { Button } from "../app/kit/controls";
import { failure_text, SAMPLE_LINES, synthesize, voice_label, voices_for_language, type VoiceInfo } from "./client";

export function VoicePicker({
  voices,
  lang,
  value,
  onChange,
  ready,
}: {
  voices: readonly VoiceInfo[];
  lang: string;
  value: string;
  onChange: (id: string) => void;
  ready: boolean;
}) {
  const samples = useRef(new Map<string, string>());
  const player = useRef<HTMLAudioElement>(null);
  const [making, setMaking] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  // The sample stops when the picker goes away.
  useEffect(() => () => player.current?.pause(), []);

  const play = async (voice: VoiceInfo) => {
    const audio = player.current;
    audio?.pause();
    setError(null);
    const key = `${voice.id}:${lang}`;
    try {
      let path = samples.current.get(key);
      if (!path) {
        setMaking(voice.id);
        path = await synthesize(SAMPLE_LINES[lang] ?? SAMPLE_LINES.en, voice.id, 1);
        samples.current.set(key, path);
      }
      if (audio) {
        audio.src = media_url(path);
        await audio.play();
      }
    } catch (e) {
      setError(failure_text(e));
    } finally {
      setMaking(null);
    }
  };

  return (
    <div className="voice-picker">
      <div className="voice-picker__list" role="radiogroup" aria-label="Voice">
        {voices_for_language(voices, lang).map((voice) => (
          <div key={voice.id} className={voice.id === value ? "voice-row is-chosen" : "voice-row"}>
            <label className="voice-row__choice">
              <input type="radio" name="voice" checked={voice.id === value} onChange={() => onChange(voice.id)} />
              <span>{voice_label(voice, lang)}</span>
            </label>
            <Button variant="ghost" icon="play" disabled={!ready || making !== null} onClick={() => void play(voice)}>
              {making === voice.id ? `Making a sample of ${voice.name}…` : `Hear ${voice.name}`}
            </Button>
          </div>
        ))}
      </div>
      <audio ref={player} className="voice-picker__player" data-testid="voice-sample" />
      {error ? (
        <p className="voice-error" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}
