// The app's ways into a reel plan: a new plan for a video, and a reel's own
// project opened for editing.

import type { MediaInfo } from "../app/media";
import { new_project, normalize_project } from "../project/document";
import { add_media } from "../project/model";
import type { ProjectDocument } from "../project/types";
import { build_reel_project, current_plan, new_plan_project, open_plan, patch_reel, plan_of, plan_deps } from "./ops";
import { NO_SOUND, plan_eligible } from "./plan";

export { NO_SOUND, open_plan, plan_eligible, plan_of };

export const LONG_VIDEO_OFFER = "That's a long video. Want reels from its most powerful moments?";

/** A new plan project: the video on its timeline and an empty plan. */
export function plan_project_for(media: MediaInfo, exportFolder: string, now = Date.now()): ProjectDocument {
  const base = normalize_project(add_media(new_project(), [media]));
  return new_plan_project(base, media, exportFolder, now);
}

/** The reel's project, saved and recorded in the plan when it is new. */
export async function reel_project_for_editing(planId: string, reelId: string): Promise<ProjectDocument> {
  const plan = current_plan(planId);
  const reel = plan?.reels.find((r) => r.id === reelId);
  if (!plan || !reel) throw new Error("That reel isn't in the plan any more.");
  const project = await build_reel_project(plan, reel);
  if (!reel.projectId) {
    await plan_deps().autosave(project);
    patch_reel(planId, reelId, { projectId: project.id });
  }
  return project;
}
