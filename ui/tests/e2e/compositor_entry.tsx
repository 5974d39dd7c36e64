// The preview's picture stack and overlays mounted alone, as a page script for
// the browser tests, with a plain <video> standing in for the playback layer.
import { useEffect, useRef, type CSSProperties } from "react";
import { createRoot, type Root } from "react-dom/client";
import { flushSync } from "react-dom";
import { asset_url } from "../../src/app/bridge";
import { draw_graphic } from "../../src/graphics/catalogue";
import { transition_at } from "../../src/graphics/transitions";
import { source_time_at } from "../../src/project/ramp_math";
import type { ProjectDocument, TimelineClip } from "../../src/project/types";
import { PreviewOverlays } from "../../src/preview/compositor/overlays";
import { CaptionOverlay } from "../../src/captions/CaptionRenderer";
import { PictureStack, UpperPictures, adjustment_clips_above, type PictureContext, type VideoLayer } from "../../src/preview/compositor/picture";

function PlainVideo({ src, time, style, className }: { src: string; time: number; style?: CSSProperties; className?: string }) {
  const ref = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const v = ref.current;
    if (!v) return;
    const seek = () => {
      v.currentTime = time;
    };
    if (v.readyState >= 1) seek();
    else v.addEventListener("loadedmetadata", seek, { once: true });
  }, [time]);
  return <video ref={ref} src={src} muted playsInline preload="auto" style={style} className={className} />;
}

const video_layer: VideoLayer = (clip: TimelineClip, time: number, { style, className }) =>
  clip.source ? <PlainVideo src={asset_url(clip.source.path)} time={source_time_at(clip, time)} style={style} className={className} /> : null;

function Frame({ project, time, width, height }: { project: ProjectDocument; time: number; width: number; height: number }) {
  const fps = project.fps ?? 30;
  const ctx: PictureContext = { project, time, playing: false, clock: null, frame_aspect: width / height, video_layer };
  const main_index = project.tracks.findIndex((t) => t.kind === "video");
  const main = project.tracks[main_index]?.clips.find((c) => !c.variant && c.start <= time && time < c.end);
  const duration = Math.max(0, ...project.tracks.flatMap((t) => t.clips.map((c) => c.end)));
  return (
    <div className="test-frame" style={{ position: "relative", width, height, overflow: "hidden", background: "#000", containerType: "size" }}>
      <PictureStack ctx={ctx} main={main} transition={transition_at(project, time, fps)} frame_width={width} adjustments={adjustment_clips_above(project, main_index, time)} />
      <UpperPictures ctx={ctx} />
      <PreviewOverlays project={project} time={time} fps={fps} duration={duration} />
      {/* The size full screen gives captions: the export's share of the frame height. */}
      <CaptionOverlay project={project} time={time} size={(22 * height) / 550} />
    </div>
  );
}

let root: Root | null = null;

export function mount(host: HTMLElement, project: ProjectDocument, time: number, width: number, height: number): void {
  root ??= createRoot(host);
  flushSync(() => root!.render(<Frame project={project} time={time} width={width} height={height} />));
}

/** Resolves once every video has a frame at its asked time. */
export async function settled(): Promise<void> {
  const videos = [...document.querySelectorAll("video")];
  await Promise.all(
    videos.map(
      (v) =>
        new Promise<void>((resolve) => {
          const done = () => (v.readyState >= 2 && !v.seeking ? resolve() : setTimeout(done, 20));
          done();
        }),
    ),
  );
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
}

/** Draws one frame of a graphic on a fresh canvas and answers the RGBA of the sampled points. */
export function paint(id: string, w: number, h: number, aspect: string, t: number, dur: number, points: [number, number][]): number[][] {
  const canvas = document.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext("2d")!;
  draw_graphic(ctx, w, h, aspect, { id }, t, dur);
  return points.map(([x, y]) => [...ctx.getImageData(Math.round(x * w), Math.round(y * h), 1, 1).data]);
}

export { invoke_command } from "../../src/app/bridge";
export { build_export_request } from "../../src/export/request";
export { run_job } from "../../src/app/jobs";
