// The inspector's card for a selected motion-graphic clip: its words, its
// colours (with the brand's, when the project has a brand), its length and,
// for graphics that can move, its size and place.

import { NumberField } from "../app/kit/controls";
import { use_settings } from "../app/stores/settings";
import { graphic_colors, graphic_def, graphic_fields, project_brand, clip_graphic, type GraphicDef } from "../graphics/catalogue";
import type { FeatureCardProps } from "../editor/panels/Inspector";
import { section_store } from "../editor/panels/Inspector";
import { MoreSettings, PanelGroup } from "../editor/panels/blocks";
import type { TimelineClip } from "../project/types";
import {
  brand_colours_patch,
  colour_patch,
  colour_swatches,
  COLOUR_KEYS,
  field_patch,
  length_patch,
  LONGEST_GRAPHIC,
  place_patch,
  PLACE_RANGES,
  same_colour,
} from "./graphic_settings";

export const NEWER_VERSION = "This graphic needs a newer version of Kavra.";
export const NO_WORDS = "No words to change. Drag it on the timeline to move it.";

type Patch = FeatureCardProps["patch"];

function Words({ clip, def, patch }: { clip: TimelineClip; def: GraphicDef; patch: Patch }) {
  const values = graphic_fields(def, clip_graphic(clip));
  return (
    <PanelGroup icon="text" title={def.name}>
      {def.fields.length === 0 ? <p className="help">{NO_WORDS}</p> : null}
      {def.fields.map((f) => (
        <label key={f.key} className="field-label">
          {f.label}
          <input className="text-field" value={values[f.key] ?? ""} placeholder={f.value} onChange={(e) => patch(field_patch(clip, def, f.key, e.currentTarget.value), "graphic")} />
        </label>
      ))}
    </PanelGroup>
  );
}

function Colours({ clip, brand, patch }: { clip: TimelineClip; brand: ReturnType<typeof project_brand>; patch: Patch }) {
  const current = graphic_colors(clip_graphic(clip));
  return (
    <PanelGroup icon="filters" title="Colours">
      {COLOUR_KEYS.map(({ key, label }) => (
        <div key={key} className="field-label">
          {label}
          <div className="swatches" role="group" aria-label={label}>
            {colour_swatches(key).map((c) => (
              <button
                key={c}
                type="button"
                className={same_colour(c, current[key]) ? "swatch is-active" : "swatch"}
                aria-pressed={same_colour(c, current[key])}
                style={{ background: c }}
                aria-label={`${label} ${c}`}
                onClick={() => patch(colour_patch(clip, key, c), "graphic")}
              />
            ))}
            <input type="color" aria-label={`Any ${label.toLowerCase()} colour`} value={current[key].toLowerCase()} onChange={(e) => patch(colour_patch(clip, key, e.currentTarget.value), "graphic")} />
          </div>
        </div>
      ))}
      {brand ? (
        <button type="button" className="chip" onClick={() => patch(brand_colours_patch(clip, brand), "graphic")}>
          Use brand colours
        </button>
      ) : null}
    </PanelGroup>
  );
}

function Timing({ clip, def, patch }: { clip: TimelineClip; def: GraphicDef; patch: Patch }) {
  const place = clip_graphic(clip)?.place ?? {};
  const percent = (v: number | undefined, fallback: number) => Math.round((v ?? fallback) * 100);
  return (
    <>
      <PanelGroup icon="speed" title="Timing">
        <NumberField
          label="Length"
          unit=" s"
          min={def.minDuration}
          max={LONGEST_GRAPHIC}
          step={0.1}
          defaultValue={def.duration}
          slider
          value={clip.end - clip.start}
          onChange={(v) => patch(length_patch(clip, def, v), "end")}
        />
      </PanelGroup>
      {def.movable ? (
        <PanelGroup icon="target" title="Place">
          <NumberField label="Size" unit="%" {...PLACE_RANGES.size} defaultValue={PLACE_RANGES.size.value} slider value={percent(place.scale, 1)} onChange={(v) => patch(place_patch(clip, "scale", v), "graphic")} />
          <NumberField label="Position X" unit="%" {...PLACE_RANGES.x} defaultValue={PLACE_RANGES.x.value} slider value={percent(place.x, 0)} onChange={(v) => patch(place_patch(clip, "x", v), "graphic")} />
          <NumberField label="Position Y" unit="%" {...PLACE_RANGES.y} defaultValue={PLACE_RANGES.y.value} slider value={percent(place.y, 0)} onChange={(v) => patch(place_patch(clip, "y", v), "graphic")} />
        </PanelGroup>
      ) : null}
    </>
  );
}

export function GraphicSettingsCard({ doc, clip, patch }: FeatureCardProps) {
  const mode = use_settings().mode;
  const def = graphic_def(clip_graphic(clip)?.id);
  if (!def) return <p className="help">{NEWER_VERSION}</p>;
  return (
    <>
      <Words clip={clip} def={def} patch={patch} />
      <Colours clip={clip} brand={project_brand(doc)} patch={patch} />
      <MoreSettings key={`${clip.id}-graphic`} mode={mode} store={section_store("graphic", mode)}>
        <Timing clip={clip} def={def} patch={patch} />
      </MoreSettings>
    </>
  );
}
