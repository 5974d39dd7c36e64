// The speaker view of a clip: who is framed (a tile per view), how the virtual
// camera moves, who is chosen, keeping one speaker, and (in the full form)
// naming the people so later projects know them.

import { useEffect, useState, type ReactNode } from "react";
import { asset_url, invoke_command } from "../../app/bridge";
import { Button, ProgressBar, Toggle } from "../../app/kit/controls";
import { Icon } from "../../app/kit/icons";
import { notify } from "../../app/kit/toasts";
import { use_keyed_running, use_keyed_value } from "../../app/stores/session";
import { cut_source_ranges } from "../../editor/smart/cuts";
import { update_clip } from "../../project/model";
import type { ProjectDocument, TimelineClip } from "../../project/types";
import { covering_analysis, covers, store_analysis, update_analysis, use_speaker_analysis } from "../cache";
import { cached_speakers } from "../client";
import {
  DEFAULT_CAMERA,
  SPEAKER_VIEWS,
  apply_speaker_view,
  clip_source_range,
  clip_view,
  plan_clip_crop,
  speaker_job_key,
  type ApplyProject,
  type FramingProgress,
} from "../framing";
import { keep_only_ranges } from "../regions";
import type { CameraChoice, CropPath, ReframeAnalysis, SpeakerViewId } from "../types";
import {
  NAME_LIMIT,
  name_to_save,
  names_note,
  offers_keep_only,
  people_question,
  place_label,
  rename_speaker,
  replan_camera,
  shows_people,
  speaker_name,
  swap_label,
  talk_tip,
  toggle_both,
} from "./choices";
import "../../styles/speakers.css";

export interface SpeakerViewProps {
  doc: ProjectDocument;
  clip: TimelineClip;
  form: "compact" | "full";
  apply: ApplyProject;
}

function message_of(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function crop_path_of(clip: TimelineClip): CropPath | undefined {
  const p = clip.cropPath as CropPath | null | undefined;
  return p && typeof p === "object" && Array.isArray(p.keyframes) ? p : undefined;
}

/** A small drawing of what each view frames. */
function ViewDrawing({ view }: { view: SpeakerViewId }) {
  const head = (cx: number, cy: number, r = 3.2) => (
    <>
      <circle cx={cx} cy={cy} r={r} />
      <path d={`M${cx - r * 1.7} ${cy + r * 3.2}a${r * 1.7} ${r * 1.5} 0 0 1 ${r * 3.4} 0`} />
    </>
  );
  return (
    <svg className="spk__drawing" viewBox="0 0 24 32" aria-hidden="true">
      <rect x="1" y="1" width="22" height="30" rx="3" className="spk__frame" />
      {view === "talking" && (
        <>
          {head(12, 12)}
          <path d="M18 7q2 2 0 4M20 5q3.5 4 0 8" className="spk__wave" />
        </>
      )}
      {view === "follow" && (
        <>
          {head(12, 12)}
          <rect x="6" y="6" width="12" height="16" rx="2" className="spk__target" />
        </>
      )}
      {view === "both" && (
        <>
          <line x1="1" y1="16" x2="23" y2="16" className="spk__split" />
          {head(12, 6.5, 2.4)}
          {head(12, 21.5, 2.4)}
        </>
      )}
      {view === "centre" && (
        <>
          {head(12, 13)}
          <path d="M12 2v3M12 27v3M2 16h3M19 16h3" className="spk__wave" />
        </>
      )}
    </svg>
  );
}

function Face({ path }: { path?: string | null }) {
  return path ? <img className="spk__face" src={asset_url(path)} alt="" draggable={false} /> : <Icon name="user" size={20} />;
}

/** A slider that reports its value when it is let go (pointer up or a key released). */
function CameraSlider(props: { label: string; low: string; high: string; value: number; onCommit: (value: number) => void }) {
  const [value, setValue] = useState(props.value);
  useEffect(() => setValue(props.value), [props.value]);
  const commit = () => {
    if (value !== props.value) props.onCommit(value);
  };
  return (
    <label className="spk__slider">
      <span className="spk__slider-label">{props.label}</span>
      <input
        type="range"
        min={0}
        max={1}
        step={0.05}
        value={value}
        aria-label={props.label}
        onChange={(e) => setValue(Number(e.currentTarget.value))}
        onPointerUp={commit}
        onKeyUp={commit}
      />
      <span className="spk__slider-ends" aria-hidden="true">
        <span>{props.low}</span>
        <span>{props.high}</span>
      </span>
    </label>
  );
}

interface Person {
  id: string;
  name: string;
}

function RememberedPeople({ onError }: { onError: (message: string) => void }) {
  const [people, setPeople] = useState<Person[]>([]);
  const load = () =>
    invoke_command<Person[]>("people_list")
      .then((list) => setPeople(Array.isArray(list) ? list : []))
      .catch((e) => onError(message_of(e)));
  useEffect(() => {
    void load();
  }, []);
  if (people.length === 0) return null;
  return (
    <div className="spk__remembered" aria-label="People Kavra remembers">
      {people.map((p) => (
        <span key={p.id} className="chip spk__person-chip">
          {p.name}
          <button
            type="button"
            className="spk__forget"
            aria-label={`Forget ${p.name}`}
            data-tip="Forget this person on this computer"
            onClick={() =>
              void invoke_command("people_forget", { id: p.id })
                .then(load)
                .catch((e) => onError(message_of(e)))
            }
          >
            <Icon name="close" size={14} />
          </button>
        </span>
      ))}
    </div>
  );
}

function Names({ path, analysis, onError }: { path: string; analysis: ReframeAnalysis; onError: (message: string) => void }) {
  const [drafts, setDrafts] = useState<Record<number, string>>({});
  const [version, setVersion] = useState(0);
  const leave = async (id: number, old: string) => {
    const name = name_to_save(drafts[id] ?? old, old);
    setDrafts((d) => {
      const { [id]: _gone, ...rest } = d;
      return rest;
    });
    if (!name) return;
    try {
      await rename_speaker(analysis, id, name, {
        remember: (n, embedding) => invoke_command("people_remember", { name: n, embedding }),
        update: (change) => update_analysis(path, change),
      });
      setVersion((v) => v + 1);
    } catch (e) {
      onError(message_of(e));
    }
  };
  return (
    <section className="spk__names" aria-label="Names">
      <h4 className="spk__heading">Names</h4>
      {analysis.speakers.map((s) => (
        <label key={s.id} className="spk__name-row">
          <Face path={s.thumbnailPath} />
          <input
            className="text-field"
            aria-label={`Name of ${s.label}`}
            maxLength={NAME_LIMIT}
            value={drafts[s.id] ?? s.label}
            onChange={(e) => {
              const text = e.currentTarget.value;
              setDrafts((d) => ({ ...d, [s.id]: text }));
            }}
            // the editor's shortcuts must not see typing
            onKeyDown={(e) => {
              e.stopPropagation();
              if (e.key === "Enter") e.currentTarget.blur();
            }}
            onBlur={() => void leave(s.id, s.label)}
          />
        </label>
      ))}
      <p className="help">{names_note(analysis)}</p>
      <RememberedPeople key={version} onError={onError} />
    </section>
  );
}

export function SpeakerView({ doc, clip, form, apply }: SpeakerViewProps) {
  const path = clip.source?.path ?? "";
  const range = clip_source_range(clip);
  const held = use_speaker_analysis(path);
  const analysis = covers(held, range.start, range.end) ? held : undefined;
  const key = speaker_job_key(clip.id);
  const busy = use_keyed_running(key);
  const [progress] = use_keyed_value<FramingProgress | null>(key, null);
  const [error, setError] = useState<string | null>(null);
  const crop = crop_path_of(clip);
  const view = clip_view(clip);
  const camera = crop?.camera ?? DEFAULT_CAMERA;
  const [chosen, setChosen] = useState<number[]>(crop?.speakerIds ?? []);
  useEffect(() => setChosen(crop?.speakerIds ?? []), [crop?.speakerIds?.join(",")]);

  // A clip opened again finds an analysis made earlier, quietly.
  useEffect(() => {
    if (!path || covering_analysis(path, range.start, range.end)) return;
    let gone = false;
    cached_speakers(path, range.start, range.end)
      .then((found) => {
        if (found && !gone) store_analysis(found, path);
      })
      .catch(() => undefined);
    return () => {
      gone = true;
    };
  }, [path, range.start, range.end]);

  const run = (choice: { view: SpeakerViewId; speakerIds?: number[]; camera?: CameraChoice }) => {
    setError(null);
    apply_speaker_view(doc, clip.id, choice, apply).catch((e) => setError(message_of(e)));
  };

  const change_camera = (next: CameraChoice) => {
    setError(null);
    replan_camera(camera, next, {
      held: () => covering_analysis(path, range.start, range.end),
      earlier: async () => {
        const found = await cached_speakers(path, range.start, range.end);
        if (found) store_analysis(found, path);
        return found;
      },
      plan: (a, cam) => plan_clip_crop(a, clip, doc.aspect, { view, speakerIds: crop?.speakerIds, camera: cam }),
    })
      .then((out) => {
        if (!out) return;
        if (!out.path) return setError(out.message);
        const planned = out.path;
        apply((d) => update_clip(d, clip.id, { cropPath: planned }));
        notify({ tone: "success", text: out.message });
      })
      .catch((e) => setError(message_of(e)));
  };

  const keep_only = (id: number) => {
    if (!analysis) return;
    setError(null);
    const name = speaker_name(analysis, id);
    const own = analysis.speechSegments.filter((s) => s.speakerId === id && s.end > range.start && s.start < range.end);
    if (own.length === 0) return setError(`We didn't hear ${name} talking in this clip.`);
    const cuts = keep_only_ranges(analysis.speechSegments, id, range.start, range.end);
    if (cuts.length === 0) return setError(`Only ${name} talks in this clip already.`);
    apply((d) => cut_source_ranges(d, clip.id, cuts.map(([start, end]) => ({ start, end }))));
    notify({ tone: "success", text: `Kept only ${name}.` });
  };

  const speakers = analysis?.speakers ?? [];
  const question = people_question(view, speakers.length);
  const both_two = view === "both" && chosen.length === 2;
  const label = progress?.label ?? "Working…";

  let people: ReactNode = null;
  if (shows_people(view, analysis, busy) && question) {
    people = (
      <div className="spk__people">
        <p className="spk__question">{question}</p>
        <div className="spk__people-row">
          {speakers.map((s) => {
            const at = view === "both" ? chosen.indexOf(s.id) : (crop?.speakerIds ?? [])[0] === s.id ? 0 : -1;
            return (
              <button
                key={s.id}
                type="button"
                className={at >= 0 ? "spk__person is-chosen" : "spk__person"}
                aria-pressed={at >= 0}
                data-tip={talk_tip(s)}
                onClick={() => {
                  if (view === "follow") return run({ view: "follow", speakerIds: [s.id] });
                  const next = toggle_both(chosen, s.id);
                  setChosen(next);
                  if (next.length === 2) run({ view: "both", speakerIds: next });
                }}
              >
                <Face path={s.thumbnailPath} />
                <span className="spk__person-name">{s.label}</span>
                {view === "both" && at >= 0 && <span className="spk__place">{place_label(doc.aspect, at)}</span>}
              </button>
            );
          })}
        </div>
        {both_two && (
          <button type="button" className="chip spk__swap" onClick={() => run({ view: "both", speakerIds: [chosen[1], chosen[0]] })}>
            {swap_label(doc.aspect)}
          </button>
        )}
        {offers_keep_only(view, crop, analysis) && (
          <Button variant="secondary" data-tip="Cut out every part where someone else is talking" onClick={() => keep_only(crop!.speakerIds![0])}>
            Keep only this speaker
          </Button>
        )}
      </div>
    );
  }

  return (
    <div className={`spk spk--${form}`}>
      <div className="spk__tiles" role="radiogroup" aria-label="Who should we show?">
        {SPEAKER_VIEWS.map((v) => (
          <button
            key={v.id}
            type="button"
            role="radio"
            aria-checked={view === v.id}
            className={view === v.id ? "spk__tile is-checked" : "spk__tile"}
            disabled={busy}
            data-tip={v.hint}
            onClick={() => run({ view: v.id, speakerIds: crop?.speakerIds })}
          >
            <ViewDrawing view={v.id} />
            <span className="spk__tile-label">{v.label}</span>
            {form === "full" && <span className="spk__tile-hint">{v.hint}</span>}
          </button>
        ))}
      </div>
      {error && (
        <p className="help is-error" role="alert">
          {error}
        </p>
      )}
      {busy && <ProgressBar value={progress?.percent} label={label.endsWith("…") ? label : `${label}…`} />}
      {!busy && view !== "centre" && crop && (
        <div className="spk__camera">
          {form === "compact" && <h4 className="spk__heading">Camera</h4>}
          <CameraSlider label="Smoothness" low="Steady" high="Responsive" value={camera.smoothness} onCommit={(v) => change_camera({ ...camera, smoothness: v })} />
          {form === "compact" && view === "talking" && (
            <CameraSlider label="Switch speed" low="Slow" high="Quick" value={camera.switchSpeed} onCommit={(v) => change_camera({ ...camera, switchSpeed: v })} />
          )}
          {form === "compact" && (
            <div className="field-row" data-tip="One fixed framing per shot, no panning">
              <span>Stay locked</span>
              <Toggle label="Stay locked" checked={camera.locked} onChange={(locked) => change_camera({ ...camera, locked })} />
            </div>
          )}
        </div>
      )}
      {people}
      {form === "full" && !busy && analysis && speakers.length > 0 && <Names path={path} analysis={analysis} onError={setError} />}
    </div>
  );
}
