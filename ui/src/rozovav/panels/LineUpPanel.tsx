// Line up: every camera and mic as matched to camera 1 by sound, with a
// one-frame nudge for lips and voice that drift apart, and for a mic any move
// typed or dragged; a mic that didn't clearly match is checked here.

import { useState } from "react";
import { Button } from "../../app/kit/controls";
import { open_tab } from "../../editor/panels/Workspace";
import { use_editor, use_project, type EditorStore } from "../../editor/screen/store";
import { nudge_offset, rozovav_multicam, rozovav_state, WEAK_MATCH, type NudgeTarget } from "../multicam";
import { confirm_mic } from "../mics";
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

/** "Moved 250 ms later.", "Moved 1.2 s earlier." */
export function moved_text(seconds: number): string {
  const size = Math.abs(seconds);
  const amount = size < 1 ? `${Math.round(size * 1000)} ms` : `${Number(size.toFixed(2))} s`;
  return `Moved ${amount} ${seconds < 0 ? "earlier" : "later"}.`;
}

const DRAG_RANGE_MS = 2000;

/** A move of any size: typed in milliseconds, or dragged on a ±2 s scale and let go. */
function MoveBy({ store, micId, label }: { store: EditorStore; micId: string; label: string }) {
  const [typed, setTyped] = useState("");
  const [dragged, setDragged] = useState(0);
  const move = (ms: number) => {
    if (!Number.isFinite(ms) || ms === 0) return;
    apply_episode(store, (p) => nudge_offset(p, { micId }, ms / 1000), moved_text(ms / 1000));
  };
  const let_go = () => {
    move(dragged);
    setDragged(0);
  };
  return (
    <div className="studio-move">
      <label className="studio-move__field">
        <span>Move by</span>
        <input
          className="studio-input studio-move__ms"
          type="number"
          step={10}
          inputMode="numeric"
          aria-label={`${label}: move by milliseconds`}
          placeholder="0"
          value={typed}
          onChange={(e) => setTyped(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key !== "Enter") return;
            move(Number(typed));
            setTyped("");
          }}
        />
        <span>ms</span>
      </label>
      <Button
        variant="ghost"
        disabled={!Number.isFinite(Number(typed)) || Number(typed) === 0}
        onClick={() => {
          move(Number(typed));
          setTyped("");
        }}
      >
        Move
      </Button>
      <label className="studio-move__drag">
        <span className="studio-note">{dragged === 0 ? "Or drag: earlier ← → later" : moved_text(dragged / 1000).replace("Moved", "Move").replace(/\.$/, "")}</span>
        <input
          type="range"
          className="slider"
          min={-DRAG_RANGE_MS}
          max={DRAG_RANGE_MS}
          step={10}
          value={dragged}
          aria-label={`${label}: drag to move`}
          onChange={(e) => setDragged(Number(e.currentTarget.value))}
          onPointerUp={let_go}
          onKeyUp={(e) => {
            if (e.key.startsWith("Arrow") || e.key === "Home" || e.key === "End" || e.key.startsWith("Page")) let_go();
          }}
        />
      </label>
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
        const flagged = weak && m.confirmed !== true;
        return (
          <div key={m.id} className="studio-mic" role="group" aria-label={label}>
            <div className="studio-row">
              <div className="studio-row__grow">
                <span>{label}</span>
                <span className={flagged ? "studio-row__hint is-warning" : "studio-row__hint"}>
                  {flagged ? "Didn't clearly match. Check it by ear." : weak ? "Checked by you" : "Lined up by sound"}
                </span>
              </div>
              <Nudge store={store} target={{ micId: m.id }} frame={frame} label={label} />
            </div>
            {flagged ? (
              <div className="studio-buttons">
                <Button variant="ghost" icon="check" onClick={() => apply_episode(store, (p) => confirm_mic(p, m.id), `${label} is lined up. Auto edit uses it now.`)}>
                  It lines up
                </Button>
                <span className="studio-note">Auto edit leaves this mic out until you check it or move it.</span>
              </div>
            ) : null}
            <MoveBy store={store} micId={m.id} label={label} />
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
