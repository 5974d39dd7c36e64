// Every scene the preview build renders: each template from its own record
// (so a changed record renders again), the sample stills and the episode looks.

import { all_templates } from "../catalogue";
import { job_of, type RenderJob } from "./render";
import { look_scenes, sample_scenes, template_scene } from "./scenes";

export function all_jobs(): RenderJob[] {
  return [
    ...all_templates.map((t) => job_of(template_scene(t), t)),
    ...sample_scenes().map((s) => job_of(s)),
    ...look_scenes().map((s) => job_of(s)),
  ];
}
