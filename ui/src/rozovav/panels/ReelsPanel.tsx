// Reels: a 9:16 reel planned for each strong moment of the episode, each
// with its camera, one person only, caption font and trimmed range; exported
// one after another or handed to the sibling editor.

import { useMemo, useState } from "react";
import { asset_url, shell_op } from "../../app/bridge";
import { count_text } from "../../app/format";
import { Button, Dropdown } from "../../app/kit/controls";
import { pick_folder } from "../../app/folders";
import { update_settings, use_settings } from "../../app/stores/settings";
import { get_keyed_value, use_keyed_value } from "../../app/stores/session";
import { caption_fonts } from "../../captions/catalogue";
import type { Moment } from "../../editor/smart/moments";
import { use_editor, use_project, type EditorStore } from "../../editor/screen/store";
import { use_filmstrip } from "../../editor/timeline/preview_media";
import { use_user_fonts } from "../../export/user_fonts";
import { duration as project_duration } from "../../project/document";
import { source_time_at } from "../../project/ramp_math";
import type { ProjectDocument } from "../../project/types";
import { NO_SENTENCES, REEL_LENGTHS } from "../../reel-plan/plan";
import { format_chapter_time } from "../chapters";
import {
  build_episode_reel,
  DEFAULT_LONGEST_REEL,
  EMPTY_REEL_PLAN,
  episode_moments,
  episode_reel_file_name,
  export_episode_reel,
  free_episode_reel_path,
  levels_key,
  moment_range,
  reel_length_key,
  reel_plan_key,
  reels_folder,
  trim_reel,
  type EpisodeReelPlan,
  type ReelOptions,
  type ReelView,
  type TalkLevels,
} from "../episode_reels";
import { main_video_clips, rozovav_multicam, rozovav_state, send_projects_to_sibling } from "../multicam";
import { rozovav_level_grid } from "../switching";
import { transcript_on_timeline } from "../transcript";
import { NeedsCameras, NeedsTranscript, PanelJob, run_panel_job, StudioPanel, use_any_studio_job } from "./common";

export function ReelsPanel() {
  const store = use_editor();
  const project = use_project(store);
  if (!rozovav_multicam(project)) return <NeedsCameras store={store} title="Reels" icon="vertical" />;
  if (!rozovav_state(project).transcript?.length) return <NeedsTranscript store={store} title="Reels" icon="vertical" />;
  return <Reels store={store} project={project} />;
}

const STEPS = [-5, -1, 1, 5];
const signed = (n: number) => (n > 0 ? `+${n}` : `−${-n}`);

function Reels({ store, project }: { store: EditorStore; project: ProjectDocument }) {
  const busy = use_any_studio_job();
  const [plan, setPlan] = use_keyed_value<EpisodeReelPlan>(reel_plan_key(project.id), EMPTY_REEL_PLAN);
  const [length, setLength] = use_keyed_value<number>(reel_length_key(project.id), DEFAULT_LONGEST_REEL);
  const [levels, setLevels] = use_keyed_value<TalkLevels | null>(levels_key(project.id), null);
  const [editing, setEditing] = useState<string | null>(null);
  const state = rozovav_state(project);
  const duration = project_duration(project);
  const words = useMemo(() => transcript_on_timeline(project, state.transcript), [project, state.transcript]);

  // The plan as stored now: a job outlives the render that started it.
  const plan_now = () => get_keyed_value(reel_plan_key(project.id), EMPTY_REEL_PLAN);

  const make_plan = (longest: number) => {
    const moments = episode_moments(words, duration, longest);
    setPlan({ ...EMPTY_REEL_PLAN, moments });
    setEditing(null);
    if (moments.length === 0) store.notify({ tone: "info", text: NO_SENTENCES });
  };
  const set_opts = (id: string, patch: Partial<ReelOptions>) =>
    setPlan((p) => ({ ...p, opts: { ...p.opts, [id]: { ...p.opts[id], ...patch } } }));

  const keep_only = (id: string, person: number | undefined) => {
    set_opts(id, { keepOnly: person });
    if (person === undefined || levels) return;
    void run_panel_job(store, "reels", "Listening for who talks when…", async () => {
      setLevels(await rozovav_level_grid(store.project()));
    });
  };

  const export_reels = (moments: Moment[]) =>
    run_panel_job(store, "reels", "Exporting reels…", async (report) => {
      const folder = await reels_folder();
      const episode = store.project();
      let done = 0;
      for (const [k, m] of moments.entries()) {
        report((100 * k) / moments.length, `Exporting reel ${k + 1} of ${moments.length}`);
        const current = plan_now();
        const index = current.moments.findIndex((x) => x.id === m.id);
        const path = await free_episode_reel_path(folder, episode_reel_file_name(episode.name, index), current.exported[m.id]);
        const reel = build_episode_reel(episode, current, m, index, project_duration(episode), levels ?? undefined);
        const out = await export_episode_reel(reel, path);
        setPlan((p) => ({ ...p, exported: { ...p.exported, [m.id]: out } }));
        done++;
      }
      store.notify({
        tone: "success",
        text: `${count_text(done, "reel")} exported.`,
        action: { label: "Show", run: () => void shell_op("opener|reveal", { path: folder }).catch(() => {}) },
      });
    });

  const send = (moments: Moment[]) =>
    run_panel_job(store, "reels", moments.length === 1 ? "Sending the reel to Kavra…" : "Sending reels to Kavra…", async () => {
      const episode = store.project();
      const current = plan_now();
      const reels = moments.map((m) => build_episode_reel(episode, current, m, current.moments.findIndex((x) => x.id === m.id), project_duration(episode), levels ?? undefined));
      await send_projects_to_sibling(reels);
      store.notify({ tone: "success", text: `${count_text(reels.length, "reel")} sent. Open Kavra: they're under Recent projects.` });
    });

  const planned = plan.moments.length > 0;
  return (
    <StudioPanel icon="vertical" title="Reels" lede="We plan a 9:16 reel for each strong moment, cut on full sentences.">
      <PanelJob panel="reels" />
      <div className="studio-buttons">
        <Button variant={planned ? "secondary" : "primary"} icon="vertical" disabled={busy} onClick={() => make_plan(length)}>
          {planned ? "Plan the reels again" : "Make reels from this episode"}
        </Button>
      </div>
      <div className="studio-chips" role="radiogroup" aria-label="Longest reel">
        <span className="studio-chips__label">Longest reel</span>
        {REEL_LENGTHS.map((l) => (
          <button
            key={l}
            type="button"
            role="radio"
            aria-checked={length === l}
            className={length === l ? "speed-chip is-checked" : "speed-chip"}
            onClick={() => {
              setLength(l);
              if (planned) make_plan(l);
            }}
          >
            {l} s
          </button>
        ))}
      </div>
      {plan.moments.map((m, i) => (
        <ReelCard
          key={m.id}
          store={store}
          project={project}
          plan={plan}
          moment={m}
          index={i}
          editing={editing === m.id}
          busy={busy}
          onEdit={() => setEditing(editing === m.id ? null : m.id)}
          onOpts={(patch) => set_opts(m.id, patch)}
          onKeepOnly={(person) => keep_only(m.id, person)}
          onTrim={(edge, step) =>
            setPlan((p) => ({ ...p, trims: { ...p.trims, [m.id]: trim_reel(moment_range(p, m), edge, step, duration) } }))
          }
          onExport={() => void export_reels([m])}
          onSend={() => void send([m])}
        />
      ))}
      {planned ? <ReelsFolderRow /> : null}
      {planned ? (
        <div className="studio-buttons">
          <Button variant="primary" icon="export" disabled={busy} onClick={() => void export_reels(plan.moments)}>
            {`Export all ${plan.moments.length} as 9:16`}
          </Button>
          <Button icon="share" disabled={busy} onClick={() => void send(plan.moments)}>
            Send all to Kavra
          </Button>
        </div>
      ) : null}
    </StudioPanel>
  );
}

/** Where the reels go: the export folder of the settings, else the Videos folder; changed here too. */
function ReelsFolderRow() {
  const folder = use_settings().exportFolder;
  const change = () =>
    void pick_folder("Folder for your reels").then((picked) => {
      if (picked) update_settings({ exportFolder: picked });
    });
  return (
    <div className="studio-row" role="group" aria-label="Reels folder">
      <div className="studio-row__grow">
        <span>Reels folder</span>
        <span className="studio-row__hint studio-row__path" data-tip={folder || undefined}>
          {folder || "Your Videos folder"}
        </span>
      </div>
      <Button variant="ghost" icon="folder" onClick={change}>
        {folder ? "Change" : "Choose a folder"}
      </Button>
    </div>
  );
}

function ReelCover({ project, at }: { project: ProjectDocument; at: number }) {
  const clips = main_video_clips(project);
  const clip = clips.find((c) => c.start <= at && at < c.end);
  const source = clip?.source ?? rozovav_multicam(project)?.angles[0]?.source;
  const frames = use_filmstrip(source, true);
  let picture: string | undefined;
  if (frames?.length && source) {
    const d = source.durationSec ?? 0;
    const t = clip ? source_time_at(clip, at) : 0;
    picture = frames[d > 0 ? Math.min(frames.length - 1, Math.max(0, Math.floor((t / d) * frames.length))) : 0];
  }
  return <span className="studio-reel__cover" style={picture ? { backgroundImage: `url("${asset_url(picture)}")` } : undefined} aria-hidden="true" />;
}

function ReelCard(props: {
  store: EditorStore;
  project: ProjectDocument;
  plan: EpisodeReelPlan;
  moment: Moment;
  index: number;
  editing: boolean;
  busy: boolean;
  onEdit: () => void;
  onOpts: (patch: Partial<ReelOptions>) => void;
  onKeepOnly: (person: number | undefined) => void;
  onTrim: (edge: "start" | "end", step: number) => void;
  onExport: () => void;
  onSend: () => void;
}) {
  const { store, project, plan, moment, index, editing, busy } = props;
  const fonts = caption_fonts(use_user_fonts() as never);
  const state = rozovav_state(project);
  const range = moment_range(plan, moment);
  const opts = plan.opts[moment.id] ?? {};
  const views: { value: string; label: string }[] = [
    { value: "talking", label: "Who's talking" },
    ...state.people.map((p, i) => ({ value: `follow:${i}`, label: `Follow ${p.name}` })),
    ...(state.wideAngle !== undefined ? [{ value: "wide", label: "Wide shot" }] : []),
  ];
  const keeps = [{ value: "all", label: "Everyone talking" }, ...state.people.map((p, i) => ({ value: String(i), label: `Keep only ${p.name}` }))];
  const title = `Reel ${index + 1}`;
  return (
    <article className={editing ? "studio-reel is-editing" : "studio-reel"} aria-label={title}>
      <div className="studio-reel__top">
        <ReelCover project={project} at={range.start} />
        <div className="studio-row__grow">
          <button type="button" className="studio-reel__title" onClick={() => store.seek(range.start)}>
            {moment.title}
          </button>
          <span className="studio-reel__meta">{`Reel ${index + 1} · ${format_chapter_time(Math.round(range.start))} · ${Math.round(range.end - range.start)} s`}</span>
          {moment.reasons.length ? <span className="studio-reel__reasons">{moment.reasons.join(" · ")}</span> : null}
        </div>
      </div>
      <div className="studio-buttons">
        <Button variant="ghost" onClick={props.onEdit}>
          {editing ? "Done" : "Edit"}
        </Button>
        <Button disabled={busy} onClick={props.onExport}>
          {plan.exported[moment.id] ? "Export again" : "Export"}
        </Button>
        <Button variant="ghost" disabled={busy} onClick={props.onSend}>
          Send to Kavra
        </Button>
      </div>
      {editing ? (
        <div className="studio-section">
          <Dropdown label="Camera" value={opts.view ?? "talking"} options={views} onChange={(v) => props.onOpts({ view: v as ReelView })} />
          {state.people.length > 1 ? (
            <Dropdown
              label="Keep only"
              value={opts.keepOnly === undefined ? "all" : String(opts.keepOnly)}
              options={keeps}
              onChange={(v) => props.onKeepOnly(v === "all" ? undefined : Number(v))}
            />
          ) : null}
          <Dropdown label="Caption font" value={opts.font ?? fonts[0]?.id} options={fonts.map((f) => ({ value: f.id, label: f.label }))} onChange={(v) => props.onOpts({ font: v })} />
          {(["start", "end"] as const).map((edge) => (
            <div key={edge} className="studio-chips" role="group" aria-label={edge === "start" ? "Start" : "End"}>
              <span className="studio-chips__label">{edge === "start" ? "Start" : "End"}</span>
              {STEPS.map((step) => (
                <button key={step} type="button" className="speed-chip" aria-label={`${edge === "start" ? "Start" : "End"} ${signed(step)} s`} onClick={() => props.onTrim(edge, step)}>
                  {signed(step)} s
                </button>
              ))}
            </div>
          ))}
        </div>
      ) : null}
    </article>
  );
}
