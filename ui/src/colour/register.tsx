// Puts the colour tools into the editor: the inspector's Look, Colour, Colour
// wheels, Fix and readability cards, the podcast studio's Look tab, and the
// "Warm look" one-tap fix.

import { FEATURE_CARDS, type FeatureCardProps } from "../editor/panels/Inspector";
import { register_fix_run } from "../editor/smart/fixes";
import { replace_clips } from "../project/model";
import type { ProjectDocument, TimelineClip } from "../project/types";
import { PanelGroup } from "../editor/panels/blocks";
import { use_editor } from "../editor/screen/store";
import { ReadabilityPanel } from "../readability/ReadabilityPanel";
import { curve_look } from "./model";
import { ColourCard } from "./panels/ColourCard";
import { ColourWheels } from "./panels/ColourWheels";
import { FixCard } from "./panels/FixCard";
import { LookPicker } from "./panels/LookPicker";

/** The warm curve look on one clip, or on every video clip with a picture. */
export function with_warm_look(project: ProjectDocument, clip?: TimelineClip): ProjectDocument {
  const changes = new Map<string, TimelineClip>();
  for (const track of project.tracks) {
    if (track.kind !== "video") continue;
    for (const c of track.clips) {
      if (clip ? c.id !== clip.id : c.adjustment || !(c.source?.hasVideo || c.still)) continue;
      changes.set(c.id, { ...c, color: curve_look("warm") });
    }
  }
  return changes.size ? replace_clips(project, changes) : project;
}

/** The text inspector's card: the readability check of one text clip. */
function ReadabilityCard({ doc, clip }: FeatureCardProps) {
  const store = use_editor();
  return (
    <PanelGroup icon="eye" title="Easy to read">
      <ReadabilityPanel project={doc} clipId={clip.id} apply={(change, message) => store.apply_with_undo(change, message)} />
    </PanelGroup>
  );
}

FEATURE_CARDS.look = LookPicker;
FEATURE_CARDS.colour = ColourCard;
FEATURE_CARDS.colourWheels = ColourWheels;
FEATURE_CARDS.slowMotion = FixCard;
FEATURE_CARDS.readability = ReadabilityCard;

register_fix_run("warm-look", async ({ project, clip }) => with_warm_look(project, clip));
