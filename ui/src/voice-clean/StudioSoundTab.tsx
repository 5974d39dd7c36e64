// The podcast studio's "Studio sound" tab: clean, even voices per microphone,
// then one loudness for the whole episode.

import { Button } from "../app/kit/controls";
import { open_tab } from "../editor/panels/Workspace";
import { use_editor, use_project, type EditorStore } from "../editor/screen/store";
import type { ProjectDocument } from "../project/types";
import { set_mic_voice } from "../rozovav/mic_voice";
import { rozovav_state, update_rozovav, type RozovavMic, type VoiceOptions } from "../rozovav/multicam";
import { apply_episode, PanelJob, run_panel_job, StudioPanel, use_any_studio_job } from "../rozovav/panels/common";

const EVERY_SWITCH: VoiceOptions = { clean: true, level: true, echo: true };

const CHIPS: readonly { key: keyof VoiceOptions; label: string }[] = [
  { key: "clean", label: "Clean voice" },
  { key: "level", label: "Even levels" },
  { key: "echo", label: "Reduce room echo" },
];

const LOUDNESS = [
  { label: "YouTube", hint: "−14 LUFS", lufs: -14, message: "Loudness set for YouTube." },
  { label: "Spotify and Apple", hint: "−16 LUFS", lufs: -16, message: "Loudness set for Spotify and Apple Rozovavs." },
] as const;

function mic_person(project: ProjectDocument, mic: RozovavMic): string {
  return rozovav_state(project).people.find((p) => p.id === mic.personId)?.name ?? "Someone";
}

/** Every mic with all three switches on, one after the other. */
export async function studio_sound_for_everyone(project: ProjectDocument, report: (percent: number, step: string) => void): Promise<ProjectDocument> {
  const mics = rozovav_state(project).mics;
  let doc = project;
  for (const [i, mic] of mics.entries()) {
    report((i / mics.length) * 100, `Cleaning up ${mic_person(project, mic)}…`);
    doc = await set_mic_voice(doc, mic.id, EVERY_SWITCH);
  }
  return doc;
}

export function StudioSoundTab() {
  const store = use_editor();
  const project = use_project(store);
  const busy = use_any_studio_job();
  const state = rozovav_state(project);
  const loudness = typeof state.loudness === "number" ? state.loudness : -14;
  const lede = "Clean, even voices for every person, then one loudness for the whole episode.";

  const everyone = () =>
    run_panel_job(store, "sound", "Cleaning up every voice…", async (report) => {
      const next = await studio_sound_for_everyone(store.project(), report);
      apply_episode(store, next, "Every voice sounds like the studio now.");
    });

  return (
    <StudioPanel icon="mic" title="Studio sound" lede={lede}>
      <PanelJob panel="sound" />
      {state.mics.length === 0 ? (
        <div className="studio-empty">
          <p className="studio-empty__text">Add one mic per person for the best sound</p>
          <Button variant="primary" icon="mic" onClick={() => open_tab(store, "cameras")}>
            Add mics
          </Button>
        </div>
      ) : (
        <>
          <div className="studio-buttons">
            <Button variant="primary" size="lg" icon="mic" disabled={busy} onClick={everyone}>
              Studio sound for everyone
            </Button>
          </div>
          {state.mics.map((mic) => (
            <MicRow key={mic.id} store={store} mic={mic} name={mic_person(project, mic)} busy={busy} />
          ))}
        </>
      )}
      <section className="studio-section" aria-label="Loudness">
        <h3 className="studio-section__title">Loudness</h3>
        <div className="studio-views" role="radiogroup" aria-label="Loudness">
          {LOUDNESS.map((l) => (
            <button
              key={l.label}
              type="button"
              role="radio"
              aria-checked={loudness === l.lufs}
              className="studio-view"
              onClick={() => apply_episode(store, (p) => update_rozovav(p, { loudness: l.lufs }), l.message)}
            >
              <span>{l.label}</span>
              <span className="studio-view__hint">{l.hint}</span>
            </button>
          ))}
        </div>
      </section>
    </StudioPanel>
  );
}

function MicRow({ store, mic, name, busy }: { store: EditorStore; mic: RozovavMic; name: string; busy: boolean }) {
  const voice = mic.voice ?? {};
  const toggle = (key: keyof VoiceOptions) =>
    run_panel_job(store, "sound", `Cleaning up ${name}…`, async () => {
      const next = await set_mic_voice(store.project(), mic.id, { ...voice, [key]: !voice[key] });
      apply_episode(store, next, `Studio sound updated for ${name}.`);
    });
  return (
    <div className="studio-section" role="group" aria-label={name}>
      <span className="studio-section__title">{name}</span>
      <span className="studio-chips">
        {CHIPS.map((c) => (
          <button key={c.key} type="button" aria-pressed={!!voice[c.key]} className={voice[c.key] ? "chip is-active" : "chip"} disabled={busy} onClick={() => void toggle(c.key)}>
            {c.label}
          </button>
        ))}
      </span>
    </div>
  );
}
