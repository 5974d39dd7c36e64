// Quick's right side, "Auto edit": the one-tap fixes recommended for the kind
// of content on the timeline (each one tap, or all of them in a row), above
// the podcast studio's auto edit.

import { useSyncExternalStore } from "react";
import { Button } from "../../app/kit/controls";
import { Icon } from "../../app/kit/icons";
import { AutoEditPanel } from "../../rozovav/panels";
import { one_tap_runner } from "../onetap/runner";
import { use_editor, use_project, use_ui } from "../screen/store";
import { run_all_fixes } from "./fix_menus";
import { CONTENT_KIND_TEXT, QUICK_FIX_IDS, fix_by_id, on_fix_runs_changed, recommended_fixes, start_fix } from "./fixes";
import "./smart.css";

let runs_version = 0;
const runs_changed = (listener: () => void) =>
  on_fix_runs_changed(() => {
    runs_version++;
    listener();
  });

export function QuickAutoEdit() {
  const store = use_editor();
  const project = use_project(store);
  const runner = one_tap_runner(store);
  const busy = useSyncExternalStore(runner.subscribe, () => runner.get().busy !== null);
  useSyncExternalStore(runs_changed, () => runs_version);
  // The studio's auto edit is shown once: here, unless the left panel has it open as its step.
  const left_shows_it = use_ui((ui) => ui.tab === "autoedit" && !ui.stepsShown && ui.leftOpen, store);
  const { kind, steps } = recommended_fixes(project);
  const has_video = project.tracks.some((t) => t.kind === "video" && t.clips.length > 0);
  // The rest of Quick's fixes, so a tap reaches them without the panels Quick hides.
  const more = QUICK_FIX_IDS.map((id) => fix_by_id(id)!).filter((f) => !steps.includes(f) && f.onlyWhen(project) && !f.done?.(project));
  return (
    <aside className="editor-right quick-auto-edit" aria-label="Auto edit">
      <section className="quick-fixes" aria-label="Recommended fixes">
        <h2 className="panel-title">
          <Icon name="one-click" size={16} /> Recommended fixes
        </h2>
        {!has_video ? (
          <p className="panel-lede">Add a video and we'll suggest the fixes that suit it.</p>
        ) : steps.length ? (
          <>
            <p className="panel-lede">{`This looks like ${CONTENT_KIND_TEXT[kind]}. These fixes suit it:`}</p>
            <ul className="quick-fixes__list">
              {steps.map((fix) => (
                <li key={fix.id}>
                  <button type="button" className="quick-fixes__fix" disabled={busy} data-tip={fix.hint} onClick={() => void start_fix(runner, fix)}>
                    <Icon name={fix.icon} size={16} />
                    <span>{fix.label}</span>
                  </button>
                </li>
              ))}
            </ul>
            <Button variant="primary" icon="one-click" disabled={busy} onClick={() => void run_all_fixes(store, steps)}>
              {steps.length === 1 ? "Do it" : `Do all ${steps.length}`}
            </Button>
          </>
        ) : (
          <p className="panel-lede">{`This looks like ${CONTENT_KIND_TEXT[kind]}, and it has every fix we'd suggest.`}</p>
        )}
      </section>
      {has_video && more.length ? (
        <section className="quick-fixes" aria-label="More fixes">
          <h3 className="quick-fixes__title">More fixes</h3>
          <ul className="quick-fixes__list">
            {more.map((fix) => {
              const reason = fix.blocked(project);
              return (
                <li key={fix.id}>
                  <button type="button" className="quick-fixes__fix" disabled={busy || reason !== null} data-tip={reason ?? fix.hint} onClick={() => void start_fix(runner, fix)}>
                    <Icon name={fix.icon} size={16} />
                    <span>{fix.label}</span>
                  </button>
                </li>
              );
            })}
          </ul>
        </section>
      ) : null}
      {left_shows_it ? null : <AutoEditPanel />}
    </aside>
  );
}
