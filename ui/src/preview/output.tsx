// The preview pane in its output form, for the output window's page: draws the
// main window's scene at the main window's clock, full screen and silent.

import { useMemo } from "react";
import type { OutputPreviewProps } from "../app/screens/OutputWindow";
import type { Aspect, ProjectDocument } from "../project/types";
import type { ClockRef } from "./clip_video";
import { PreviewPane } from "./PreviewPane";

const ignore = () => undefined;

export default function OutputPreviewPane({ scene, clock }: OutputPreviewProps) {
  const clockRef = useMemo<ClockRef>(() => ({ current: undefined }), []);
  const project = scene.project as ProjectDocument | null;
  if (!project || typeof project !== "object" || !Array.isArray(project.tracks)) return null;
  return (
    <PreviewPane
      project={project}
      duration={scene.duration}
      aspect={scene.aspect as Aspect}
      time={clock.time}
      playing={clock.playing}
      onTogglePlay={ignore}
      clockRef={clockRef}
      onSeek={ignore}
      onAspect={ignore}
      output
    />
  );
}
