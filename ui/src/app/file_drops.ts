// Files dragged onto the window from the desktop: the shell reports the drag
// as "drag-drop" events with full paths; a drop is probed into media.

import { useEffect, useRef } from "react";
import { invoke_command, listen_event } from "./bridge";
import type { MediaInfo } from "./media";

export const UNREADABLE_DROP = "Couldn't read that file. Try a video.";

interface DragPayload {
  type: "enter" | "over" | "leave" | "drop";
  paths?: string[];
}

/** Probes dropped paths; only media with a picture or sound go on. */
export async function probe_dropped(paths: readonly string[]): Promise<MediaInfo[]> {
  const answers = await Promise.allSettled(paths.map((path) => invoke_command<MediaInfo>("probe_media", { path })));
  return answers.flatMap((a) => (a.status === "fulfilled" && (a.value.hasVideo || a.value.hasAudio) ? [a.value] : []));
}

/**
 * While `active`, follows drags over the window: `onHover` says whether files
 * are over it, `onDrop` gets the readable media of a drop (possibly none).
 */
export function use_file_drops(active: boolean, onHover: (over: boolean) => void, onDrop: (media: MediaInfo[]) => void): void {
  const handlers = useRef({ onHover, onDrop });
  handlers.current = { onHover, onDrop };
  useEffect(() => {
    if (!active) return;
    let unlisten: (() => Promise<void>) | undefined;
    let live = true;
    listen_event<DragPayload>("drag-drop", (event) => {
      const { type, paths = [] } = event.payload;
      handlers.current.onHover(type === "enter" || type === "over");
      if (type === "drop") void probe_dropped(paths).then((media) => live && handlers.current.onDrop(media));
    }).then(
      (stop) => (live ? (unlisten = stop) : void stop()),
      () => {},
    );
    return () => {
      live = false;
      handlers.current.onHover(false);
      void unlisten?.();
    };
  }, [active]);
}
