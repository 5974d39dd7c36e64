// Line up: every camera and mic as matched to camera 1 by sound, with a
// one-frame nudge for lips and voice that drift apart.

import { Button } from "../../app/kit/controls";
import { open_tab } from "../../editor/panels/Workspace";
import { use_editor, use_project, type EditorStore } from "../../editor/screen/store";
import { nudge_offset, rozovav_multicam, rozovav_state, WEAK_MATCH, type NudgeTarget } from "../multicam";
import { apply_episode, NeedsCameras, StudioPanel } from "./common";

function Nudge({ store, target, frame, label }: { store: EditorStore; target: NudgeTarget; frame: number; label: string }) {
  return (
    <div className="studio-chips">
      <Button variant="ghost" aria-label={`${label}: −1 frame`} onClick={() => apply_episode(store, (p) => nudge_offset(p, target, -frame), "Moved one frame earlier.")}>
        −1 frame
      </Button>
      <Button variant="ghost" aria-label={`${label}: +1 frame`} onClick={() => apply_episode(store, (p) => nudge_offset(p, target, frame), "Moved one frame later.")}>
        +1 frame
      </Button>
    </div>
  );
}

export function LineUpPanel() {
  const store = use_editor();
  const project = use_project(store);
  const group = rozovav_multicam(project);
  if (!group) return <NeedsCameras store={store} title="Line up" icon="sync" />;
  const { mics, people } = rozovav_state(project);
  const frame = 1 / (typeof project.fps === "number" && project.fps > 0 ? project.fps : 30);
  return (
    <StudioPanel icon="sync" title="Line up" lede="Every camera and mic is matched to camera 1 by sound. Nudge one if lips and voice drift.">
      {group.angles.map((_, i) => (
        <div key={i} className="studio-row" role="group" aria-label={`Camera ${i + 1}`}>
          <div className="studio-row__grow">
            <span>Camera {i + 1}</span>
            <span className="studio-row__hint">Lined up by sound</span>
          </div>
          {i > 0 ? <Nudge store={store} target={{ angle: i }} frame={frame} label={`Camera ${i + 1}`} /> : null}
        </div>
      ))}
      {mics.map((m) => {
        const label = `Mic · ${people.find((p) => p.id === m.personId)?.name ?? "Someone"}`;
        const weak = !(m.confidence >= WEAK_MATCH);
        return (
          <div key={m.id} className="studio-row" role="group" aria-label={label}>
            <div className="studio-row__grow">
              <span>{label}</span>
              <span className={weak ? "studio-row__hint is-warning" : "studio-row__hint"}>
                {weak ? "Didn't clearly match. Check it by ear." : "Lined up by sound"}
              </span>
            </div>
            <Nudge store={store} target={{ micId: m.id }} frame={frame} label={label} />
          </div>
        );
      })}
      {mics.length === 0 ? (
        <div className="studio-buttons">
          <Button icon="mic" onClick={() => open_tab(store, "cameras")}>
            Add mics
          </Button>
        </div>
      ) : null}
    </StudioPanel>
  );
}
