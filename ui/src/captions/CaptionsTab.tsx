// The Captions tab in the editor: the panel wired to the open editor.

import { useMemo } from "react";
import { open_tab } from "../editor/panels/Workspace";
import { one_tap_runner } from "../editor/onetap/runner";
import { use_editor, use_project } from "../editor/screen/store";
import { rozovav_state } from "../rozovav/multicam";
import { transcript_caption_lines, transcript_on_timeline } from "../rozovav/transcript";
import type { ProjectDocument } from "../project/types";
import { CaptionsPanel } from "./CaptionsPanel";
import type { Segment } from "./words";

/** Caption lines of the episode's transcript where it lies on the timeline; none without one. */
export function episode_caption_lines(project: ProjectDocument): Segment[] | null {
  const state = rozovav_state(project);
  if (!state.transcript?.length) return null;
  const lines = transcript_caption_lines(transcript_on_timeline(project, state.transcript), state.people);
  return lines.length ? lines.map((l) => ({ start: l.start, end: l.end, text: l.text, words: l.words, label: l.label })) : null;
}

export function CaptionsTab() {
  const store = use_editor();
  const project = use_project(store);
  const runner = useMemo(() => one_tap_runner(store), [store]);
  return (
    <CaptionsPanel
      project={project}
      applyProject={(next, message) => {
        if (store.apply_project(next)) store.notify({ tone: "success", text: message, action: { label: "Undo", run: () => store.undo() } });
      }}
      openTab={(tab) => open_tab(store, tab)}
      styleId={project.captionStyle}
      setStyle={(id) => store.apply_project((d) => (d.captionStyle === id ? d : { ...d, captionStyle: id, updatedAt: Date.now() }))}
      previewStyle={(id) =>
        store.set_ui({ hover: id ? { base: store.visible(), edit: (d) => (d.captionStyle === id ? d : { ...d, captionStyle: id }) } : null })
      }
      fontId={typeof project.captionFont === "string" ? project.captionFont : "manrope"}
      setFont={(id) => store.apply_project((d) => (d.captionFont === id ? d : { ...d, captionFont: id, updatedAt: Date.now() }))}
      seek={(t) => store.seek(t)}
      notify={(m) => store.notify(m)}
      runner={runner}
      transcriptLines={() => episode_caption_lines(project)}
    />
  );
}
