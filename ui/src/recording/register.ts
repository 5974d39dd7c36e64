// Puts click zooms into the editor's one-tap fixes: "Zoom in on clicks" on the
// picked recorded clip, or on every recorded clip.

import type { OneTapContext } from "../editor/onetap/runner";
import { recorded_clicks } from "../editor/inspector_cards";
import { register_fix_run } from "../editor/smart/fixes";
import { project_with_click_zooms } from "./click_zoom";

export async function click_zoom_fix({ project, clip }: OneTapContext) {
  // A picked clip that was not recorded leaves the choice to every recorded clip.
  return project_with_click_zooms(project, clip && recorded_clicks(clip).length > 0 ? clip : undefined);
}

register_fix_run("click-zoom", click_zoom_fix);
