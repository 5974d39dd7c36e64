// Cameras and mics: adding the cameras (lined up by sound), showing one from
// the playhead, the speaker view, the mics, the people and who is on which
// camera, and preview copies for heavy camera files.

import { useState, useSyncExternalStore } from "react";
import { asset_url } from "../../app/bridge";
import { import_media_dialog } from "../../app/media";
import { Button, Dropdown } from "../../app/kit/controls";
import { Icon } from "../../app/kit/icons";
import { MoreSettings } from "../../editor/panels/blocks";
import { use_playhead_time } from "../../editor/screen/playhead";
import { use_editor, use_project, type EditorStore } from "../../editor/screen/store";
import { use_filmstrip } from "../../editor/timeline/preview_media";
import { get_proxies, subscribe_proxies } from "../../media/proxies";
import { make_id } from "../../project/ids";
import type { ProjectDocument } from "../../project/types";
import { add_mics } from "../mics";
import {
  cameras_need_proxies,
  make_camera_proxies,
  multi_of,
  multicam_clip_at,
  pick_camera_files,
  rozovav_multicam,
  rozovav_state,
  start_rozovav_project,
  update_rozovav,
  type MultiClip,
  type RozovavPerson,
} from "../multicam";
import { person_colour, update_person } from "../people";
import { cut_to_angle_at, follow_talker, show_one_camera } from "../switching";
import { apply_episode, PanelJob, run_panel_job, StudioPanel, SwitchRow, use_any_studio_job, use_studio_value, type Report } from "./common";
import { count_text } from "../../app/format";

export type SpeakerView = "talking" | "follow" | "both" | "centre";

const percent_in = (text: string): number | undefined => {
  const m = /(\d+)%$/.exec(text);
  return m ? Number(m[1]) : undefined;
};

/** A camera's name in the studio: Wide, the person on it, else its number. */
export function camera_name(project: ProjectDocument, angle: number): string {
  const state = rozovav_state(project);
  if (state.wideAngle === angle) return "Wide";
  return state.people.find((p) => p.angle === angle)?.name ?? `Camera ${angle + 1}`;
}

export function CamerasPanel() {
  const store = use_editor();
  const project = use_project(store);
  const group = rozovav_multicam(project);
  return group ? <WithCameras store={store} project={project} group={group} /> : <AddCameras store={store} />;
}

function AddCameras({ store }: { store: EditorStore }) {
  const busy = use_any_studio_job();
  const add = () =>
    run_panel_job(store, "cameras", "Lining up your cameras…", async (report) => {
      const files = await pick_camera_files();
      if (files.length === 0) return;
      const { weak, project } = await start_rozovav_project(store.project(), files, (text) => report(percent_in(text), text));
      const text = weak.length ? `${weak.join(", ")} didn't clearly match by sound. Check the line-up.` : `${files.length} cameras lined up.`;
      apply_episode(store, project, text);
    });
  return (
    <StudioPanel icon="video" title="Cameras and mics" lede="Add 2 to 4 cameras of the same conversation. We line them up by sound.">
      <PanelJob panel="cameras" />
      <div className="studio-buttons">
        <Button variant="primary" icon="video" onClick={add} disabled={busy}>
          Add cameras
        </Button>
      </div>
    </StudioPanel>
  );
}

function CameraButton({ store, project, group, angle, showing }: { store: EditorStore; project: ProjectDocument; group: MultiClip; angle: number; showing: boolean }) {
  const source = group.angles[angle].source;
  const frames = use_filmstrip(source, true);
  const middle = frames && frames.length ? frames[Math.floor(frames.length / 2)] : undefined;
  const label = camera_name(project, angle);
  const tip = `Show ${label} (${angle + 1})`;
  return (
    <button
      type="button"
      className={showing ? "studio-camera is-showing" : "studio-camera"}
      aria-label={tip}
      data-tip={tip}
      aria-pressed={showing}
      onClick={() => {
        const t = store.playhead.get();
        apply_episode(store, (p) => cut_to_angle_at(p, t, angle), `Showing camera ${angle + 1}.`);
      }}
    >
      <span className="studio-camera__frame" style={middle ? { backgroundImage: `url("${asset_url(middle)}")` } : undefined} />
      <span className="studio-camera__key">{angle + 1}</span>
      <span>{label}</span>
    </button>
  );
}

const VIEWS: { id: SpeakerView; title: string; hint: string }[] = [
  { id: "talking", title: "Who's talking", hint: "Cuts to whoever speaks" },
  { id: "follow", title: "Follow one", hint: "Stays on one person" },
  { id: "both", title: "Both speakers", hint: "The wide shot of everyone" },
  { id: "centre", title: "Centre", hint: "Camera 1 all the way" },
];

function WithCameras({ store, project, group }: { store: EditorStore; project: ProjectDocument; group: MultiClip }) {
  const t = use_playhead_time(store.playhead);
  const busy = use_any_studio_job();
  const [view, setView] = use_studio_value<SpeakerView>("rozovav:view", "talking");
  const [crosstalk, setCrosstalk] = use_studio_value("rozovav:view:crosstalk", true);
  const [longAnswers, setLongAnswers] = use_studio_value("rozovav:view:longAnswers", true);
  const state = rozovav_state(project);
  const wide = state.wideAngle;
  const under = multicam_clip_at(project, t);
  const showing = under ? multi_of(under)?.angle : undefined;

  const follow_talk = () =>
    run_panel_job(store, "cameras", "Listening for who's talking…", async () => {
      const next = await follow_talker(store.project(), { crosstalk, longAnswers });
      apply_episode(store, next, "Cameras now follow whoever is talking.");
    });

  const choose = (id: SpeakerView) => {
    setView(id);
    if (id === "talking") void follow_talk();
    else if (id === "both" && wide !== undefined) apply_episode(store, (p) => show_one_camera(p, wide), "Showing the wide shot of everyone.");
    else if (id === "centre") apply_episode(store, (p) => show_one_camera(p, 0), "Showing camera 1.");
  };

  const add_mic_files = () =>
    run_panel_job(store, "cameras", "Lining up your mics…", async (report) => {
      const picked = await import_media_dialog("Pick one sound file per person");
      if (picked.errors.length) throw new Error(picked.errors[0].message);
      if (picked.items.length === 0) return;
      const { weak, project: next } = await add_mics(store.project(), picked.items, (text) => report(percent_in(text), text));
      const count = rozovav_state(next).mics.length - rozovav_state(store.project()).mics.length;
      apply_episode(store, next, weak.length ? `${weak.join(", ")} didn't clearly match. Check the line-up.` : `${count_text(count, "mic")} added. Sound now comes from ${count === 1 ? "the mic" : "the mics"}.`);
    });

  const followable = state.people.filter((p) => p.angle !== undefined && p.angle < group.angles.length);
  return (
    <StudioPanel icon="video" title="Cameras and mics" lede="Tap a camera, or press 1 to 4, to show it from the playhead.">
      <PanelJob panel="cameras" />
      <div className="studio-cameras">
        {group.angles.map((_, i) => (
          <CameraButton key={i} store={store} project={project} group={group} angle={i} showing={showing === i} />
        ))}
      </div>

      <section className="studio-section" aria-label="Speaker view">
        <h3 className="studio-section__title">Speaker view</h3>
        <div className="studio-views" role="radiogroup" aria-label="Speaker view">
          {VIEWS.map((v) => {
            const no_wide = v.id === "both" && wide === undefined;
            return (
              <button
                key={v.id}
                type="button"
                role="radio"
                className="studio-view"
                aria-checked={view === v.id}
                disabled={busy || no_wide}
                data-tip={no_wide ? "Mark a camera as Wide below first" : undefined}
                onClick={() => choose(v.id)}
              >
                <strong>{v.title}</strong>
                <span className="studio-view__hint">{v.hint}</span>
              </button>
            );
          })}
        </div>
        {view === "talking" ? (
          <>
            <SwitchRow label="Wide shot on laughs and crosstalk" checked={crosstalk} onChange={setCrosstalk} />
            <SwitchRow label="Wide shot in long answers" checked={longAnswers} onChange={setLongAnswers} />
          </>
        ) : null}
        {view === "follow" ? (
          followable.length ? (
            <div className="studio-buttons">
              {followable.map((p) => (
                <Button key={p.id} disabled={busy} onClick={() => apply_episode(store, (d) => show_one_camera(d, p.angle!), `Following ${p.name}.`)}>
                  {p.name}
                </Button>
              ))}
            </div>
          ) : (
            <p className="studio-note">Set who is on each camera below, then pick who to follow.</p>
          )
        ) : null}
      </section>

      <section className="studio-section" aria-label="Mics">
        <div className="studio-buttons">
          <Button icon="mic" onClick={add_mic_files} disabled={busy}>
            {state.mics.length ? "Add more mics" : "Add mics (one per person)"}
          </Button>
        </div>
      </section>

      <People store={store} people={state.people} micPeople={new Set(state.mics.map((m) => m.personId))} />

      <MoreSettings>
        <WhoIsOnEachCamera store={store} project={project} group={group} />
        <SmoothPlayback store={store} project={project} group={group} />
      </MoreSettings>
    </StudioPanel>
  );
}

function PersonRow({ store, person, index, mic }: { store: EditorStore; person: RozovavPerson; index: number; mic: boolean }) {
  const [name, setName] = useState(person.name);
  const [role, setRole] = useState(person.role);
  const save = (patch: Partial<RozovavPerson>) => {
    const changed = Object.entries(patch).some(([k, v]) => person[k] !== v);
    if (changed) apply_episode(store, (p) => update_person(p, person.id, patch), "Name updated.");
  };
  const enter = (e: React.KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") e.currentTarget.blur();
  };
  return (
    <div className="studio-row" role="group" aria-label={person.name}>
      <span className="studio-dot" style={{ background: person_colour(index) }} aria-hidden="true" />
      <input className="studio-input studio-input--name" aria-label="Name" value={name} onChange={(e) => setName(e.target.value)} onBlur={() => save({ name: name.trim() || person.name })} onKeyDown={enter} />
      <input className="studio-input studio-input--role" aria-label="Role" placeholder="Role" value={role} onChange={(e) => setRole(e.target.value)} onBlur={() => save({ role: role.trim() })} onKeyDown={enter} />
      {mic ? (
        <span className="studio-row__hint" data-tip="Has a mic" aria-label="Has a mic" role="img">
          <Icon name="mic" size={14} />
        </span>
      ) : null}
    </div>
  );
}

function People({ store, people, micPeople }: { store: EditorStore; people: readonly RozovavPerson[]; micPeople: ReadonlySet<string> }) {
  const add = () =>
    apply_episode(
      store,
      (p) => {
        const list = rozovav_state(p).people;
        return update_rozovav(p, { people: [...list, { id: make_id("pp"), name: `Guest ${list.length}`, role: "Guest" }] });
      },
      "Person added.",
    );
  return (
    <section className="studio-section" aria-label="People">
      <h3 className="studio-section__title">People</h3>
      {people.length ? (
        <div className="studio-row studio-row--head" aria-hidden="true">
          <span className="studio-dot" />
          <span className="studio-col--name">Name</span>
          <span className="studio-col--role">Role</span>
        </div>
      ) : null}
      {people.map((p, i) => (
        <PersonRow key={`${p.id}:${p.name}:${p.role}`} store={store} person={p} index={i} mic={micPeople.has(p.id)} />
      ))}
      <div className="studio-buttons">
        <Button variant="ghost" icon="add" onClick={add}>
          Add a person
        </Button>
      </div>
    </section>
  );
}

/** Who is on a camera: the wide shot, a person, or nobody in particular. */
export function set_camera_person(project: ProjectDocument, angle: number, choice: string): ProjectDocument {
  const state = rozovav_state(project);
  let wideAngle = state.wideAngle;
  let people = state.people;
  if (choice === "everyone") {
    wideAngle = angle;
    people = people.map((p) => (p.angle === angle ? without_angle(p) : p));
  } else {
    if (wideAngle === angle) wideAngle = undefined;
    people = people.map((p) => (p.id === choice ? { ...p, angle } : p.angle === angle ? without_angle(p) : p));
  }
  const next = update_rozovav(project, { people });
  const rozovav = { ...rozovav_state(next) };
  if (wideAngle === undefined) delete rozovav.wideAngle;
  else rozovav.wideAngle = wideAngle;
  return { ...next, rozovav };
}

function without_angle(p: RozovavPerson): RozovavPerson {
  const out = { ...p };
  delete out.angle;
  return out;
}

function WhoIsOnEachCamera({ store, project, group }: { store: EditorStore; project: ProjectDocument; group: MultiClip }) {
  const state = rozovav_state(project);
  const options = [
    { value: "nobody", label: "Nobody in particular" },
    { value: "everyone", label: "Everyone (wide shot)" },
    ...state.people.map((p) => ({ value: p.id, label: p.name })),
  ];
  return (
    <section className="studio-section" aria-label="Who is on each camera">
      <h3 className="studio-section__title">Who is on each camera</h3>
      {group.angles.map((_, i) => {
        const value = state.wideAngle === i ? "everyone" : (state.people.find((p) => p.angle === i)?.id ?? "nobody");
        return (
          <div key={i} className="studio-row">
            <span className="studio-row__grow">Camera {i + 1}</span>
            <Dropdown
              label={`Who is on camera ${i + 1}`}
              value={value}
              options={options}
              onChange={(choice) => apply_episode(store, (p) => set_camera_person(p, i, choice), `Camera ${i + 1} updated.`)}
            />
          </div>
        );
      })}
    </section>
  );
}

function SmoothPlayback({ store, project, group }: { store: EditorStore; project: ProjectDocument; group: MultiClip }) {
  const proxies = useSyncExternalStore(subscribe_proxies, get_proxies);
  const on = group.angles.every((a) => proxies[a.source.path] !== undefined);
  const hint = on ? "Preview copies are ready." : cameras_need_proxies(project) ? "Recommended for these cameras." : "Makes small preview copies. Export still uses the originals.";
  const make = () =>
    run_panel_job(store, "cameras", "Making preview copies…", async (report: Report) => {
      const count = await make_camera_proxies(store.project(), (p) => report(p, "Making preview copies…"));
      store.notify({ tone: "success", text: `${count} preview copies ready. Playback is smoother now.` });
    });
  return <SwitchRow label="Smooth playback" hint={hint} checked={on} onChange={(next) => (next ? void make() : undefined)} />;
}
