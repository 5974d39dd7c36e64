// The clip's "Fix" card: steadying, smooth slow motion, sharpening and a
// green or blue screen key. The export applies them; the preview doesn't.

import { useState } from "react";
import { Toggle } from "../../app/kit/controls";
import { LevelSlider, PanelGroup } from "../../editor/panels/blocks";
import type { FeatureCardProps } from "../../editor/panels/Inspector";
import type { TimelineClip } from "../../project/types";
import "./colour.css";

export interface ClipFix {
  stabilize?: boolean;
  smoothSlow?: boolean;
  sharpen?: number;
  key?: string;
}

export const SCREEN_KEYS = [
  { label: "Off", colour: undefined },
  { label: "Green", colour: "#00B140" },
  { label: "Blue", colour: "#0047BB" },
] as const;

/** The fix settings with one change; switches off, no sharpening and no key leave no field behind. */
export function with_fix(clip: TimelineClip, change: Partial<ClipFix>): ClipFix | undefined {
  const out: Record<string, unknown> = { ...((clip.fix as ClipFix | undefined) ?? {}), ...change };
  for (const [k, v] of Object.entries(out)) if (v === undefined || v === false || v === 0) delete out[k];
  return Object.keys(out).length ? (out as ClipFix) : undefined;
}

export function FixCard({ clip, patch }: FeatureCardProps) {
  const fix = (clip.fix as ClipFix | undefined) ?? {};
  const [sharpen, setSharpen] = useState<number | null>(null);
  const set = (change: Partial<ClipFix>) => patch({ fix: with_fix(clip, change) } as Partial<TimelineClip>, "fix");
  const key = SCREEN_KEYS.find((k) => k.colour === fix.key) ?? SCREEN_KEYS[0];
  return (
    <PanelGroup icon="effects" title="Fix">
      <div className="fix-row">
        <span>Steady a shaky shot</span>
        <Toggle label="Steady a shaky shot" checked={fix.stabilize === true} onChange={(on) => set({ stabilize: on })} />
      </div>
      {(clip.speed ?? 1) < 0.99 ? (
        <div className="fix-row">
          <span>Smooth slow motion</span>
          <Toggle label="Smooth slow motion" checked={fix.smoothSlow === true} onChange={(on) => set({ smoothSlow: on })} />
        </div>
      ) : null}
      <LevelSlider
        label="Sharpen"
        low="0"
        high="100"
        value={sharpen ?? fix.sharpen ?? 0}
        onChange={setSharpen}
        onCommit={() => {
          if (sharpen === null) return;
          setSharpen(null);
          set({ sharpen: Math.round(sharpen * 100) / 100 });
        }}
      />
      <div className="field">
        <span className="field__label" id={`key-${clip.id}`}>
          See through a green or blue screen
        </span>
        <div className="segmented" role="radiogroup" aria-labelledby={`key-${clip.id}`}>
          {SCREEN_KEYS.map((k) => (
            <button
              key={k.label}
              type="button"
              role="radio"
              aria-checked={k === key}
              className={k === key ? "segmented__option is-checked" : "segmented__option"}
              onClick={() => set({ key: k.colour })}
            >
              {k.label}
            </button>
          ))}
        </div>
      </div>
      <p className="help">These show in your export. Put a screen clip on Video 2 to see what's behind it.</p>
    </PanelGroup>
  );
}
