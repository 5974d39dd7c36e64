// Keeping only one person: every turn where someone else talks is cut, on
// every camera and mic, as one undo step.

import { Button } from "../../app/kit/controls";
import type { EditorStore } from "../../editor/screen/store";
import type { ProjectDocument } from "../../project/types";
import { rozovav_state } from "../multicam";
import { keep_only_person } from "../transcript";
import { apply_episode, run_panel_job, use_any_studio_job } from "./common";

export function KeepOnlyOne({ store, project }: { store: EditorStore; project: ProjectDocument }) {
  const busy = use_any_studio_job();
  const people = rozovav_state(project).people;
  const keep = (index: number, name: string) =>
    run_panel_job(store, "autoedit", `Keeping only ${name}…`, async () => {
      const next = await keep_only_person(store.project(), index);
      apply_episode(store, next, `Kept only ${name}'s turns.`);
    });
  return (
    <section className="studio-section" aria-label="Keep only one person">
      <h3 className="studio-section__title">Keep only one person</h3>
      <p className="studio-note">Cuts every turn where someone else talks, on every camera and mic. Undo takes it back.</p>
      {people.map((p, i) => (
        <div key={p.id} className="studio-row">
          <div className="studio-row__grow">
            <Button disabled={busy} onClick={() => keep(i, p.name)}>
              Keep only {p.name}
            </Button>
          </div>
          <span className="studio-row__hint">{p.role || "Their turns stay"}</span>
        </div>
      ))}
    </section>
  );
}
