// The card that covers the editor while a one-tap edit runs: its progress,
// the time left and a way to stop it.

import { useMemo, useSyncExternalStore } from "react";
import { ProgressBar } from "../../app/kit/controls";
import { get_tasks, subscribe_tasks } from "../../app/stores";
import { use_editor } from "../screen/store";
import { one_tap_runner, runner_progress } from "./runner";

export function OneTapBusyCard() {
  const store = use_editor();
  const runner = useMemo(() => one_tap_runner(store), [store]);
  const state = useSyncExternalStore(runner.subscribe, runner.get, runner.get);
  const tasks = useSyncExternalStore(subscribe_tasks, get_tasks, get_tasks);
  if (!state.busy || state.inline) return null;
  const progress = runner_progress(state, tasks);
  return (
    <div className="onetap-busy" role="dialog" aria-modal="true" aria-label="Working">
      <div className="onetap-busy__card">
        <ProgressBar value={progress.percent} label={progress.label} eta={progress.left} onCancel={() => runner.cancel()} />
      </div>
    </div>
  );
}
