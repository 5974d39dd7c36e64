// The Scopes side tab (studio mode): waveform, vectorscope and histogram of the
// source picture under the playhead, before any look. It asks the back end only
// while the timeline is paused, 250 ms after the last change, keeps one call
// pending at a time and ignores an answer that arrives after a newer change.
import { useEffect, useRef, useState } from "react";
import { invoke_command } from "../app/bridge";
import { video_at } from "../project/document";
import { source_time_at } from "../project/ramp_math";
import type { ProjectDocument } from "../project/types";
import { scope_image, type FrameScopes, type ScopeKind } from "./scopes";

export const SCOPES_DELAY_MS = 250;

export interface ScopesPanelProps {
  project: ProjectDocument;
  time: number; // the playhead, timeline seconds
  playing: boolean;
}

function error_text(e: unknown): string {
  return typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
}

function ScopeCanvas({ kind, scopes, label }: { kind: ScopeKind; scopes: FrameScopes | null; label: string }) {
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const canvas = ref.current;
    if (!canvas || !scopes) return;
    const image = scope_image(kind, scopes);
    canvas.width = image.width;
    canvas.height = image.height;
    const ctx = canvas.getContext("2d");
    if (!ctx) return;
    const data = ctx.createImageData(image.width, image.height);
    data.data.set(image.rgba);
    ctx.putImageData(data, 0, 0);
  }, [kind, scopes]);
  return <canvas ref={ref} className={`scopes__canvas scopes__canvas--${kind}`} role="img" aria-label={label} />;
}

const SECTIONS: { kind: ScopeKind; title: string; label: string }[] = [
  { kind: "waveform", title: "Waveform", label: "Brightness waveform" },
  { kind: "vectorscope", title: "Vectorscope", label: "Colour vectorscope" },
  { kind: "histogram", title: "Histogram", label: "Brightness histogram" },
];

export function ScopesPanel({ project, time, playing }: ScopesPanelProps) {
  const clip = video_at(project, time);
  const path = clip?.source?.hasVideo ? clip.source.path : undefined;
  const source_time = clip && path ? source_time_at(clip, time) : 0;
  const [scopes, setScopes] = useState<FrameScopes | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!path || playing) return;
    // The cleanup below runs on every change: it cancels the pending call and
    // marks an answer still on its way as stale.
    let current = true;
    const timer = setTimeout(() => {
      invoke_command<FrameScopes>("frame_scopes", { path, time: source_time }).then(
        (answer) => {
          if (!current) return;
          setScopes(answer);
          setError(null);
        },
        (e) => {
          if (current) setError(error_text(e));
        },
      );
    }, SCOPES_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [path, source_time, playing]);

  return (
    <section className="scopes" aria-label="Scopes">
      <h2 className="scopes__title">Scopes</h2>
      <p className="scopes__lede">The picture under the playhead, before looks. Pause to read it.</p>
      {!path ? (
        <p className="scopes__hint">Move the playhead over a video clip.</p>
      ) : (
        <>
          {SECTIONS.map((s) => (
            <div key={s.kind} className="scopes__section">
              <h3 className="scopes__label">{s.title}</h3>
              <ScopeCanvas kind={s.kind} scopes={scopes} label={s.label} />
            </div>
          ))}
          {error && (
            <p className="scopes__hint" role="status">
              {error}
            </p>
          )}
        </>
      )}
    </section>
  );
}
