// The quick "Look" picker: five curve looks on the clip at the playhead.
// Pointing at a tile previews it; a tap sets the clip's whole colour, so
// "Original" takes a LUT away too.

import { useCallback, useContext } from "react";
import { PanelGroup } from "../../editor/panels/blocks";
import type { FeatureCardProps } from "../../editor/panels/Inspector";
import { EditorContext, use_editor } from "../../editor/screen/store";
import { colour_of, CURVE_CHOICES, curve_look, type ClipColor } from "../model";
import { apply_colour, preview_colour } from "./apply";
import { LookTile, use_live_clip_thumbnail } from "./LookTile";
import "./colour.css";

/** The colour a quick tile gives: a curve look, or no colour at all for "Original". */
export function quick_tile_colour(id: string | null): ClipColor | undefined {
  return id ? curve_look(id) : undefined;
}

const never = () => () => {};

export function LookPicker({ clip, playhead }: FeatureCardProps) {
  const store = use_editor();
  const preset = colour_of(clip.color)?.preset;
  // The tiles show the clip's frame at the playhead, drawn again only when that frame changes.
  const live = useContext(EditorContext)?.playhead;
  const now = live?.get ?? playhead;
  const source_time = useCallback(() => (clip.inPoint ?? 0) + Math.max(0, now() - clip.start) * (clip.speed ?? 1), [clip, now]);
  const picture = use_live_clip_thumbnail(clip, source_time, live?.subscribe ?? never);
  return (
    <PanelGroup icon="filters" title="Look">
      <div className="look-grid look-grid--five" role="radiogroup" aria-label="Look">
        {CURVE_CHOICES.map(({ id, label }) => {
          const colour = quick_tile_colour(id);
          const leave = () => preview_colour(store, clip.id, null);
          const show = () => preview_colour(store, clip.id, colour);
          return (
            <LookTile
              key={label}
              picture={picture}
              colour={colour}
              label={label}
              checked={(colour?.preset ?? undefined) === (preset || undefined)}
              onPointerEnter={show}
              onFocus={show}
              onPointerLeave={leave}
              onBlur={leave}
              onPick={() => {
                leave();
                apply_colour(store, clip.id, colour, id ? `Look: ${label}.` : "Back to the original colours.");
              }}
            />
          );
        })}
      </div>
    </PanelGroup>
  );
}
