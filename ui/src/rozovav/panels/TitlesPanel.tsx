// Titles: name cards where each person first speaks, an intro and an outro,
// added one by one; the show's recurring texts kept as a show kit for the next
// episode.

import { useState } from "react";
import { Button, Dropdown } from "../../app/kit/controls";
import { MoreSettings } from "../../editor/panels/blocks";
import { use_editor, use_project, type EditorStore } from "../../editor/screen/store";
import { duration } from "../../project/document";
import type { ProjectDocument } from "../../project/types";
import { rozovav_state, update_rozovav } from "../multicam";
import { editing_kit, kit_from_episode, load_show_kits, new_show_kit, save_show_kit, use_show_kit, type ShowKit } from "../show_kits";
import { add_text_clips, intro_cards, name_cards, outro_cards } from "../text_pieces";
import { StudioPanel } from "./common";

export const TITLES_LEDE = "Name cards, an intro and an outro. Save them as your show kit for next time.";
export const KIT_SAVED = "Show kit saved. It's ready for your next episode.";
export const KIT_NOT_SAVED = "We couldn't save your show kit. Your browser storage is full or switched off.";

export function TitlesPanel() {
  const store = use_editor();
  const project = use_project(store);
  const [kits, setKits] = useState(load_show_kits);
  // One blank kit for the panel's life, so typing survives the document's changes.
  const [blank] = useState(new_show_kit);
  const kit = editing_kit(project, kits, blank);
  // A different kit (saved, or picked) starts the fields again from it.
  return <Titles key={kit.id} store={store} project={project} kit={kit} kits={kits} onKits={() => setKits(load_show_kits())} />;
}

function Titles({ store, project, kit, kits, onKits }: { store: EditorStore; project: ProjectDocument; kit: ShowKit; kits: ShowKit[]; onKits: () => void }) {
  const [showName, setShowName] = useState(kit.showName);
  const [episode, setEpisode] = useState(project.name ?? "");
  const [outroLine, setOutroLine] = useState(kit.outroLine);
  const people = rozovav_state(project).people;
  const show = () => showName.trim() || project.name || "";
  const add = (make: (d: ProjectDocument) => ProjectDocument, message: string) => store.apply_with_undo(make, message);

  const save = () => {
    const saved = kit_from_episode(store.project(), { ...kit, showName: showName.trim(), outroLine });
    if (!save_show_kit(saved)) {
      store.notify({ tone: "danger", text: KIT_NOT_SAVED });
      return;
    }
    store.apply_with_undo((d) => update_rozovav(d, { showKitId: saved.id }), KIT_SAVED);
    onKits();
  };

  return (
    <StudioPanel icon="text" title="Titles" lede={TITLES_LEDE}>
      <label className="field-label">
        Show name
        <input className="text-field" value={showName} placeholder="Your show" onChange={(e) => setShowName(e.currentTarget.value)} />
      </label>
      <label className="field-label">
        Episode title
        <input className="text-field" value={episode} onChange={(e) => setEpisode(e.currentTarget.value)} />
      </label>
      <Button
        variant="primary"
        size="lg"
        icon="user"
        disabled={people.length === 0}
        onClick={() => add((d) => add_text_clips(d, name_cards(d, rozovav_state(d).people)), "Name cards added where each person first speaks.")}
      >
        Add name cards
      </Button>
      <div className="studio-views">
        <button type="button" className="studio-view" onClick={() => add((d) => add_text_clips(d, intro_cards(show(), episode)), "Intro added.")}>
          <span>Intro</span>
          <span className="studio-view__hint">Show and episode title</span>
        </button>
        <button
          type="button"
          className="studio-view"
          onClick={() => add((d) => add_text_clips(d, outro_cards(outroLine, show(), Math.max(5, duration(d)))), "Outro added.")}
        >
          <span>Outro</span>
          <span className="studio-view__hint">{outroLine}</span>
        </button>
      </div>
      <MoreSettings>
        <label className="field-label">
          Outro line
          <input className="text-field" value={outroLine} onChange={(e) => setOutroLine(e.currentTarget.value)} />
        </label>
        <Button icon="save" onClick={save}>
          Save show kit
        </Button>
        {kits.length > 0 ? (
          <div className="field-label">
            Use a saved show kit
            <Dropdown
              label="Use a saved show kit"
              placeholder="Use a saved show kit"
              value={rozovav_state(project).showKitId}
              options={kits.map((k) => ({ value: k.id, label: k.showName || "Untitled show" }))}
              onChange={(id) => {
                const picked = kits.find((k) => k.id === id);
                if (picked) store.apply_with_undo((d) => use_show_kit(d, picked), `Using the ${picked.showName || "saved"} show kit.`);
              }}
            />
          </div>
        ) : null}
      </MoreSettings>
    </StudioPanel>
  );
}
