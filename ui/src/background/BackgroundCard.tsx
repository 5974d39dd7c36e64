// The inspector's "Background" card: blur, remove or swap what is behind the
// person in a clip, or give it the studio look. It previews three seconds,
// renders the clip's used range and points the clip at the render; the source
// file is never changed. Busy state, preview, error and job id live in the
// session store, so closing and reopening the inspector finds a running render.

import { useEffect, useState } from "react";
import { asset_url, shell_op } from "../app/bridge";
import { Button, ProgressBar } from "../app/kit/controls";
import { run_once, set_keyed_value, use_keyed_value } from "../app/stores/session";
import { MoreSettings, PanelGroup } from "../editor/panels/blocks";
import type { FeatureCardProps } from "../editor/panels/Inspector";
import type { TimelineClip } from "../project/types";
import {
  background_override,
  background_override_of,
  CANCELLED,
  clear_background_override,
  fetch_background_model,
  list_background_models,
  run_background_render,
  stop_background_render,
  type BackgroundDone,
  type BackgroundMode,
  type BackgroundModel,
} from "./client";
import { BACKGROUND_MODES, file_name, preview_window, render_options, SWATCHES, swatch_matches, used_range, type Fill } from "./choices";
import "../styles/background.css";

interface Busy {
  label: string;
  percent: number;
}

const PICTURE_FILTERS = [{ name: "Pictures", extensions: ["jpg", "jpeg", "png", "webp", "bmp"] }];

const swatch_paint = (fill: Fill) =>
  "color" in fill ? fill.color : "gradient" in fill ? `linear-gradient(${fill.gradient[0]}, ${fill.gradient[1]})` : undefined;

const message_of = (error: unknown) => (error instanceof Error ? error.message : String(error));

function keys(clip: TimelineClip) {
  const base = `background:${clip.id}`;
  return { busy: `${base}:busy`, preview: `${base}:preview`, error: `${base}:error`, job: `${base}:job`, run: base };
}

/** Fetches the models that are missing, then renders a range; the result or nothing (after an error note). */
async function render_range(
  clip: TimelineClip,
  range: { start: number; end: number },
  label: string,
  mode: BackgroundMode,
  fill: Fill,
  strength: number,
  models: BackgroundModel[],
  set_models: (m: BackgroundModel[]) => void,
): Promise<BackgroundDone | null> {
  const k = keys(clip);
  const busy = (b: Busy | null) => set_keyed_value<Busy | null>(k.busy, null, b);
  set_keyed_value<string | null>(k.error, null, null);
  try {
    const missing = models.filter((m) => !m.installed);
    for (const m of missing) {
      busy({ label: `Getting the ${m.name.toLowerCase()}…`, percent: 0 });
      await fetch_background_model(m.id, (percent) => busy({ label: `Getting the ${m.name.toLowerCase()}…`, percent }));
    }
    if (missing.length > 0) set_models(await list_background_models().catch(() => models));
    busy({ label, percent: 0 });
    return await run_background_render(
      clip.source?.path ?? "",
      range.start,
      range.end,
      mode,
      render_options(mode, strength, fill),
      (percent, stage) => busy({ label: stage === "Done" ? label : stage, percent }),
      (jobId) => set_keyed_value<string | null>(k.job, null, jobId),
    );
  } catch (error) {
    const text = message_of(error);
    if (text !== CANCELLED) set_keyed_value<string | null>(k.error, null, text);
    return null;
  } finally {
    set_keyed_value<string | null>(k.job, null, null);
    busy(null);
  }
}

export function BackgroundCard({ clip, playhead: playhead_now, patch }: FeatureCardProps) {
  const k = keys(clip);
  const [mode, setMode] = useState<BackgroundMode>("blur");
  const [strength, setStrength] = useState(0.6);
  const [fill, setFill] = useState<Fill>({ color: "#111116" });
  const [models, setModels] = useState<BackgroundModel[]>([]);
  const [busy] = use_keyed_value<Busy | null>(k.busy, null);
  const [preview, setPreview] = use_keyed_value<string | null>(k.preview, null);
  const [error] = use_keyed_value<string | null>(k.error, null);
  const [job] = use_keyed_value<string | null>(k.job, null);
  const override = background_override_of(clip);

  useEffect(() => {
    let live = true;
    list_background_models().then(
      (m) => live && setModels(m),
      () => live && setModels([]),
    );
    return () => {
      live = false;
    };
  }, []);

  const choose = (next: BackgroundMode) => {
    setMode(next);
    setPreview(null);
  };

  const quick_preview = async () => {
    const time = playhead_now();
    const playhead = time >= clip.start && time <= clip.end ? time : undefined;
    const done = await render_range(clip, preview_window(clip, playhead), "Making a quick preview…", mode, fill, strength, models, setModels);
    if (done) setPreview(done.path);
  };

  const apply = () =>
    run_once(k.run, async () => {
      const done = await render_range(clip, used_range(clip), "Separating you from the background…", mode, fill, strength, models, setModels);
      if (!done) return;
      set_keyed_value<string | null>(k.preview, null, null);
      patch(background_override(done), "videoOverride");
    });

  const pick_photo = async () => {
    const picked = await shell_op<string | string[] | null>("dialog|open", { title: "Use a photo", multiple: false, directory: false, filters: PICTURE_FILTERS }).catch(
      () => null,
    );
    const path = Array.isArray(picked) ? picked[0] : picked;
    if (path) setFill({ imagePath: path });
  };

  const current = BACKGROUND_MODES.find((m) => m.id === override?.mode);
  const soft = mode === "blur" || mode === "studio";
  return (
    <PanelGroup icon="layers" title="Background">
      <div className="bgc">
        <p className="help">Blur, remove or swap what's behind you. Your original video stays untouched.</p>
        <div className="bgc__modes" role="radiogroup" aria-label="What to do with the background">
          {BACKGROUND_MODES.map((m) => (
            <button
              key={m.id}
              type="button"
              role="radio"
              aria-checked={mode === m.id}
              className={mode === m.id ? "bgc__mode is-checked" : "bgc__mode"}
              disabled={!!busy}
              onClick={() => choose(m.id)}
            >
              <span className={`bgc__art bgc__art--${m.id}`} aria-hidden="true">
                <span className="bgc__person" />
              </span>
              <span className="bgc__title">{m.title}</span>
              <span className="bgc__hint">{m.hint}</span>
            </button>
          ))}
        </div>

        {mode === "replace" && (
          <div className="bgc__fill">
            <div className="bgc__swatches" role="radiogroup" aria-label="New background">
              {SWATCHES.map((s) => (
                <button
                  key={s.name}
                  type="button"
                  role="radio"
                  aria-checked={swatch_matches(s.fill, fill)}
                  aria-label={s.name}
                  data-tip={s.name}
                  className={swatch_matches(s.fill, fill) ? "bgc__swatch is-checked" : "bgc__swatch"}
                  style={{ background: swatch_paint(s.fill) }}
                  disabled={!!busy}
                  onClick={() => setFill(s.fill)}
                />
              ))}
              <input
                type="color"
                className="bgc__picker"
                aria-label="Pick any colour"
                value={"color" in fill ? fill.color.toLowerCase() : "#111116"}
                disabled={!!busy}
                onChange={(e) => setFill({ color: e.currentTarget.value.toUpperCase() })}
              />
            </div>
            <Button variant="secondary" disabled={!!busy} onClick={() => void pick_photo()}>
              {"imagePath" in fill ? "Change photo" : "Use a photo"}
            </Button>
            {"imagePath" in fill && <span className="bgc__file">{file_name(fill.imagePath)}</span>}
          </div>
        )}

        {soft && (
          <MoreSettings>
            <label className="bgc__slider">
              <span>{mode === "blur" ? "How much blur" : "How soft"}</span>
              <input
                type="range"
                min={0}
                max={1}
                step={0.05}
                value={strength}
                aria-label={mode === "blur" ? "How much blur" : "How soft"}
                disabled={!!busy}
                onChange={(e) => setStrength(Number(e.currentTarget.value))}
              />
              <span className="bgc__ends" aria-hidden="true">
                <span>A little</span>
                <span>A lot</span>
              </span>
            </label>
          </MoreSettings>
        )}

        {busy ? (
          <div className="bgc__busy">
            <ProgressBar value={busy.percent} label={busy.label} />
            {job && (
              <Button variant="ghost" onClick={() => void stop_background_render(job).catch(() => {})}>
                Stop
              </Button>
            )}
          </div>
        ) : (
          <div className="bgc__actions">
            <Button variant="secondary" onClick={() => void quick_preview()} disabled={!clip.source?.path}>
              Preview a few seconds
            </Button>
            <Button variant="primary" onClick={() => void apply()} disabled={!clip.source?.path}>
              {override ? "Apply again" : "Apply to clip"}
            </Button>
          </div>
        )}
        {error && (
          <p className="help is-error" role="alert">
            {error}
          </p>
        )}

        {preview && (
          <figure className="bgc__preview">
            <video src={asset_url(preview)} loop muted autoPlay playsInline aria-label="Quick preview" />
            <figcaption>Quick preview</figcaption>
          </figure>
        )}

        {override && (
          <div className="bgc__current">
            <span>Background: {current?.current ?? "Changed"}</span>
            <Button variant="ghost" disabled={!!busy} onClick={() => patch(clear_background_override(), "videoOverride")}>
              Turn off
            </Button>
          </div>
        )}
      </div>
    </PanelGroup>
  );
}
