// The page of the output window: the preview, full size and silent, fed by the
// main window's scene and clock. Black until the first scene arrives.

import { lazy, Suspense, useEffect, useState, type ComponentType } from "react";
import { emit_event_to, invoke_command, listen_event, type Unlisten } from "../bridge";
import { mute_page_media, type OutputClock, type OutputScene } from "../second_screen";

export interface OutputPreviewProps {
  scene: OutputScene;
  clock: OutputClock;
}

/** The preview's output form: the preview pane's own chunk, loaded on the output page only. */
export const OUTPUT_PREVIEW: { view?: ComponentType<OutputPreviewProps> } = {
  view: lazy(() => import("../../preview/output")),
};

export function OutputWindow() {
  const [scene, setScene] = useState<OutputScene | null>(null);
  const [clock, setClock] = useState<OutputClock>({ time: 0, playing: false });

  useEffect(() => {
    mute_page_media();
    let live = true;
    const stops: Unlisten[] = [];
    Promise.all([
      listen_event<OutputScene>("output-scene", (event) => live && setScene(event.payload)),
      listen_event<OutputClock>("output-clock", (event) => live && setClock(event.payload)),
    ])
      .then((list) => {
        stops.push(...list);
        if (!live) return;
        // the main window answers with the current scene and clock
        emit_event_to("main", "output-ready").catch(() => {});
      })
      .catch(() => {});
    const on_key = (event: KeyboardEvent) => {
      if (event.key === "Escape") invoke_command("close_output").catch(() => {});
    };
    window.addEventListener("keydown", on_key);
    return () => {
      live = false;
      window.removeEventListener("keydown", on_key);
      for (const stop of stops) stop().catch(() => {});
    };
  }, []);

  const Preview = OUTPUT_PREVIEW.view;
  return (
    <div
      className="output-page"
      data-scene={scene ? "ready" : "none"}
      data-time={clock.time}
      data-playing={clock.playing ? "true" : "false"}
    >
      {scene && Preview ? (
        <Suspense fallback={null}>
          <Preview scene={scene} clock={clock} />
        </Suspense>
      ) : null}
    </div>
  );
}
