// The editor screen of an opened episode: the frame (top bar, left panel,
// preview, right side, timeline), the editor store every part reads, and the
// window-wide key dispatch.

import { useEffect, useMemo, useState } from "react";
import type { ToastMessage } from "../../app/kit/Toast";
import type { ImportResult, MediaInfo } from "../../app/media";
import { UNREADABLE_DROP, use_file_drops } from "../../app/file_drops";
import { add_media_to_timeline } from "../actions/behaviours";
import type { ProjectDocument } from "../../project/types";
import { use_settings } from "../../app/stores/settings";
import { install_key_dispatch } from "../actions/dispatch";
import { EditorContext, EditorStore } from "./store";
import { EditorTopBar } from "./TopBar";
import { NestBar } from "./NestBar";
import { EditorMenus } from "./EditorMenus";
import { LeftPanelSlot, OverlaySlot, PreviewSlot, RightSideSlot } from "./slots";
import { Timeline } from "../timeline/Timeline";
import { use_captions_step, use_preset_note, use_toast_placement } from "./effects";
import { use_speaker_framing } from "../../speakers/editor_framing";

export interface EditorProps {
  initialTab: string;
  initialProject: ProjectDocument;
  media: MediaInfo[];
  importing: boolean;
  onImport: () => Promise<ImportResult>;
  onAddMedia: (media: MediaInfo[]) => void;
  onHome: () => void;
  onAbout: () => void;
  onOpenProject: (project: ProjectDocument) => void;
  notify: (message: ToastMessage) => void;
}

export default function Editor(props: EditorProps) {
  const settings = use_settings();
  const mode = settings.mode === "studio" || settings.mode === "craft" ? settings.mode : "quick";
  const [store] = useState(() => new EditorStore(props.initialProject, { notify: props.notify }, props.initialTab));
  store.app = props;

  useEffect(() => store.app_changed(), [store, props.media, props.importing]);
  useEffect(() => install_key_dispatch(store), [store]);
  use_toast_placement();
  use_preset_note(store, mode);
  use_captions_step(store);
  use_speaker_framing(store);
  // Files dropped on the editor go on the timeline like every other way in.
  use_file_drops(
    true,
    () => {},
    (media) => (media.length ? add_media_to_timeline(store, media) : store.notify({ tone: "danger", text: UNREADABLE_DROP })),
  );
  useEffect(() => () => store.dispose(), [store]);
  useEffect(() => {
    document.documentElement.dataset.mode = mode;
    return () => {
      delete document.documentElement.dataset.mode;
    };
  }, [mode]);

  const frame = useMemo(
    () => (
      <div className={`editor editor--${mode}`} data-mode={mode}>
        <EditorTopBar mode={mode} />
        <div className="editor__left">
          <LeftPanelSlot mode={mode} />
        </div>
        <main className="editor__preview">
          <PreviewSlot mode={mode} />
        </main>
        <div className="editor__right">
          <RightSideSlot mode={mode} />
        </div>
        <section className="editor__timeline" aria-label="Timeline area">
          <NestBar />
          <Timeline mode={mode} />
        </section>
        <EditorMenus mode={mode} />
        <OverlaySlot mode={mode} />
      </div>
    ),
    [mode],
  );

  return <EditorContext.Provider value={store}>{frame}</EditorContext.Provider>;
}
