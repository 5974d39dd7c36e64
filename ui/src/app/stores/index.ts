// The page-wide stores: work running in the background, the settings record, keyed values.

export {
  estimate_eta,
  eta_text,
  get_tasks,
  run_task,
  run_task_with_progress,
  start_task,
  subscribe_tasks,
  use_tasks,
} from "./tasks";
export type { TaskEntry, TaskHandle, TaskUpdate } from "./tasks";
export { get_settings, subscribe_settings, update_settings, use_settings } from "./settings";
export type { AppSettings, FirstReel, InterfaceMode, KeysSetting } from "./settings";
export {
  get_keyed_value,
  is_keyed_running,
  run_fix,
  run_once,
  set_keyed_value,
  use_keyed_running,
  use_keyed_value,
} from "./session";
export type { OneTapFix } from "./session";
