// The back end's colour services as the panels use them: automatic colour for
// a clip, and a .cube file chosen in the open dialog and taken in.

import { invoke_command, shell_op } from "../app/bridge";
import { source_span } from "../project/ramp_math";
import type { TimelineClip } from "../project/types";
import { colour_of, with_auto_colour, type ClipColor, type LookParams, type LutInfo } from "./model";

export { apply_lut } from "./model";

/** The clip's colour with the automatic correction of its used range merged in. */
export async function auto_fix_color(clip: TimelineClip): Promise<ClipColor> {
  if (!clip.source?.hasVideo || !clip.source.path) throw new Error("Pick a video clip first.");
  const inPoint = clip.inPoint ?? 0;
  const reply = await invoke_command<LookParams>("auto_color", { path: clip.source.path, inPoint, outPoint: inPoint + source_span(clip) });
  return with_auto_colour(colour_of(clip.color), reply);
}

/** Asks for a .cube file and imports it; none when the user cancels. */
export async function pick_lut_file(): Promise<LutInfo | null> {
  const picked = await shell_op<string | string[] | null>("dialog|open", {
    title: "Import a colour file",
    multiple: false,
    directory: false,
    filters: [{ name: "Colour file (.cube)", extensions: ["cube"] }],
  });
  const path = Array.isArray(picked) ? (picked.length === 1 ? picked[0] : null) : picked;
  if (typeof path !== "string" || !path) return null;
  return invoke_command<LutInfo>("import_lut", { path });
}
