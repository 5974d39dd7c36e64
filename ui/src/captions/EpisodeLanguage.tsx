// The episode's spoken language, as the Transcript and Captions tabs offer it:
// one choice that writes the settings' caption language.

import { Dropdown } from "../app/kit/controls";
import { update_settings, use_settings } from "../app/stores";
import { AUTO_LANGUAGE, CAPTION_LANGUAGES, chosen_language } from "./client";

const LANGUAGE_OPTIONS = [{ value: AUTO_LANGUAGE.id, label: AUTO_LANGUAGE.label }, ...CAPTION_LANGUAGES.map((l) => ({ value: l.id, label: l.label }))];

export function EpisodeLanguage({ note, disabled, headClass }: { note?: string; disabled?: boolean; headClass: string }) {
  const settings = use_settings();
  return (
    <>
      <h3 className={headClass}>Language</h3>
      <Dropdown
        label="Language spoken in the episode"
        value={chosen_language(settings.captionLanguage)}
        options={LANGUAGE_OPTIONS}
        disabled={disabled}
        onChange={(id) => update_settings({ captionLanguage: id })}
      />
      {note ? <p className="captions-panel__note">{note}</p> : null}
    </>
  );
}
