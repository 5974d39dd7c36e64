// The podcast studio's "Look" tab: one look for every camera, cameras matched
// to camera 1, cinema bars, and the four basic numbers shared by every camera.

import { useState } from "react";
import { Button } from "../../app/kit/controls";
import { MoreSettings } from "../../editor/panels/blocks";
import { use_editor, use_project, type EditorStore } from "../../editor/screen/store";
import type { ProjectDocument } from "../../project/types";
import { match_camera_colours, with_shared_change } from "../../rozovav/colour";
export { with_shared_change };
import { rozovav_multicam } from "../../rozovav/multicam";
import { apply_episode, NeedsCameras, PanelJob, run_panel_job, StudioPanel, use_any_studio_job } from "../../rozovav/panels/common";
import { CURVE_CHOICES, curve_look, curve_preset } from "../model";
import type { Look } from "../preview";
import "./colour.css";

export const CINEMA_BARS = [
  { value: undefined, title: "Off", hint: "Full frame" },
  { value: "1.85", title: "1.85 : 1", hint: "Subtle" },
  { value: "2.39", title: "2.39 : 1", hint: "Cinema" },
] as const;

const SHARED_SLIDERS = [
  { field: "brightness", label: "Brightness" },
  { field: "contrast", label: "Contrast" },
  { field: "saturation", label: "Colour" },
  { field: "temperature", label: "Warmth" },
] as const;


/** The episode with its cinema bars set, or taken away. */
export function with_letterbox(project: ProjectDocument, letterbox: string | undefined): ProjectDocument {
  const look = { ...((project.look as Look | undefined) ?? {}) };
  if (letterbox) look.letterbox = letterbox;
  else delete look.letterbox;
  return { ...project, look, updatedAt: Date.now() };
}

export function PodcastLookTab() {
  const store = use_editor();
  const project = use_project(store);
  if (!rozovav_multicam(project)) return <NeedsCameras store={store} title="Look" icon="filters" />;
  return <LookTab store={store} project={project} />;
}

function LookTab({ store, project }: { store: EditorStore; project: ProjectDocument }) {
  const group = rozovav_multicam(project)!;
  const shared = group.sharedColor;
  const busy = use_any_studio_job();
  const letterbox = (project.look as Look | undefined)?.letterbox;
  const [live, setLive] = useState<{ field: string; value: number } | null>(null);
  const match = () =>
    run_panel_job(store, "look", "Matching colours…", async () => {
      const next = await match_camera_colours(store.project());
      apply_episode(store, next, "Cameras now match camera 1.");
    });
  return (
    <StudioPanel icon="filters" title="Look" lede="One look for every camera.">
      <div className="choice-row" role="radiogroup" aria-label="Look for every camera">
        {CURVE_CHOICES.map(({ id, label }) => {
          const on = id ? shared?.preset === curve_preset(id) : !shared?.curve;
          return (
            <button
              key={label}
              type="button"
              role="radio"
              aria-checked={on}
              className={on ? "choice is-checked" : "choice"}
              onClick={() => {
                const change = id ? { preset: curve_look(id).preset, curve: curve_look(id).curve } : {};
                apply_episode(store, (p) => with_shared_change(p, change, id ? [] : ["preset", "curve"]), `${label} look on every camera.`);
              }}
            >
              {label}
            </button>
          );
        })}
      </div>
      <div className="studio-buttons">
        <Button icon="compare" disabled={busy || group.angles.length < 2} onClick={() => void match()}>
          Match colours
        </Button>
      </div>
      <PanelJob panel="look" />
      <h3 className="studio-section__title">Cinema bars</h3>
      <div className="choice-row" role="radiogroup" aria-label="Cinema bars">
        {CINEMA_BARS.map((bar) => (
          <button
            key={bar.title}
            type="button"
            role="radio"
            aria-checked={letterbox === bar.value}
            className={letterbox === bar.value ? "choice is-checked" : "choice"}
            onClick={() => apply_episode(store, (p) => with_letterbox(p, bar.value), bar.value ? `Cinema bars ${bar.value}:1.` : "Cinema bars off.")}
          >
            <span>{bar.title}</span>
            <span className="choice__hint">{bar.hint}</span>
          </button>
        ))}
      </div>
      <MoreSettings>
        {SHARED_SLIDERS.map(({ field, label }) => {
          const value = live?.field === field ? live.value : Math.round(((shared?.[field] as number | undefined) ?? 0) * 100);
          const commit = () => {
            if (live?.field !== field) return;
            setLive(null);
            apply_episode(store, (p) => with_shared_change(p, { [field]: live.value / 100 }), `${label} changed on every camera.`);
          };
          return (
            <label key={field} className="smart-level">
              <span className="smart-level__label">
                {label} <output>{value}</output>
              </span>
              <input type="range" min={-100} max={100} value={value} onChange={(e) => setLive({ field, value: Number(e.currentTarget.value) })} onPointerUp={commit} onKeyUp={commit} />
            </label>
          );
        })}
      </MoreSettings>
    </StudioPanel>
  );
}
