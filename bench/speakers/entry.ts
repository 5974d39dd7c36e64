// The page-side pieces the speaker benchmark drives: framing a project, the
// held analyses and the command client.
export { frame_project } from "../../ui/src/speakers/framing";
export { store_analysis } from "../../ui/src/speakers/cache";
export { invoke_command } from "../../ui/src/app/bridge";
