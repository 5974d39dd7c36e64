// The clip's "Colour" panel: quick looks with "Auto fix", six sliders for
// fine-tuning, and the user's own .cube colour file at a chosen strength.

import { useState } from "react";
import { error_text } from "../../app/errors";
import { Button } from "../../app/kit/controls";
import { LevelSlider, MoreSettings, PanelGroup, SmartCard } from "../../editor/panels/blocks";
import type { FeatureCardProps } from "../../editor/panels/Inspector";
import { use_editor } from "../../editor/screen/store";
import type { TimelineClip } from "../../project/types";
import { auto_fix_color, pick_lut_file } from "../client";
import { apply_lut, apply_quick_look, colour_of, DEFAULT_COLOUR, QUICK_LOOKS, without_lut, type ClipColor, type ColourNumber } from "../model";
import { apply_colour, preview_colour } from "./apply";
import { LookTile, use_clip_thumbnail } from "./LookTile";
import "./colour.css";

export const SLIDERS: readonly { field: ColourNumber; label: string; low: string; high: string }[] = [
  { field: "brightness", label: "Brightness", low: "Darker", high: "Brighter" },
  { field: "contrast", label: "Contrast", low: "Flatter", high: "Punchier" },
  { field: "saturation", label: "Colour", low: "Less", high: "More" },
  { field: "vibrance", label: "Vibrance", low: "Softer", high: "Richer" },
  { field: "temperature", label: "Warmth", low: "Cooler", high: "Warmer" },
  { field: "tint", label: "Tint", low: "Greener", high: "Pinker" },
];

/** "Original" in this panel: the default colour, keeping the clip's LUT. */
export function original_colour(colour: ClipColor | undefined): ClipColor {
  const out: ClipColor = { ...DEFAULT_COLOUR };
  if (colour?.lut !== undefined) out.lut = colour.lut;
  if (colour?.lutLook !== undefined) out.lutLook = colour.lutLook;
  if (colour?.lutStrength !== undefined) out.lutStrength = colour.lutStrength;
  return out;
}

/** A slider dragged to a position of 0 to 1: the value −1 to 1 and no preset. */
export function slider_edit(colour: ClipColor | undefined, field: ColourNumber, position: number): ClipColor {
  const out: ClipColor = { ...DEFAULT_COLOUR, ...colour, [field]: Math.round((2 * position - 1) * 100) / 100 };
  delete out.preset;
  return out;
}

export function can_colour(clip: TimelineClip): boolean {
  return clip.adjustment === true || clip.still !== undefined || clip.source?.hasVideo === true;
}

export function ColourCard({ clip }: FeatureCardProps) {
  if (!can_colour(clip)) {
    return (
      <PanelGroup icon="filters" title="Colour">
        <SmartCard icon="filters" title="Colour" lede="Give your clip a look, or fix its colours.">
          <p className="help">Pick a video clip on the timeline to change its colours.</p>
        </SmartCard>
      </PanelGroup>
    );
  }
  return <ColourPanel key={clip.id} clip={clip} />;
}

function ColourPanel({ clip }: { clip: TimelineClip }) {
  const store = use_editor();
  const stored = colour_of(clip.color);
  const [live, setLive] = useState<{ colour: ClipColor; label: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const colour = live?.colour ?? stored ?? DEFAULT_COLOUR;
  const picture = use_clip_thumbnail(clip, (clip.inPoint ?? 0) + ((clip.end - clip.start) * (clip.speed ?? 1)) / 2);
  const apply = (next: ClipColor | undefined, message: string) => apply_colour(store, clip.id, next, message);

  const drag = (next: ClipColor, label: string) => {
    setLive({ colour: next, label });
    preview_colour(store, clip.id, next);
  };
  const release = () => {
    if (!live) return; // a release without a drag changes nothing
    setLive(null);
    preview_colour(store, clip.id, null);
    apply(live.colour, live.label);
  };
  const busy_run = async (work: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await work();
    } catch (e) {
      setError(error_text(e));
    } finally {
      setBusy(false);
    }
  };
  const auto_fix = () => busy_run(async () => apply(await auto_fix_color(clip), "Colours fixed automatically."));
  const import_lut = () =>
    busy_run(async () => {
      const info = await pick_lut_file();
      if (info) apply(apply_lut(store_colour(), info), `Colour file added: ${info.title}.`);
    });
  // Reads the clip as it is after an await, not as it was when the click started.
  const store_colour = () => colour_of(store.visible().tracks.flatMap((t) => t.clips).find((c) => c.id === clip.id)?.color);

  const current = colour.preset ?? "";
  return (
    <PanelGroup icon="filters" title="Colour">
      <SmartCard
        icon="filters"
        title="Looks"
        lede="Tap a look to try it. Fine-tune it in More settings."
        aside={
          <Button icon="effects" disabled={busy || !clip.source} onClick={() => void auto_fix()}>
            Auto fix
          </Button>
        }
      >
        <div className="look-grid" role="radiogroup" aria-label="Looks">
          <LookTile picture={picture} colour={original_colour(colour)} label="Original" checked={current === ""} onPick={() => apply(original_colour(colour), "Back to the original colours.")} />
          {QUICK_LOOKS.map((look) => {
            const next = apply_quick_look(colour, look.id);
            return <LookTile key={look.id} picture={picture} colour={next} label={look.label} checked={current === look.id} onPick={() => apply(next, `Look: ${look.label}.`)} />;
          })}
        </div>
      </SmartCard>
      <MoreSettings>
        <SmartCard icon="adjust" title="Adjust" lede="Small changes go a long way.">
          {SLIDERS.map((s) => (
            <LevelSlider
              key={s.field}
              label={s.label}
              low={s.low}
              high={s.high}
              value={((colour[s.field] ?? 0) + 1) / 2}
              onChange={(p) => drag(slider_edit(colour, s.field, p), `${s.label} changed.`)}
              onCommit={release}
            />
          ))}
          <Button variant="ghost" disabled={!stored} onClick={() => apply({ ...DEFAULT_COLOUR }, "Colours reset.")}>
            Reset colours
          </Button>
        </SmartCard>
      </MoreSettings>
      <SmartCard icon="import" title="Your own colour file" lede="Use a .cube colour file from your camera or editor.">
        {colour.lut ? (
          <>
            <LevelSlider
              label="Strength"
              low="Off"
              high="Full"
              value={colour.lutStrength ?? 1}
              onChange={(p) => drag({ ...DEFAULT_COLOUR, ...colour, lutStrength: p }, "Colour file strength changed.")}
              onCommit={release}
            />
            <p className="help">The preview is close. Your exported reel uses the exact colours.</p>
          </>
        ) : null}
        <div className="colour-buttons">
          <Button icon="import" disabled={busy} onClick={() => void import_lut()}>
            {colour.lut ? "Change colour file" : "Import colour file"}
          </Button>
          {colour.lut ? (
            <Button variant="ghost" disabled={busy} onClick={() => apply(without_lut(colour), "Colour file removed.")}>
              Remove colour file
            </Button>
          ) : null}
        </div>
        {error ? (
          <p className="colour-error" role="alert">
            {error}
          </p>
        ) : null}
      </SmartCard>
    </PanelGroup>
  );
}
