// Auto edit: follow the talker, remove ums, trim long pauses and studio sound
// on every mic as one undo step; and keeping only one person's turns.

import { Button, Segmented } from "../../app/kit/controls";
import { use_editor, use_project, type EditorStore } from "../../editor/screen/store";
import type { ProjectDocument } from "../../project/types";
import { left_out_mics_text } from "../mics";
import { rozovav_multicam, rozovav_state } from "../multicam";
import { ripple_delete_ranges, type Range } from "../ripple";
import { set_mic_voice } from "../mic_voice";
import { follow_talker } from "../switching";
import { is_filler_word, pause_ranges, ranges_of_segments, transcript_on_timeline, write_rozovav_transcript } from "../transcript";
import { KeepOnlyOne } from "./KeepOnlyOne";
import { apply_episode, NeedsCameras, PanelJob, run_panel_job, StudioPanel, SwitchRow, use_any_studio_job, use_studio_value, type Report } from "./common";
import { count_text } from "../../app/format";

export interface AutoEditChoices {
  follow: boolean;
  ums: boolean;
  pauses: boolean;
  /** Seconds a camera stays at least. */
  minHold: number;
  /** Wide shots when people talk over each other (and inside long answers). */
  wideShots: boolean;
  /** Every mic cleaned with all three voice switches on. */
  studioSound?: boolean;
}

export const SWITCH_SPEEDS = [
  { label: "Calm", hint: "3 s or more", hold: 3 },
  { label: "Normal", hint: "1.5 s or more", hold: 1.5 },
  { label: "Quick", hint: "Every reply", hold: 0.8 },
] as const;

/** The whole auto edit on one project; answers the new project and the message of the step. */
export async function do_it_all(project: ProjectDocument, choices: AutoEditChoices, report: Report): Promise<{ project: ProjectDocument; message: string }> {
  const done: string[] = [];
  let doc = project;
  if (choices.follow) {
    report(5, "Picking the camera for every moment…");
    const wide = choices.wideShots && rozovav_state(doc).wideAngle !== undefined;
    doc = await follow_talker(doc, { crosstalk: wide, longAnswers: wide, minHold: choices.minHold });
    done.push("switched cameras");
  }
  if (choices.ums || choices.pauses) {
    if (!rozovav_state(doc).transcript?.length) {
      doc = await write_rozovav_transcript(doc, (p, step) => report(10 + 0.6 * p, step));
    }
    const words = transcript_on_timeline(doc, rozovav_state(doc).transcript);
    // Both cuts are worked out on the same words and made together, so neither shifts the other's times.
    const cuts: Range[] = [];
    if (choices.ums) {
      const fillers = new Set(words.filter((w) => is_filler_word(w.text)).map((w) => w.i));
      const ranges = ranges_of_segments(words, fillers);
      cuts.push(...ranges);
      done.push(`removed ${count_text(ranges.length, "um")}`);
    }
    if (choices.pauses) {
      const ranges = pause_ranges(words);
      cuts.push(...ranges);
      done.push(`trimmed ${count_text(ranges.length, "pause")}`);
    }
    doc = ripple_delete_ranges(doc, cuts);
  }
  if (choices.studioSound) {
    const mics = rozovav_state(doc).mics;
    for (const [k, mic] of mics.entries()) {
      report(75 + (25 * k) / Math.max(1, mics.length), "Cleaning up every voice…");
      doc = await set_mic_voice(doc, mic.id, { clean: true, level: true, echo: true });
    }
    done.push("studio sound on every mic");
  }
  const message = done.length ? `Done: ${done.join(", ")}.` : "Nothing to change.";
  const left_out = left_out_mics_text(project);
  return { project: doc, message: left_out ? `${message} ${left_out}` : message };
}

export function AutoEditPanel() {
  const store = use_editor();
  const project = use_project(store);
  const group = rozovav_multicam(project);
  if (!group) return <NeedsCameras store={store} title="Auto edit" icon="one-click" />;
  return <AutoEdit store={store} project={project} />;
}

function AutoEdit({ store, project }: { store: EditorStore; project: ProjectDocument }) {
  const busy = use_any_studio_job();
  const state = rozovav_state(project);
  const has_wide = state.wideAngle !== undefined;
  const [follow, setFollow] = use_studio_value("rozovav:autoedit:follow", true);
  const [ums, setUms] = use_studio_value("rozovav:autoedit:ums", true);
  const [pauses, setPauses] = use_studio_value("rozovav:autoedit:pauses", true);
  const [speed, setSpeed] = use_studio_value<string>("rozovav:autoedit:speed", "Normal");
  const [wideShots, setWideShots] = use_studio_value("rozovav:autoedit:wide", true);
  const has_mics = state.mics.length > 0;
  const [studioSound, setStudioSound] = use_studio_value("rozovav:autoedit:sound", true);
  const hold = SWITCH_SPEEDS.find((s) => s.label === speed)?.hold ?? 1.5;
  const left_out = left_out_mics_text(project);

  const run = () =>
    run_panel_job(store, "autoedit", "Editing your episode…", async (report) => {
      const { project: next, message } = await do_it_all(store.project(), { follow, ums, pauses, minHold: hold, wideShots: wideShots && has_wide, studioSound: studioSound && has_mics }, report);
      apply_episode(store, next, message);
    });

  return (
    <StudioPanel icon="one-click" title="Auto edit" lede="Pick what to do. It's all one step, so Undo takes it back.">
      <PanelJob panel="autoedit" />
      {left_out ? (
        <p className="studio-note is-warning" role="note">
          {left_out}
        </p>
      ) : null}
      <SwitchRow label="Follow the talker" hint="Cameras switch to who's talking" checked={follow} onChange={setFollow} />
      {follow ? (
        <div className="studio-section" aria-label="Switch speed">
          <span className="studio-switch__label">Switch speed</span>
          <Segmented label="Switch speed" options={SWITCH_SPEEDS.map((s) => s.label)} value={speed} onChange={setSpeed} />
          <span className="studio-note">{SWITCH_SPEEDS.find((s) => s.label === speed)?.hint}</span>
          <SwitchRow
            label="Wide shot when people talk over each other"
            checked={wideShots && has_wide}
            disabled={!has_wide}
            tip={has_wide ? undefined : "Mark a camera as Wide in Cameras first"}
            onChange={setWideShots}
          />
        </div>
      ) : null}
      <SwitchRow label="Remove ums" hint="Um, uh, erm, hmm" checked={ums} onChange={setUms} />
      <SwitchRow label="Trim long pauses" hint="Gaps over 1 second" checked={pauses} onChange={setPauses} />
      <SwitchRow label="Studio sound" hint={has_mics ? "Every mic" : "Add mics first"} checked={studioSound && has_mics} disabled={!has_mics} onChange={setStudioSound} />
      <div className="studio-buttons">
        <Button variant="primary" icon="one-click" onClick={run} disabled={busy}>
          Do it all
        </Button>
      </div>
      {state.people.length > 1 ? <KeepOnlyOne store={store} project={project} /> : null}
    </StudioPanel>
  );
}
