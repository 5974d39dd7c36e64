// The plan view: one reel plan, from choosing the reel length through
// listening to the list of planned reels with their choices, previews and
// exports. It reads the plan from the session store and changes it only
// through the plan operations.

import { useEffect, useRef, useState } from "react";
import { asset_url, invoke_command, shell_op } from "../app/bridge";
import { videos_folder } from "../app/folders";
import { error_text } from "../app/errors";
import { count_text, format_duration } from "../app/format";
import { Button, Dropdown, IconButton, ProgressBar, Segmented, TitleBar, Toggle } from "../app/kit";
import type { ToastMessage } from "../app/kit/Toast";
import type { MediaInfo } from "../app/media";
import { get_settings, use_settings } from "../app/stores/settings";
import { CAPTION_FONTS, CAPTION_STYLES } from "../captions/catalogue";
import { time_saved_text } from "../editor/history";
import {
  change_reel_length,
  current_plan,
  export_reels,
  frame_where_needed,
  frame_reel_speakers,
  make_reel_projects,
  patch_reel,
  plan_reels,
  stop_exporting_reels,
  stop_planning,
  update_plan,
  use_plan_session,
  type ReelJob,
} from "./ops";
import {
  MINUTES_PER_REEL,
  PLAN_PRESETS,
  PLAN_QUALITIES,
  REEL_ASPECTS,
  REEL_LENGTHS,
  card_title,
  plan_size,
  reel_length,
  reels_are,
  type PlannedReel,
  type ReelPlanState,
  type ReelView,
} from "./plan";
import { kestrow_offer, send_reels_to_kestrow, type KestrowClient } from "./publish";
import { reel_watch_estimate } from "./wiring";
import { crop_at } from "../speakers/crop";
import type { CropPath } from "../speakers/types";
import "./reel_plan.css";

export interface ReelPlanProps {
  planId: string;
  onHome: () => void;
  onEditReel: (planId: string, reelId: string) => void;
  onJustEdit: (media: MediaInfo) => void;
  notify: (message: ToastMessage) => void;
}

const VIEWS: readonly { id: ReelView | "centre"; label: string }[] = [
  { id: "talking", label: "Who's talking" },
  { id: "follow", label: "Follow one" },
  { id: "both", label: "Both speakers" },
  { id: "centre", label: "Centre" },
];

// ---- stills ----------------------------------------------------------------------------

const stills = new Map<string, Promise<string>>();

/** The picture of the source at a time, kept for the session; a failure is forgotten. */
function still_of(path: string, time: number): Promise<string> {
  const t = Math.round(time * 10) / 10;
  const key = `${path}|${t}`;
  let found = stills.get(key);
  if (!found) {
    found = invoke_command<string>("render_still", { path, time: t });
    stills.set(key, found);
    found.catch(() => stills.delete(key));
  }
  return found;
}

function Still({ path, time, className }: { path: string; time: number; className?: string }) {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    still_of(path, time).then(
      (file) => live && setUrl(asset_url(file)),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [path, time]);
  return url ? <img className={className} src={url} alt="" draggable={false} /> : <span className={`${className ?? ""} skeleton`} />;
}

// ---- the screen ------------------------------------------------------------------------

export default function ReelPlan(props: ReelPlanProps) {
  const session = use_plan_session(props.planId);
  const plan = session ? (session.project.reelPlan as ReelPlanState) : undefined;
  const settings = use_settings();

  // An empty output folder takes the settings' folder, else the Videos folder.
  useEffect(() => {
    if (!plan || plan.export.folder) return;
    const fill = (folder: string | null | undefined) =>
      folder && update_plan(props.planId, (p) => (p.export.folder ? p : { ...p, export: { ...p.export, folder } }));
    if (settings.exportFolder) fill(settings.exportFolder);
    else void videos_folder().then(fill);
  }, [plan?.export.folder, settings.exportFolder, props.planId]);

  if (!session || !plan) return null;
  const working = session.analysis?.kind === "working" ? session.analysis : null;
  const failed = session.analysis?.kind === "error" ? session.analysis.message : null;
  const source = plan.source;

  let main;
  if (working && plan.reels.length === 0) {
    main = (
      <section className="reelplan__planning">
        <Still className="reelplan__still" path={source.path} time={source.durationSec / 2} />
        <div>
          <h1 className="reelplan__heading">Planning your reels</h1>
          <PlanningBar {...props} percent={working.percent} stage={working.stage} />
          <p className="reelplan__note">
            Everything runs on this computer. You can leave this screen: we keep working and the plan waits in Recent episodes on Home.
          </p>
        </div>
      </section>
    );
  } else if (!working && plan.status === "new") {
    main = <Setup {...props} plan={plan} error={failed} />;
  } else {
    main = (
      <>
        {working ? (
          <section className="reelplan__listening">
            <PlanningBar {...props} percent={working.percent} stage={working.stage} />
            <p className="reelplan__note">
              {`Heard ${format_duration(plan.heard ?? 0)} of ${format_duration(source.durationSec)}. More reels appear as we listen; the plan settles when it's done.`}
            </p>
          </section>
        ) : null}
        <ReelList {...props} plan={plan} jobs={session.jobs} exporting={session.exporting} />
      </>
    );
  }

  return (
    <div className="reelplan">
      <TitleBar
        title={
          <span className="reelplan__title">
            <Button variant="ghost" onClick={props.onHome}>
              Back
            </Button>
            <span className="reelplan__mark" aria-hidden="true" />
            <strong>{plan.status === "ready" ? "Your reel plan" : "Make reels from a long video"}</strong>
            <span className="reelplan__source">{`${source.fileName} · ${format_duration(source.durationSec)}`}</span>
          </span>
        }
      />
      <main className="reelplan__main">{main}</main>
    </div>
  );
}

function PlanningBar({ planId, notify, percent, stage }: ReelPlanProps & { percent: number; stage: string }) {
  return (
    <ProgressBar
      value={percent}
      label={stage}
      onCancel={() => {
        stop_planning(planId);
        notify({ tone: "info", text: "Stopped. What was heard so far is saved: continue any time." });
      }}
    />
  );
}

function Setup({ planId, plan, error, onJustEdit }: ReelPlanProps & { plan: ReelPlanState; error: string | null }) {
  const length = reel_length(plan);
  const resumable = plan.reels.length > 0 || plan.words.length > 0 || (plan.heard ?? 0) > 0;
  return (
    <section className="reelplan__setup">
      <Still className="reelplan__still" path={plan.source.path} time={plan.source.durationSec / 2} />
      <div className="reelplan__setup-text">
        <h1 className="reelplan__heading">Powerful moments, ready as reels</h1>
        <ol className="reelplan__steps">
          <li>We listen to your video on this computer.</li>
          <li>{`We find the strongest parts of the whole video: complete sentences that make sense together, up to ${length} seconds, with a strong first 3 seconds.`}</li>
          <li>{`You get a plan of about ${plan_size(plan.source.durationSec)} reels. Edit any of them, or export them all at once.`}</li>
        </ol>
        <fieldset className="reelplan__lengths">
          <legend>Reel length</legend>
          {REEL_LENGTHS.map((l) => (
            <label key={l}>
              <input type="radio" name="setup-length" aria-label={`Up to ${l} s`} checked={length === l} onChange={() => update_plan(planId, (p) => ({ ...p, length: l }))} />
              {`Up to ${l} s`}
            </label>
          ))}
        </fieldset>
        {error ? (
          <p className="reelplan__error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="reelplan__setup-actions">
          <Button variant="primary" size="lg" onClick={() => void plan_reels(planId)}>
            {resumable ? "Continue planning" : "Plan my reels"}
          </Button>
          <Button variant="ghost" onClick={() => onJustEdit(plan.source)}>
            Just edit the video instead
          </Button>
        </div>
      </div>
    </section>
  );
}

// ---- the reel list ---------------------------------------------------------------------

function ReelList(props: ReelPlanProps & { plan: ReelPlanState; jobs: Record<string, ReelJob>; exporting: boolean }) {
  const { planId, plan, exporting, notify } = props;
  const [making, setMaking] = useState(false);
  const [kestrow, setKestrow] = useState<KestrowClient[] | null>(null);
  const [client, setClient] = useState<string>("");
  const selected = plan.reels.filter((r) => r.selected);
  const all = plan.reels.length > 0 && selected.length === plan.reels.length;
  const exported = plan.reels.filter((r) => r.outputPath);

  useEffect(() => {
    let live = true;
    kestrow_offer().then((clients) => live && setKestrow(clients));
    return () => {
      live = false;
    };
  }, []);

  if (plan.reels.length === 0 && plan.status === "ready") {
    return (
      <section className="reelplan__empty empty-state">
        <strong>No reels left in this plan</strong>
        <span>You removed every planned reel. Plan again to get a fresh set.</span>
        <Button variant="primary" onClick={() => update_plan(planId, (p) => ({ ...p, status: "new" }))}>
          Plan again
        </Button>
      </section>
    );
  }

  const start = async () => {
    setMaking(true);
    try {
      const ids = selected.map((r) => r.id);
      if (!(await frame_where_needed(planId, ids))) return;
      const made = await make_reel_projects(planId, ids);
      notify({ tone: "success", text: `${reels_are(made.length)} ready. Edit any of them, or export them all.` });
    } catch (error) {
      notify({ tone: "danger", text: `That didn't work. ${error_text(error)}` });
    } finally {
      setMaking(false);
    }
  };

  const saved_minutes = selected.length * MINUTES_PER_REEL;
  const chosen_client = client || kestrow?.[0]?.id || "";
  return (
    <section className="reelplan__list">
      <div className="reelplan__bar">
        <label className="reelplan__all">
          <input type="checkbox" aria-label="Select all" checked={all} onChange={() => update_plan(planId, (p) => ({ ...p, reels: p.reels.map((r) => ({ ...r, selected: !all })) }))} />
          Select all
        </label>
        <span className="reelplan__count">{`${selected.length} of ${plan.reels.length} selected · saves about ${time_saved_text(saved_minutes)} of editing`}</span>
        <span className="reelplan__bar-actions">
          <Button disabled={selected.length === 0 || making || exporting} onClick={() => void start()}>
            {making ? "Making reels…" : `Start (${selected.length})`}
          </Button>
          {exporting ? (
            <Button onClick={() => stop_exporting_reels(planId)}>Stop exporting</Button>
          ) : (
            <Button variant="primary" disabled={selected.length === 0} onClick={() => void run_export(props, selected.map((r) => r.id))}>
              {`Export all (${selected.length})`}
            </Button>
          )}
        </span>
      </div>
      <div className="reelplan__settings">
        <fieldset className="reelplan__lengths">
          <legend>Reel length</legend>
          {REEL_LENGTHS.map((l) => (
            <label key={l}>
              <input type="radio" name="list-length" aria-label={`${l} s reels`} checked={reel_length(plan) === l} onChange={() => change_reel_length(planId, l)} />
              {`${l} s`}
            </label>
          ))}
        </fieldset>
        <span className="reelplan__label">Made for</span>
        <Dropdown
          label="Made for"
          value={plan.export.preset}
          options={PLAN_PRESETS.map((p) => ({ value: p.id, label: p.title }))}
          onChange={(id) =>
            update_plan(planId, (p) => {
              const preset = PLAN_PRESETS.find((x) => x.id === id)!;
              const quality = p.export.quality === "ultra" ? "ultra" : preset.quality;
              const aspect = preset.aspect;
              const reels = aspect === "16:9" ? p.reels : p.reels.map((r) => ({ ...r, aspect }));
              return { ...p, export: { ...p.export, preset: id, quality }, reels };
            })
          }
        />
        <span className="reelplan__label">Quality</span>
        <Dropdown
          label="Quality"
          value={plan.export.quality}
          options={PLAN_QUALITIES.map((q) => ({ value: q.id, label: q.label }))}
          onChange={(quality) => update_plan(planId, (p) => ({ ...p, export: { ...p.export, quality } }))}
        />
        <div className="reelplan__folder">
          <span>Save to</span>
          <span className="reelplan__folder-path">{plan.export.folder || "Choose a folder"}</span>
          <Button
            onClick={async () => {
              const picked = await shell_op<string | string[] | null>("dialog|open", {
                title: "Save reels to",
                directory: true,
                multiple: false,
                defaultPath: plan.export.folder || undefined,
              }).catch(() => null);
              const folder = Array.isArray(picked) ? picked[0] : picked;
              if (folder) update_plan(planId, (p) => ({ ...p, export: { ...p.export, folder } }));
            }}
          >
            Change
          </Button>
        </div>
        {kestrow && kestrow.length > 0 && exported.length > 0 ? (
          <div className="reelplan__kestrow">
            <strong>Kestrow</strong>
            {kestrow.length > 1 ? (
              <Dropdown label="Kestrow client" value={chosen_client} options={kestrow.map((c) => ({ value: c.id, label: c.name }))} onChange={setClient} />
            ) : null}
            <Button
              disabled={!chosen_client}
              onClick={async () => {
                const plan_now = current_plan(planId);
                if (!plan_now) return;
                const sent = await send_reels_to_kestrow(plan_now, chosen_client, get_settings().captionLanguage);
                notify(
                  sent > 0
                    ? { tone: "success", text: `Sending ${count_text(sent, "reel")} to Kestrow. It keeps going if you close Kavra.` }
                    : { tone: "danger", text: "We couldn't send to Kestrow. Check the connection in Settings." },
                );
              }}
            >
              {`Send all ${exported.length} to Kestrow`}
            </Button>
          </div>
        ) : null}
      </div>
      <div className="reelplan__grid">
        {plan.reels.map((reel, i) => (
          <ReelCard key={reel.id} {...props} reel={reel} number={i + 1} job={props.jobs[reel.id]} />
        ))}
      </div>
    </section>
  );
}

async function run_export(props: ReelPlanProps, ids: string[]): Promise<void> {
  const { planId, notify } = props;
  try {
    if (!(await frame_where_needed(planId, ids))) return;
    const saved = await export_reels(planId, ids);
    if (saved > 0) {
      const folder = current_plan(planId)?.export.folder ?? "";
      notify({
        tone: "success",
        text: `${reels_are(saved)} saved.`,
        action: { label: "Open folder", run: () => void shell_op("opener|reveal", { path: folder }).catch(() => {}) },
      });
    }
  } catch (error) {
    notify({ tone: "danger", text: error_text(error) });
  }
}

// ---- one reel --------------------------------------------------------------------------

function ReelCard(props: ReelPlanProps & { plan: ReelPlanState; reel: PlannedReel; number: number; job?: ReelJob; exporting: boolean }) {
  const { planId, plan, reel, number, job, exporting } = props;
  const [previewing, setPreviewing] = useState(false);
  const [watch, setWatch] = useState<number | null>(null);
  const m = reel.moment;
  const seconds = Math.max(0, m.end - m.start);
  const view = reel.speakerView ? (reel.view ?? "talking") : "centre";

  useEffect(() => {
    let live = true;
    reel_watch_estimate(plan, reel).then(
      (percent) => live && setWatch(percent),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [reel.moment, reel.captionStyle, reel.aspect]);

  const frame_then = async (then: () => void | Promise<void>) => {
    if (!(await frame_where_needed(planId, [reel.id]))) return;
    await then();
  };

  const choose_view = (next: ReelView | "centre") => {
    if (next === "centre") return patch_reel(planId, reel.id, { speakerView: false });
    if (next === (reel.view ?? "talking") && reel.crops?.[reel.aspect]) return patch_reel(planId, reel.id, { speakerView: true });
    patch_reel(planId, reel.id, { view: next, crops: undefined, speakerView: true, keepOnly: next === "follow" ? reel.keepOnly : undefined });
    void frame_reel_speakers(planId, reel.id);
  };

  const pick_person = (id: number) => {
    const v = reel.view ?? "talking";
    const chosen = reel.speakerIds ?? [];
    if (v === "follow") {
      patch_reel(planId, reel.id, { speakerIds: [id], crops: undefined, keepOnly: reel.keepOnly !== undefined ? id : undefined });
    } else if (!chosen.includes(id)) {
      patch_reel(planId, reel.id, { speakerIds: [chosen[chosen.length - 1], id].filter((x) => x !== undefined), crops: undefined });
    } else return;
    void frame_reel_speakers(planId, reel.id);
  };

  const people = reel.speakers ?? [];
  const picker = reel.analysisId && (reel.view === "follow" || reel.view === "both") && people.length > 1;

  return (
    <article className="reel-card" aria-label={`Reel ${number}`}>
      <div className={`reel-card__picture reel-card__picture--${reel.aspect.replace(":", "-")}`}>
        {previewing ? (
          <Preview reel={reel} path={plan.source.path} onEnd={() => setPreviewing(false)} />
        ) : (
          <>
            <Still className="reel-card__still" path={plan.source.path} time={m.start + Math.min(1, seconds / 2)} />
            <IconButton icon="play" label={`Preview reel ${number}`} className="reel-card__play" onClick={() => void frame_then(() => setPreviewing(true))} />
          </>
        )}
        <label className="reel-card__include">
          <input type="checkbox" aria-label={`Include reel ${number}`} checked={reel.selected} onChange={() => patch_reel(planId, reel.id, { selected: !reel.selected })} />
        </label>
        <span className="reel-card__hook" data-tip="Hook score: how strongly it opens">
          <span className="sr-only">Hook score </span>
          {m.hookScore}
        </span>
        <span className="reel-card__length">
          <span className="sr-only">Length </span>
          {format_duration(seconds)}
        </span>
      </div>
      <h3 className="reel-card__title">{card_title(reel, number)}</h3>
      <p className="reel-card__watch">
        {watch !== null ? `Viewers watch about ${watch}% (${Math.round((seconds * watch) / 100)} s) · starts at ${format_duration(m.start)}` : `Starts at ${format_duration(m.start)}`}
        {reel.edited ? <span className="reel-card__tag">Edited</span> : null}
      </p>
      <div className="reel-card__reasons">
        {(m.reasons.length ? m.reasons : ["Complete thought"]).map((r) => (
          <span key={r} className="chip">
            {r}
          </span>
        ))}
      </div>
      <div className="reel-card__choices">
        <Segmented label="Shape" value={reel.aspect} options={REEL_ASPECTS} onChange={(aspect) => patch_reel(planId, reel.id, { aspect })} />
        <Dropdown
          label="Captions"
          value={reel.captionStyle ?? "none"}
          options={[...CAPTION_STYLES.map((s) => ({ value: s.id, label: `Captions: ${s.name}` })), { value: "none", label: "No captions" }]}
          onChange={(id) => patch_reel(planId, reel.id, { captionStyle: id === "none" ? null : id })}
        />
        {reel.captionStyle !== null ? (
          <Dropdown
            label="Caption font"
            value={reel.captionFont ?? "manrope"}
            options={CAPTION_FONTS.map((f) => ({ value: f.id, label: `Font: ${f.label}` }))}
            onChange={(captionFont) => patch_reel(planId, reel.id, { captionFont })}
          />
        ) : null}
        <span data-tip={(plan.people ?? 0) >= 2 ? `We saw ${plan.people} people. Pick how the frame shows them.` : "How the frame shows the people in it."}>
          <Dropdown label="Speaker view" value={view} options={VIEWS.map((v) => ({ value: v.id, label: v.label }))} onChange={choose_view} />
        </span>
      </div>
      {picker ? (
        <div className="reel-card__people" role="group" aria-label={reel.view === "follow" ? "Who should we follow?" : "Pick the two people to show"}>
          <span>{reel.view === "follow" ? "Who should we follow?" : "Pick the two people to show"}</span>
          {people.map((p) => (
            <button
              key={p.id}
              type="button"
              className={(reel.speakerIds ?? []).includes(p.id) ? "chip is-active" : "chip"}
              data-tip={`${Math.round(p.talkTimeSec)} s talking`}
              onClick={() => pick_person(p.id)}
            >
              {p.thumbnailPath ? <img src={asset_url(p.thumbnailPath)} alt="" /> : null}
              {p.label}
            </button>
          ))}
          {reel.view === "follow" ? (
            <span data-tip="Cut out every part where someone else is talking">
              <Toggle
                label="Keep only this speaker"
                checked={reel.keepOnly !== undefined}
                onChange={(on) => patch_reel(planId, reel.id, { keepOnly: on ? reel.speakerIds?.[0] : undefined })}
              />
            </span>
          ) : null}
        </div>
      ) : null}
      <JobLine job={job} />
      <div className="reel-card__actions">
        <Button onClick={() => (previewing ? setPreviewing(false) : void frame_then(() => setPreviewing(true)))}>{previewing ? "Stop" : "Preview"}</Button>
        <Button disabled={exporting} onClick={() => void frame_then(() => props.onEditReel(planId, reel.id))}>
          Edit
        </Button>
        <Button disabled={exporting} onClick={() => void run_export(props, [reel.id])}>
          Export
        </Button>
        <Button variant="ghost" onClick={() => update_plan(planId, (p) => ({ ...p, reels: p.reels.filter((r) => r.id !== reel.id) }))}>
          Remove from plan
        </Button>
      </div>
    </article>
  );
}

function JobLine({ job }: { job?: ReelJob }) {
  if (!job) return null;
  switch (job.kind) {
    case "queued":
      return <p className="reel-card__job">Waiting to export…</p>;
    case "exporting":
      return <ProgressBar value={job.percent} label="Exporting" />;
    case "speaker":
      return <ProgressBar value={job.percent} label="Finding who's talking" />;
    case "error":
      return (
        <p className="reel-card__job reelplan__error" role="alert">
          {job.message}
        </p>
      );
    case "exported":
      return (
        <p className="reel-card__job">
          Saved{" "}
          <Button variant="ghost" onClick={() => void shell_op("opener|reveal", { path: job.outputPath }).catch(() => {})}>
            Show in folder
          </Button>
        </p>
      );
  }
}

/** The source limited to the reel's range; with framing, moved by the crop at each frame. */
function Preview({ reel, path, onEnd }: { reel: PlannedReel; path: string; onEnd: () => void }) {
  const video = useRef<HTMLVideoElement>(null);
  const { start, end } = reel.moment;
  const crop = reel.speakerView ? reel.crops?.[reel.aspect] : undefined;
  useEffect(() => {
    const v = video.current;
    if (!v) return;
    v.play().catch(() => {});
    let frame = 0;
    const tick = () => {
      if (v.currentTime >= end) {
        v.pause();
        onEnd();
        return;
      }
      const view = crop ? crop_at(crop as CropPath, v.currentTime)[0] : undefined;
      if (view) Object.assign(v.style, view.style);
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [end, crop]);
  return (
    <video
      ref={video}
      className={crop ? "reel-card__video reel-card__video--framed" : "reel-card__video"}
      src={`${asset_url(path, "media")}#t=${start.toFixed(2)},${end.toFixed(2)}`}
      controls={!crop}
    />
  );
}
