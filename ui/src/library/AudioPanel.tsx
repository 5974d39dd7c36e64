// The Music tab: the online library of one kind, then the built-in sounds
// (open under an offline note when the library can't be reached at all).

import { useState } from "react";
import { Segmented } from "../app/kit/controls";
import { Icon } from "../app/kit/icons";
import { MoreSettings } from "../editor/panels/blocks";
import { use_playhead_time } from "../editor/screen/playhead";
import { use_editor, use_visible_document } from "../editor/screen/store";
import type { ProjectDocument } from "../project/types";
import { BuiltInSounds, use_sections_open } from "./BuiltInSounds";
import { LibraryList } from "./LibraryList";
import "../styles/library.css";

const KINDS = ["Music", "Sound effects"] as const;
const LEDE = {
  music: "Free music (CC0) for your intro and outro. Add at the start, or near the end to finish with the episode.",
  sfx: "Free sound effects (CC0). They land at the playhead.",
};

export function AudioPanel() {
  const store = use_editor();
  const project = use_visible_document(store);
  const time = use_playhead_time(store.playhead);
  const [choice, setChoice] = useState<(typeof KINDS)[number]>("Music");
  const [offline, setOffline] = useState(false);
  const open_by_default = use_sections_open();
  const kind = choice === "Music" ? "music" : "sfx";
  const onApply = (next: ProjectDocument, message: string) => void store.apply_with_undo(() => next, message);
  const sounds = <BuiltInSounds project={project} time={time} onApply={onApply} />;
  return (
    <section className="audio-panel" aria-label="Music">
      <Segmented label="Music or sound effects" value={choice} options={KINDS} onChange={setChoice} />
      <h2 className="panel-title">
        <Icon name="music" size={16} /> {choice}
      </h2>
      <p className="panel-lede">{LEDE[kind]}</p>
      <LibraryList key={kind} kind={kind} project={project} time={time} onApply={onApply} onOffline={setOffline} />
      {offline ? (
        <>
          <p className="stock__note">You're offline. These built-in sounds work without the internet.</p>
          {sounds}
        </>
      ) : (
        <MoreSettings label="Built-in sounds (work offline)" defaultOpen={open_by_default()}>{sounds}</MoreSettings>
      )}
    </section>
  );
}
