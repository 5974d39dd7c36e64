// The project settings card: name, shape, frame rate, export size and background.

import { useState } from "react";
import { Segmented, Toggle } from "../../app/kit/controls";
import { ASPECTS } from "../../project/document";
import type { Aspect, ProjectDocument } from "../../project/types";
import { PanelGroup } from "./blocks";

export const BACKGROUNDS = ["#000000", "#F5F4F0", "#16161C", "#1E3A8A", "#FF9466", "#2FD4A3"] as const;
const RATES = ["24", "30", "60"] as const;
const SIZES = [
  { label: "720p", quality: "draft" },
  { label: "1080p", quality: "standard" },
  { label: "4K", quality: "ultra" },
] as const;

type Apply = (doc: ProjectDocument, message: string) => void;

export function shown_size(quality: unknown): string {
  return SIZES.find((s) => s.quality === quality)?.label ?? "1080p";
}

/** Black is the frame's own colour, so it is stored as no background at all. */
export function with_background(doc: ProjectDocument, colour: string, from_picker: boolean): ProjectDocument {
  const next: ProjectDocument = { ...doc, updatedAt: Date.now() };
  if (!from_picker && colour.toUpperCase() === "#000000") delete next.background;
  else next.background = colour;
  return next;
}

export function ProjectSettings({ doc, apply }: { doc: ProjectDocument; apply: Apply }) {
  const [name, setName] = useState<string | null>(null);
  const change = (patch: Partial<ProjectDocument>, message: string) => apply({ ...doc, ...patch, updatedAt: Date.now() }, message);
  const aspect = ASPECTS[doc.aspect] ?? ASPECTS["9:16"];
  const background = typeof doc.background === "string" ? doc.background : "#000000";
  const [picked, setPicked] = useState<string | null>(null);
  return (
    <div className="project-settings">
      <PanelGroup icon="folder" title="Project">
        <input
          className="text-field"
          aria-label="Project name"
          value={name ?? doc.name ?? ""}
          onFocus={() => setName(doc.name ?? "")}
          onChange={(e) => setName(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") e.currentTarget.blur();
            if (e.key === "Escape") {
              setName(null);
              // leaving with the old name applies nothing
              (e.currentTarget as HTMLInputElement).dataset.discard = "1";
              e.currentTarget.blur();
            }
          }}
          onBlur={(e) => {
            const discard = e.currentTarget.dataset.discard === "1";
            delete e.currentTarget.dataset.discard;
            const trimmed = (name ?? "").trim();
            setName(null);
            if (!discard && trimmed && trimmed !== doc.name) change({ name: trimmed }, `Renamed to ${trimmed}.`);
          }}
        />
      </PanelGroup>
      <PanelGroup icon="vertical" title="Shape">
        <label className="field-label">Reel shape</label>
        <Segmented<Aspect>
          label="Reel shape"
          options={Object.keys(ASPECTS) as Aspect[]}
          value={doc.aspect}
          onChange={(a) => change({ aspect: a }, `Shape set to ${a} ${ASPECTS[a].name}.`)}
        />
        <p className="help">
          {aspect.width} × {aspect.height} · {aspect.name}
        </p>
        <div className="field-row">
          <span>Keep text out of app buttons</span>
          <Toggle
            label="Keep text out of app buttons"
            checked={doc.safeLock === true}
            onChange={(on) =>
              change({ safeLock: on }, on ? "Text now stays clear of the app's buttons and captions." : "Text can go anywhere now.")
            }
          />
        </div>
      </PanelGroup>
      <PanelGroup icon="timeline" title="Frame rate and size">
        <label className="field-label">Frame rate (fps)</label>
        <Segmented
          label="Frame rate"
          options={RATES}
          value={String(doc.fps ?? 30) as (typeof RATES)[number]}
          onChange={(r) => change({ fps: Number(r) }, `Frame rate set to ${r} fps.`)}
        />
        <label className="field-label">Resolution</label>
        <Segmented
          label="Resolution"
          options={SIZES.map((s) => s.label)}
          value={shown_size(doc.quality)}
          onChange={(label) => {
            const size = SIZES.find((s) => s.label === label)!;
            change({ quality: size.quality }, `Export size set to ${label}.`);
          }}
        />
        <p className="help">Export starts with these. You can change them there too.</p>
      </PanelGroup>
      <PanelGroup icon="filters" title="Background">
        <div className="swatches" role="group" aria-label="Background colour">
          {BACKGROUNDS.map((c) => {
            const active = c.toLowerCase() === background.toLowerCase();
            return (
              <button
                key={c}
                type="button"
                className={active ? "swatch is-active" : "swatch"}
                style={{ background: c }}
                aria-label={`Background ${c}`}
                aria-pressed={active}
                onClick={() => apply(with_background(doc, c, false), "Background colour changed.")}
              />
            );
          })}
          <input
            type="color"
            aria-label="Pick a background colour"
            data-tip="Pick any colour"
            value={picked ?? background}
            onChange={(e) => setPicked(e.currentTarget.value)}
            onBlur={() => {
              if (picked && picked.toLowerCase() !== background.toLowerCase()) {
                apply(with_background(doc, picked, true), "Background colour changed.");
              }
              setPicked(null);
            }}
          />
        </div>
        <p className="help">Shows where no clip covers the frame.</p>
      </PanelGroup>
    </div>
  );
}
