// Chapters: found from the transcript, listed in timeline order with a time
// that seeks and a title that renames, and copied as a description list.

import { useState } from "react";
import { copy_text } from "../../app/clipboard";
import { Button } from "../../app/kit/controls";
import { use_editor, use_project, type EditorStore } from "../../editor/screen/store";
import type { ProjectDocument } from "../../project/types";
import { chapter_list_text, chapters_on_timeline, find_chapters, format_chapter_time, type TimelineChapter } from "../chapters";
import { rozovav_multicam, rozovav_state, update_rozovav } from "../multicam";
import { apply_episode, NeedsCameras, NeedsTranscript, StudioPanel } from "./common";

export const COPIED = "Chapters copied. Paste them into your YouTube description.";
export const NOT_COPIED = "We couldn't copy. Select the list and copy it by hand.";

export function chapters_found_text(n: number): string {
  return n === 1 ? "1 chapter found." : `${n} chapters found.`;
}

/** The transcript's chapters found again and stored. */
export function with_found_chapters(project: ProjectDocument): ProjectDocument {
  const words = [...(rozovav_state(project).transcript ?? [])].sort((a, b) => a.start - b.start);
  return update_rozovav(project, { chapters: find_chapters(words) });
}

export function rename_chapter(project: ProjectDocument, index: number, title: string): ProjectDocument {
  const chapters = rozovav_state(project).chapters ?? [];
  if (!chapters[index] || chapters[index].title === title) return project;
  return update_rozovav(project, { chapters: chapters.map((c, i) => (i === index ? { ...c, title } : c)) });
}

export function ChaptersPanel() {
  const store = use_editor();
  const project = use_project(store);
  if (!rozovav_multicam(project)) return <NeedsCameras store={store} title="Chapters" icon="chapters" />;
  if (!rozovav_state(project).transcript?.length) return <NeedsTranscript store={store} title="Chapters" icon="chapters" />;
  return <Chapters store={store} project={project} />;
}

function ChapterRow({ store, chapter }: { store: EditorStore; chapter: TimelineChapter }) {
  const [title, setTitle] = useState(chapter.title);
  const time = format_chapter_time(chapter.t);
  return (
    <li className="studio-chapter">
      <Button variant="ghost" className="studio-chapter__time" aria-label={`Go to ${time}`} onClick={() => store.seek(chapter.t)}>
        {time}
      </Button>
      <input
        className="studio-input studio-input--name"
        aria-label={`Chapter at ${time}`}
        value={title}
        onChange={(e) => setTitle(e.target.value)}
        onKeyDown={(e) => e.key === "Enter" && e.currentTarget.blur()}
        onBlur={() => {
          const next = title.trim();
          if (next && next !== chapter.title) apply_episode(store, (p) => rename_chapter(p, chapter.index, next), "Chapter renamed.");
          else setTitle(chapter.title);
        }}
      />
    </li>
  );
}

function Chapters({ store, project }: { store: EditorStore; project: ProjectDocument }) {
  const shown = chapters_on_timeline(project);
  const any = (rozovav_state(project).chapters ?? []).length > 0;
  const find = () => {
    const next = with_found_chapters(store.project());
    apply_episode(store, next, chapters_found_text(rozovav_state(next).chapters?.length ?? 0));
  };
  const copy = async () => {
    const ok = await copy_text(chapter_list_text(chapters_on_timeline(store.project())));
    store.notify(ok ? { tone: "success", text: COPIED } : { tone: "danger", text: NOT_COPIED });
  };
  return (
    <StudioPanel icon="chapters" title="Chapters" lede="Found from what's said, on this computer. Copy them into your YouTube description.">
      <div className="studio-buttons">
        <Button variant={any ? "secondary" : "primary"} icon="chapters" onClick={find}>
          {any ? "Find chapters again" : "Find chapters"}
        </Button>
      </div>
      {shown.length ? (
        <>
          <ol className="studio-chapters" aria-label="Chapters">
            {shown.map((c) => (
              <ChapterRow key={`${c.index}:${c.title}`} store={store} chapter={c} />
            ))}
          </ol>
          <div className="studio-buttons">
            <Button icon="copy" onClick={copy}>
              Copy for YouTube
            </Button>
          </div>
        </>
      ) : null}
    </StudioPanel>
  );
}
