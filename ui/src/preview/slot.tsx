// The preview pane in the editor's frame: reads the editor's state, and hands
// the editor the media clock that drives its playhead while media plays.

import { useEffect, useMemo } from "react";
import { use_playhead_time } from "../editor/screen/playhead";
import { import_media } from "../editor/actions/behaviours";
import { use_editor, use_project, use_ui } from "../editor/screen/store";
import type { SlotProps } from "../editor/screen/slots";
import { duration } from "../project/document";
import type { Aspect } from "../project/types";
import type { ClockRef } from "./clip_video";
import { media_clock, media_starting } from "./clock";
import { PreviewPane } from "./PreviewPane";
import { SPEAKER_PANE_HOOKS } from "../speakers/panels/preview_hooks";
import { draft_export_request, use_render_cache } from "./render_cache";
import { ensure_proxy, type ProxyMedia } from "../media/proxies";
import type { ProjectDocument } from "../project/types";
import { update_clip } from "../project/model";

// Sources already handed to ensure_proxy this run: a failed proxy is not
// retried on every edit (the source itself keeps playing).
const asked = new Set<string>();

/** Asks for a light copy of every heavy video source of the project. */
export function request_proxies(project: ProjectDocument): void {
  for (const track of project.tracks)
    for (const clip of track.clips) {
      const source = clip.source as ProxyMedia | undefined;
      if (!source?.path || !source.hasVideo || asked.has(source.path)) continue;
      asked.add(source.path);
      void ensure_proxy(source);
    }
}

export function PreviewSlotPane({ mode }: SlotProps) {
  const store = use_editor();
  const project = use_project(store);
  const time = use_playhead_time(store.playhead);
  const playing = use_ui((ui) => ui.playing);
  const fullscreenSignal = use_ui((ui) => ui.fullscreenSignal);
  const trimPreview = use_ui((ui) => ui.trimPreview);
  const hover = use_ui((ui) => ui.hover);
  const nested = use_ui((ui) => ui.nestPath.length > 0);
  // A trial edit a panel points at shows on the picture until it ends or the document moves on.
  const shown = useMemo(() => (hover && !nested && hover.base === project ? hover.edit(project) : project), [hover, nested, project]);
  // The length scans every clip: worked out once per document, not on every frame of playback.
  const total = useMemo(() => duration(shown), [shown]);
  const clockRef = useMemo<ClockRef>(() => ({ current: undefined }), []);
  const ready = use_render_cache(project, project.aspect, playing, draft_export_request);

  useEffect(() => request_proxies(project), [project]);

  useEffect(() => {
    store.host.mediaClock = media_clock;
    store.host.mediaStarting = media_starting;
    return () => {
      if (store.host.mediaClock === media_clock) store.host.mediaClock = undefined;
      if (store.host.mediaStarting === media_starting) store.host.mediaStarting = undefined;
    };
  }, [store]);

  return (
    <div className="editor-preview">
      <PreviewPane
        project={shown}
        duration={total}
        aspect={shown.aspect}
        time={time}
        playing={playing}
        onTogglePlay={() => store.toggle_play()}
        clockRef={clockRef}
        onSeek={(t) => store.seek(t)}
        onAspect={(aspect: Aspect) => store.apply_project((doc) => (doc.aspect === aspect ? doc : { ...doc, aspect }))}
        onImport={store.app ? () => void import_media(store) : undefined}
        importing={store.app?.importing}
        bar={mode === "quick" ? "reduced" : "full"}
        fullscreenSignal={fullscreenSignal}
        readySpans={ready}
        twoUp={trimPreview}
        speakers={SPEAKER_PANE_HOOKS}
        onCropPath={(id, path) => store.apply((doc) => update_clip(doc, id, { cropPath: path }), `clip:${id}:cropPath`)}
      />
    </div>
  );
}
