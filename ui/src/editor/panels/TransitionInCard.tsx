// The inspector's "Transition in": which transition of the catalogue plays
// into the clip at its cut, how long it lasts and how it moves; "None" takes
// it away.

import { Dropdown, NumberField } from "../../app/kit/controls";
import { EASES, TRANSITIONS, transition_def, type TransitionIn } from "../../graphics/transitions";
import type { TimelineClip } from "../../project/types";
import { PanelGroup } from "./blocks";
import type { FeatureCardProps } from "./Inspector";

const NONE = "none";
const CHOICES = [{ value: NONE, label: "None" }, ...TRANSITIONS.map((t) => ({ value: t.id, label: t.name }))];

/** A clip's transition after choosing one: a length already set stays, the motion is the transition's own. */
export function chosen_transition(clip: TimelineClip, id: string): TransitionIn | undefined {
  if (id === NONE) return undefined;
  const def = transition_def(id);
  const current = clip.transitionIn as Partial<TransitionIn> | undefined;
  const duration = typeof current?.duration === "number" && current.duration > 0 ? current.duration : def.duration;
  return { kind: def.id, duration, ease: def.ease };
}

export function TransitionInCard({ clip, patch }: FeatureCardProps) {
  const current = clip.transitionIn as Partial<TransitionIn> | undefined;
  const def = current ? transition_def(current.kind) : undefined;
  const set = (next: TransitionIn | undefined) => patch({ transitionIn: next }, "transitionIn");
  return (
    <PanelGroup icon="transitions" title="Transition in">
      <Dropdown label="Transition in" value={def?.id ?? NONE} options={CHOICES} onChange={(id) => set(chosen_transition(clip, id))} />
      {current && def ? (
        <>
          <NumberField
            label="Length"
            unit=" s"
            min={0.1}
            max={2}
            step={0.05}
            defaultValue={def.duration}
            value={typeof current.duration === "number" ? current.duration : def.duration}
            onChange={(v) => set({ kind: def.id, duration: v, ease: current.ease ?? def.ease })}
          />
          <div className="field-row">
            <span>Motion</span>
            <Dropdown
              label="Motion"
              value={EASES.some((e) => e.id === current.ease) ? (current.ease as string) : def.ease}
              options={EASES.map((e) => ({ value: e.id, label: e.label }))}
              onChange={(ease) => set({ kind: def.id, duration: typeof current.duration === "number" ? current.duration : def.duration, ease })}
            />
          </div>
        </>
      ) : null}
    </PanelGroup>
  );
}
