// The Captions tab: captions from the transcript or written from the sound
// on this computer (words arrive live), the language, the caption editor,
// the style and the font.

import { useCallback, useEffect, useState, useSyncExternalStore } from "react";
import { invoke_command } from "../app/bridge";
import { error_text } from "../app/errors";
import { Button, ProgressBar } from "../app/kit/controls";
import { Icon } from "../app/kit/icons";
import type { ToastMessage } from "../app/kit/Toast";
import { get_tasks, subscribe_tasks, use_keyed_value, use_settings } from "../app/stores";
import type { ProjectDocument } from "../project/types";
import { runner_progress, type OneTapRunner } from "../editor/onetap/runner";
import { auto_captions, LIVE_KEY, NO_LIVE, type LiveCaptions } from "./auto_captions";
import { CaptionEditor } from "./CaptionEditor";
import { EpisodeLanguage } from "./EpisodeLanguage";
import { CaptionLine } from "./CaptionRenderer";
import {
  caption_fonts,
  caption_style,
  DEFAULT_CAPTION_FONT,
  PANEL_STYLE_IDS,
} from "./catalogue";
import {
  CAPTION_QUALITIES,
  caption_models,
  chosen_language,
  default_quality,
  ensure_caption_model,
  model_for,
  size_text,
  type CaptionModelStatus,
  type CaptionQualityId,
} from "./client";
import { captions_from_track, captions_to_track } from "./track";
import type { Segment } from "./words";
import { AddFontButton, use_user_fonts } from "../export/user_fonts";
import { ReadabilityPanel } from "../readability/ReadabilityPanel";
import "../styles/captions.css";


export interface CaptionsPanelProps {
  project: ProjectDocument;
  /** Applies a changed project as one undo step and says so. */
  applyProject: (project: ProjectDocument, message: string) => void;
  openTab: (tab: string) => void;
  styleId: string;
  setStyle: (id: string) => void;
  /** Previews a style on the preview while pointed at; null ends it. */
  previewStyle: (id: string | null) => void;
  fontId: string;
  setFont: (id: string) => void;
  seek: (time: number) => void;
  notify: (message: ToastMessage) => void;
  runner: OneTapRunner;
  /** Caption lines built from the episode transcript, when the episode has one. */
  transcriptLines?: () => Segment[] | null;
}

export function CaptionsPanel(props: CaptionsPanelProps) {
  const { project } = props;
  const transcript = props.transcriptLines?.() ?? null;
  const segments = captions_from_track(project);
  return (
    <section className="captions-panel" aria-label="Captions">
      <h2 className="panel-title">
        <Icon name="captions" size={16} /> Captions
      </h2>
      <p className="panel-lede">Words on screen from your transcript, sized for 16:9.</p>

      {transcript ? (
        <Button
          variant="primary"
          size="lg"
          onClick={() => props.applyProject(captions_to_track(project, transcript), "Captions added from your transcript.")}
        >
          Add captions
        </Button>
      ) : (
        <div className="empty-state">
          <strong>This needs the transcript</strong>
          <Button onClick={() => props.openTab("transcript")}>Write the transcript</Button>
        </div>
      )}

      <WriteFromSound {...props} />

      <EpisodeLanguage headClass="captions-panel__head" note="Captions come from the transcript. After changing the language, write the transcript again." />

      {segments.length ? (
        <>
          <h3 className="captions-panel__head">Your captions</h3>
          <CaptionEditor
            segments={segments}
            shift={0}
            onSeek={props.seek}
            onChange={(next) => props.applyProject(captions_to_track(project, next), "Captions updated.")}
          />
          <Button icon="transcript" onClick={() => props.openTab("textedit")}>
            Cut by editing the words
          </Button>
          <Button icon="voiceover" onClick={() => props.openTab("voice")}>
            Make a voiceover
          </Button>
        </>
      ) : null}

      <h3 className="captions-panel__head">Style</h3>
      <div className="caption-styles" role="radiogroup" aria-label="Caption style">
        {PANEL_STYLE_IDS.map((id) => {
          const style = caption_style(id);
          const current = caption_style(props.styleId).id === id;
          return (
            <button
              key={id}
              type="button"
              role="radio"
              aria-checked={current}
              className={`caption-style-card${current ? " is-current" : ""}`}
              onClick={() => props.setStyle(id)}
              onPointerEnter={() => props.previewStyle(id)}
              onPointerLeave={() => props.previewStyle(null)}
              onFocus={() => props.previewStyle(id)}
              onBlur={() => props.previewStyle(null)}
            >
              <span className="caption-style-card__sample">
                <CaptionLine clip={{ label: "Say it loud", text: "Say it loud", start: 0, end: 3, words: [{ text: "Say", start: 0, end: 1 }, { text: "it", start: 1, end: 2 }, { text: "loud", start: 2, end: 3 }] }} time={1.5} style={style} size={13} />
              </span>
              <strong>{style.name}</strong>
              <span className="caption-style-card__hint">{style.textCase === "upper" ? "Capitals" : "Sentence case"}</span>
            </button>
          );
        })}
      </div>

      <FontPicker {...props} />

      <h3 className="captions-panel__head">Easy to read</h3>
      <ReadabilityPanel project={project} apply={(change, message) => props.applyProject(change(props.project), message)} />
    </section>
  );
}

// ---- writing captions from the sound ------------------------------------------------------------

function use_runner_state(runner: OneTapRunner) {
  return useSyncExternalStore(runner.subscribe, runner.get, runner.get);
}

function WriteFromSound(props: CaptionsPanelProps) {
  const { runner, project } = props;
  const settings = use_settings();
  const state = use_runner_state(runner);
  const tasks = useSyncExternalStore(subscribe_tasks, get_tasks, get_tasks);
  const [live] = use_keyed_value<LiveCaptions>(LIVE_KEY, NO_LIVE);
  const language = chosen_language(settings.captionLanguage);
  const [chosen, setQuality] = use_keyed_value<CaptionQualityId | null>("captions:quality", null);
  const quality = chosen ?? default_quality(language);
  const modelId = model_for(quality);
  const models = use_models();
  const model = models.list?.find((m) => m.id === modelId);
  const edit = auto_captions(quality);
  const blocked = edit.blocked(project);
  const mine = state.busy === edit.id && state.inline;
  const progress = runner_progress(state, tasks);
  return (
    <div className="captions-write">
      <h3 className="captions-panel__head">Write captions from the sound</h3>
      <p className="captions-panel__note">{edit.hint}</p>
      <div className="caption-qualities" role="radiogroup" aria-label="Caption quality">
        {CAPTION_QUALITIES.map((q) => (
          <label key={q.id} className={`choice-card${q.id === quality ? " is-current" : ""}`}>
            <input type="radio" name="caption-quality" checked={q.id === quality} disabled={!!state.busy} onChange={() => setQuality(q.id)} />
            <strong>{q.label}</strong>
            <span>{q.hint}</span>
          </label>
        ))}
      </div>
      {models.error ? <p className="captions-panel__error" role="alert">{models.error}</p> : null}
      {model && !model.present ? (
        <ModelDownload model={model} onDone={models.reload} />
      ) : mine ? (
        <div className="captions-live">
          <ProgressBar value={progress.percent} label={progress.label} eta={progress.left} onCancel={() => runner.cancel()} />
          <p className="captions-live__clip">{live.clips > 1 ? `Clip ${live.clip} of ${live.clips}` : "Listening…"}</p>
          <div className="captions-live__text" aria-live="polite" aria-label="Words heard so far">
            {live.lines.length ? live.lines.slice(-6).map((line, i) => <p key={i}>{line}</p>) : <p className="captions-live__wait">The words show here as they are heard.</p>}
          </div>
        </div>
      ) : (
        <>
          <Button variant="primary" icon="captions" disabled={!!blocked || !model || !!state.busy} onClick={() => void runner.run(edit, undefined, { inline: true })}>
            Write captions
          </Button>
          {blocked ? <p className="captions-panel__note">{blocked}</p> : !model && !models.error ? <p className="captions-panel__note">Checking the speech model…</p> : null}
        </>
      )}
    </div>
  );
}

function use_models() {
  const [list, setList] = useState<CaptionModelStatus[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const reload = useCallback(() => {
    caption_models().then(
      (rows) => {
        setList(rows);
        setError(null);
      },
      (e) => setError(error_text(e)),
    );
  }, []);
  useEffect(reload, [reload]);
  return { list, error, reload };
}

function ModelDownload({ model, onDone }: { model: CaptionModelStatus; onDone: () => void }) {
  const [progress, setProgress] = useState<{ downloaded: number; total: number } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const start = () => {
    setError(null);
    setProgress({ downloaded: model.partialBytes, total: model.sizeBytes });
    ensure_caption_model(model.id, (p) => setProgress({ downloaded: p.downloaded, total: p.total })).then(
      () => {
        setProgress(null);
        onDone();
      },
      (e) => {
        setProgress(null);
        setError(error_text(e));
      },
    );
  };
  return (
    <div className="captions-download">
      <p>
        The speech model ({model.label}) isn't on this computer yet. Download it once ({size_text(model.sizeBytes)}); after that captions are
        written offline.
      </p>
      {progress ? (
        <ProgressBar
          value={progress.total ? (progress.downloaded / progress.total) * 100 : undefined}
          label={`Downloading: ${size_text(progress.downloaded)} of ${size_text(progress.total)}`}
          onCancel={() => invoke_command("cancel_caption_download", { id: model.id }).catch(() => {})}
        />
      ) : (
        <Button variant="primary" icon="import" onClick={start}>
          {`Download the speech model (${size_text(model.sizeBytes)})`}
        </Button>
      )}
      {error ? (
        <p className="captions-panel__error" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}

// ---- fonts ------------------------------------------------------------------------------------------

function FontPicker(props: CaptionsPanelProps) {
  // The shared list: every picker sees an added font, and the page can draw it.
  const fonts = caption_fonts(use_user_fonts());
  const current = props.fontId || DEFAULT_CAPTION_FONT;
  return (
    <>
      <h3 className="captions-panel__head">Font</h3>
      <div className="caption-fonts" role="radiogroup" aria-label="Caption font">
        {fonts.map((f) => (
          <button key={f.id} type="button" role="radio" aria-checked={f.id === current} className={`caption-font${f.id === current ? " is-current" : ""}`} onClick={() => props.setFont(f.id)}>
            <span className="caption-font__sample" style={f.family ? { fontFamily: `"${f.family}"`, fontWeight: f.weight || undefined } : undefined}>
              Aa
            </span>
            <span className="caption-font__label">{f.label.replace(/ \(Kavra\)$/, "")}</span>
          </button>
        ))}
      </div>
      <AddFontButton onAdded={props.setFont} />
    </>
  );
}
