// Templates: twelve episode looks, each one tap. Pointing at a look shows it
// on the episode in the preview without touching the document or its history;
// leaving the card brings back exactly what was there.

import { useMemo } from "react";
import { Button } from "../../app/kit/controls";
import { open_tab } from "../../editor/panels/Workspace";
import { use_editor, use_project, type EditorStore } from "../../editor/screen/store";
import { duration } from "../../project/document";
import type { ProjectDocument } from "../../project/types";
import { apply_look_to_episode, EPISODE_LOOKS, type EpisodeLook } from "../looks";
import { rozovav_state } from "../multicam";
import { kit_texts, load_show_kits } from "../show_kits";
import { StudioPanel } from "./common";
import { LookCard } from "./LookCard";

export const TEMPLATES_LEDE = "One tap sets the intro, outro, name cards, captions and colour. Your cuts stay as they are.";

/** The episode with a look, its texts from the episode's show kit as saved now. */
export function with_episode_look(document: ProjectDocument, look: EpisodeLook): ProjectDocument {
  return apply_look_to_episode(document, look, kit_texts(document, load_show_kits()));
}

function preview(store: EditorStore, look: EpisodeLook | null): void {
  store.set_ui({ hover: look ? { base: store.visible(), edit: (d) => with_episode_look(d, look) } : null });
}

export function TemplatesPanel() {
  const store = use_editor();
  const project = use_project(store);
  const empty = useMemo(() => duration(project) <= 0, [project]);
  const active = rozovav_state(project).lookId;
  return (
    <StudioPanel icon="templates" title="Templates" lede={TEMPLATES_LEDE}>
      {empty ? (
        <div className="studio-empty">
          <p className="studio-empty__text">Add your cameras first</p>
          <Button variant="primary" icon="video" onClick={() => open_tab(store, "cameras")}>
            Add cameras and mics
          </Button>
        </div>
      ) : null}
      <div className="look-cards" role="group" aria-label="Episode looks">
        {EPISODE_LOOKS.map((look) => (
          <LookCard
            key={look.id}
            look={look}
            active={look.id === active}
            disabled={empty}
            onPreview={(on) => preview(store, on ? look : null)}
            onPick={() => {
              preview(store, null);
              store.apply_with_undo((d) => with_episode_look(d, look), `${look.name} template on your episode.`);
            }}
          />
        ))}
      </div>
    </StudioPanel>
  );
}
