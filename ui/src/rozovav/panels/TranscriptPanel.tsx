// Transcript: the episode's words with who said them, written from camera 1's
// sound. Writing it only stores the words; nothing on the timeline moves.

import { useMemo } from "react";
import { Button } from "../../app/kit/controls";
import { EpisodeLanguage } from "../../captions/EpisodeLanguage";
import { use_editor, use_project, type EditorStore } from "../../editor/screen/store";
import type { ProjectDocument } from "../../project/types";
import { format_chapter_time } from "../chapters";
import { rozovav_multicam, rozovav_state, update_rozovav } from "../multicam";
import { person_colour } from "../people";
import { transcript_on_timeline, transcript_paragraphs, write_rozovav_transcript } from "../transcript";
import { apply_episode, NeedsCameras, PanelJob, run_panel_job, StudioPanel, use_any_studio_job } from "./common";

export function transcript_written_text(words: number): string {
  if (words === 0) return "We didn't hear any words in camera 1's sound.";
  return words === 1 ? "The transcript is written: 1 word." : `The transcript is written: ${words} words.`;
}

/** Writes the transcript and stores only it, on the episode as it is when the words arrive. */
export function write_transcript(store: EditorStore): Promise<void> {
  return run_panel_job(store, "transcript", "Writing the transcript…", async (report) => {
    const written = await write_rozovav_transcript(store.project(), (percent, step) => report(percent, step));
    const transcript = rozovav_state(written).transcript ?? [];
    apply_episode(store, (p) => update_rozovav(p, { transcript }), transcript_written_text(transcript.length));
  });
}

export function TranscriptPanel() {
  const store = use_editor();
  const project = use_project(store);
  if (!rozovav_multicam(project)) return <NeedsCameras store={store} title="Transcript" icon="transcript" />;
  return <Transcript store={store} project={project} />;
}

function Transcript({ store, project }: { store: EditorStore; project: ProjectDocument }) {
  const busy = use_any_studio_job();
  const state = rozovav_state(project);
  const written = (state.transcript?.length ?? 0) > 0;
  const words = useMemo(() => transcript_on_timeline(project, state.transcript), [project, state.transcript]);
  const paragraphs = useMemo(() => transcript_paragraphs(words), [words]);
  const people = state.people;
  return (
    <StudioPanel icon="transcript" title="Transcript" lede="Everything said in the episode and who said it, written on this computer. Writing it never cuts the episode.">
      <PanelJob panel="transcript" />
      <EpisodeLanguage headClass="studio-section__title" disabled={busy} note="After changing the language, write the transcript again." />
      <div className="studio-buttons">
        <Button variant={written ? "secondary" : "primary"} icon="transcript" disabled={busy} onClick={() => void write_transcript(store)}>
          {written ? "Write it again" : "Write the transcript"}
        </Button>
      </div>
      {written ? (
        paragraphs.length ? (
          <ol className="studio-transcript" aria-label="Transcript">
            {paragraphs.map((p) => {
              const index = people.findIndex((person) => person.id === p.speaker);
              const time = format_chapter_time(p.start);
              return (
                <li key={p.start} className="studio-transcript__turn">
                  <div className="studio-row">
                    <Button variant="ghost" className="studio-chapter__time" aria-label={`Go to ${time}`} onClick={() => store.seek(p.start)}>
                      {time}
                    </Button>
                    {index >= 0 ? (
                      <span className="studio-transcript__who">
                        <span className="studio-dot" style={{ background: person_colour(index) }} />
                        {people[index].name}
                      </span>
                    ) : null}
                  </div>
                  <p className="studio-transcript__text">{p.text}</p>
                </li>
              );
            })}
          </ol>
        ) : (
          <p className="studio-note">None of the transcript's words are on the timeline any more.</p>
        )
      ) : null}
    </StudioPanel>
  );
}
