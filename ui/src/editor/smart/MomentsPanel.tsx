// The Moments tab: finds the moments of one video that work best as reels,
// lists them with their hook scores, and opens one reel or makes all of them.
// Its result is kept per video in the session store, so leaving the tab and
// coming back shows it again.

import { useState } from "react";
import { error_text } from "../../app/errors";
import { format_duration, count_text } from "../../app/format";
import { Button, Dropdown, ProgressBar } from "../../app/kit";
import type { MediaInfo } from "../../app/media";
import { run_once, set_keyed_value, use_keyed_running, use_keyed_value } from "../../app/stores/session";
import { use_settings } from "../../app/stores/settings";
import { use_setup_group_pending } from "../../app/setup_store";
import { can_frame_media, find_video_moments, pipeline, LISTENING, type SpeakerViewChoice } from "../../batch/pipeline";
import type { ProjectDocument } from "../../project/types";
import type { Moment } from "./moments";
import "../../reel-plan/wiring";
import { reels_are } from "../../reel-plan/plan";
import { import_media } from "../actions/behaviours";
import "./smart.css";
import { MoreSettings, SmartCard } from "../panels/blocks";
import { use_app_links, use_editor } from "../screen/store";

export type MomentsState =
  | { kind: "idle" }
  | { kind: "working"; percent: number; stage: string }
  | { kind: "done"; moments: Moment[] }
  | { kind: "error"; message: string };

/** How many moments a video gives: one per five minutes, from 3 to 10. */
export function moments_count(durationSec: number): number {
  return Math.max(3, Math.min(10, Math.round(durationSec / 300)));
}

export const NO_MOMENTS = "We couldn't find clear moments. Try a video with more talking.";
export const ENGINE_SETTING_UP = "The on-device captions engine is still being set up.";

const IDLE: MomentsState = { kind: "idle" };
const key_of = (path: string) => `autocut:${path}`;

const VIEWS: readonly { value: SpeakerViewChoice; label: string; note: string }[] = [
  { value: "talking", label: "Who's talking", note: "We find the people when each reel opens." },
  { value: "follow", label: "Follow one", note: "We follow the person who talks most. Pick someone else in Speaker view." },
  { value: "both", label: "Both speakers", note: "We find the people when each reel opens." },
  { value: "centre", label: "Centre", note: "Keeps the middle of the picture. Change it per clip any time." },
];

/** Finds the moments of one video; one search per video at a time. */
export function find_moments_of(video: MediaInfo): Promise<void> {
  const key = key_of(video.path);
  const set = (state: MomentsState) => set_keyed_value<MomentsState>(key, IDLE, state);
  return run_once(key, async () => {
    set({ kind: "working", percent: 0, stage: LISTENING });
    try {
      const moments = await find_video_moments(video, moments_count(video.durationSec), (percent, stage) => set({ kind: "working", percent, stage }));
      if (moments.length === 0) return set({ kind: "error", message: NO_MOMENTS });
      set({ kind: "done", moments });
      set_keyed_value<string | null>(`${key}:picked`, null, moments[0].id);
    } catch (error) {
      set({ kind: "error", message: `That didn't work. ${error_text(error)}` });
    }
  });
}

/** A moment as a reel project; a video that can be framed carries the chosen view for the editor to apply. */
export function moment_reel_project(video: MediaInfo, moment: Moment, index: number, total: number, view: SpeakerViewChoice): ProjectDocument {
  const project = pipeline().moment_project(video, moment, index, total);
  return can_frame_media(video) && view !== "centre" ? { ...project, pendingSpeakerView: view } : project;
}

export function MomentsPanel() {
  const store = use_editor();
  const app = use_app_links(store);
  const mode = use_settings().mode;
  const videos = (app?.media ?? []).filter((m) => m.hasVideo && m.hasAudio) as MediaInfo[];
  const [chosenPath, setChosen] = useState<string | null>(null);
  const video = videos.find((v) => v.path === chosenPath) ?? videos[0];
  const key = key_of(video?.path ?? "");
  const [state, setState] = use_keyed_value<MomentsState>(key, IDLE);
  const [picked, setPicked] = use_keyed_value<string | null>(`${key}:picked`, null);
  const [view, setView] = use_keyed_value<SpeakerViewChoice>("autocut:view", "centre");
  const [minScore, setMinScore] = useState(0);
  const running = use_keyed_running(key);
  // Finding moments starts by listening: not while the setup still fetches the speech model.
  const engine_pending = use_setup_group_pending("captions");

  if (!video) {
    return (
      <SmartCard icon="auto-cut" title="Start with a long video" lede="Import a podcast, interview or vlog. We find the reels inside it.">
        <Button variant="primary" icon="import" disabled={!app || app.importing} onClick={() => void import_media(store)}>
          {app?.importing ? "Reading your file…" : "Import a long video"}
        </Button>
      </SmartCard>
    );
  }

  const shown = state.kind === "done" ? state.moments.filter((m) => m.hookScore >= minScore) : [];
  const open_reel = (m: Moment) => {
    const index = shown.indexOf(m);
    app?.onOpenProject(moment_reel_project(video, m, Math.max(0, index), shown.length, view));
  };
  const make_all = async () => {
    const projects = shown.map((m, i) => moment_reel_project(video, m, i, shown.length, view));
    await Promise.all(projects.map((p) => pipeline().autosave(p).catch(() => {})));
    store.notify({ tone: "success", text: `${reels_are(projects.length)} ready. Opening the first one.` });
    if (projects[0]) app?.onOpenProject(projects[0]);
  };
  const lede =
    state.kind === "done"
      ? `We found ${count_text(shown.length, "moment")} in your ${format_duration(video.durationSec)} video that ${shown.length === 1 ? "works as a reel" : "work as reels"}. Pick one to make it.`
      : "Give us a long video. We'll find the moments that work best as reels.";

  return (
    <SmartCard icon="auto-cut" title="Find moments in this video" lede={lede}>
      {state.kind !== "done" ? (
        <>
          {videos.length > 1 ? (
            <Dropdown
              label="Video"
              value={video.path}
              options={videos.map((v) => ({ value: v.path, label: `${v.fileName} · ${format_duration(v.durationSec)}` }))}
              onChange={setChosen}
            />
          ) : null}
          {can_frame_media(video) ? (
            <div className="moments__views">
              <span className="panel-lede">Who should we show?</span>
              <Dropdown label="Who should we show?" value={view} options={VIEWS} onChange={setView} />
              <p className="panel-lede">{VIEWS.find((v) => v.value === view)?.note}</p>
            </div>
          ) : null}
          {state.kind === "working" || running ? (
            <ProgressBar value={state.kind === "working" ? state.percent : 0} label={state.kind === "working" ? state.stage : LISTENING} />
          ) : engine_pending ? (
            <p className="panel-lede">{ENGINE_SETTING_UP}</p>
          ) : (
            <Button variant="primary" onClick={() => void find_moments_of(video)}>
              Find my best moments
            </Button>
          )}
          {state.kind === "error" ? (
            <p className="reelplan__error" role="alert">
              {state.message}
            </p>
          ) : null}
        </>
      ) : (
        <>
          <ul className="moments__list" aria-label="Moments">
            {shown.map((m) => (
              <MomentRow
                key={m.id}
                moment={m}
                video={video}
                quick={mode === "quick"}
                picked={picked === m.id}
                onPick={() => setPicked(m.id)}
                onOpen={() => open_reel(m)}
                onDrop={() => setState({ ...state, moments: state.moments.filter((x) => x.id !== m.id) })}
              />
            ))}
          </ul>
          <Button variant="primary" disabled={shown.length === 0} onClick={() => void make_all()}>
            {shown.length === 1 ? "Make 1 reel" : `Make all ${shown.length} reels`}
          </Button>
          <MoreSettings>
            <label className="moments__slider">
              Show only strong hooks (lowest hook score)
              <input type="range" min={0} max={90} step={5} value={minScore} onChange={(e) => setMinScore(Number(e.currentTarget.value))} />
            </label>
            <Button variant="ghost" onClick={() => setState(IDLE)}>
              Start over
            </Button>
          </MoreSettings>
        </>
      )}
    </SmartCard>
  );
}

function MomentRow(props: { moment: Moment; video: MediaInfo; quick: boolean; picked: boolean; onPick: () => void; onOpen: () => void; onDrop: () => void }) {
  const { moment: m, quick, picked } = props;
  const length = format_duration(m.end - m.start);
  const picture = <MomentPicture video={props.video} time={(m.start + m.end) / 2} />;
  if (quick) {
    return (
      <li className="moments__item">
        {picture}
        <span className="moments__text">
          <strong className="moments__title">{m.title}</strong>
          <span className="moments__meta">
            <span className="moments__length">{length}</span>
          </span>
        </span>
        <span className="moments__actions">
          <Button onClick={props.onOpen}>Make this reel</Button>
        </span>
      </li>
    );
  }
  return (
    <li
      className={picked ? "moments__item is-picked" : "moments__item"}
      tabIndex={0}
      aria-selected={picked}
      onClick={props.onPick}
      onKeyDown={(e) => {
        if (e.key === "Enter") props.onOpen();
      }}
    >
      {picture}
      <span className="moments__text">
        <strong className="moments__title">{m.title}</strong>
        <span className="moments__meta">
          <span className="moments__score">{`Hook score · ${m.hookScore}`}</span>
          <span className="moments__length">{length}</span>
        </span>
        {picked ? <span className="moments__reasons">{m.reasons.length ? m.reasons.join(" · ") : "Clear, complete thought"}</span> : null}
      </span>
      {picked ? (
        <span className="moments__actions">
          <Button variant="primary" onClick={props.onOpen}>
            Make this reel
          </Button>
          <Button variant="ghost" onClick={props.onDrop}>
            Not this one
          </Button>
        </span>
      ) : null}
    </li>
  );
}

function MomentPicture({ video, time }: { video: MediaInfo; time: number }) {
  const frames = use_filmstrip(video);
  const n = frames.length;
  const i = n === 0 ? -1 : video.durationSec > 0 ? Math.min(n - 1, Math.max(0, Math.floor((time / video.durationSec) * n))) : 0;
  return i >= 0 ? <img className="moments__picture" src={frames[i]} alt="" /> : <span className="moments__picture skeleton" />;
}

// The video's filmstrip frames, loaded once per path for the page's life.
const filmstrips = new Map<string, string[]>();
function use_filmstrip(video: MediaInfo): string[] {
  const [frames, setFrames] = useState<string[]>(() => filmstrips.get(video.path) ?? []);
  if (!filmstrips.has(video.path)) {
    filmstrips.set(video.path, []);
    void import("../../media/filmstrip").then(({ load_filmstrip_urls }) =>
      load_filmstrip_urls({ path: video.path, durationSec: video.durationSec, count: 12, height: 72 }).then(
        (urls) => {
          filmstrips.set(video.path, urls);
          setFrames(urls);
        },
        () => {},
      ),
    );
  }
  return frames.length ? frames : (filmstrips.get(video.path) ?? []);
}
