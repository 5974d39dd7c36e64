// The export dialog: where to save, what the file is made for, then the
// export's progress (in the dialog, or folded into a small card while editing
// on), and the finished file with the "Your post" box. It stores none of its
// choices.

import { useRef, useState } from "react";
import { shell_op } from "../app/bridge";
import { error_text } from "../app/errors";
import { Button } from "../app/kit/controls";
import { Modal } from "../app/kit/Modal";
import { ProgressBar, Toggle } from "../app/kit/controls";
import type { ToastMessage } from "../app/kit/Toast";
import { get_settings, update_settings } from "../app/stores/settings";
import { eta_text } from "../app/stores/tasks";
import { invoke_command } from "../app/bridge";
import type { Aspect, ProjectDocument } from "../project/types";
import { ReadabilityPanel, type ProjectChange } from "../readability/ReadabilityPanel";
import { PostBox } from "../writer/PostBox";
import { build_export_request, type ExportQuality } from "./request";
import { ChoiceGroup } from "./ChoiceGroup";
import { join_path, use_videos_folder_default } from "../app/folders";
import { HandoffPanel } from "../handoff/HandoffPanel";
import { SendToKestrowDialog } from "../publishing/SendDialog";
import {
  cancel_export_job,
  exports_running_besides,
  run_export_job,
  type ExportDone,
  type ExportError,
  type ExportProgress,
} from "./jobs";

const NOUN = "episode";

export const EXPORT_QUALITIES: { value: ExportQuality; title: string; hint: string }[] = [
  { value: "draft", title: "Quick preview", hint: "Smaller file, made fast. Good for checking your edit." },
  { value: "standard", title: "Best for posting", hint: "Sharp on every phone. Right for Reels, Shorts and TikTok." },
  { value: "high", title: "Extra sharp", hint: "Bigger file. Best for keeping a master copy." },
  { value: "ultra", title: "4K", hint: "Four times the detail. Big file, takes longer." },
];

export const EXPORT_PRESETS: { id: string; title: string; hint: string; aspect: Aspect; quality: ExportQuality; loudness: number }[] = [
  { id: "yt4k", title: "YouTube 4K", hint: "16:9, sharpest", aspect: "16:9", quality: "ultra", loudness: -14 },
  { id: "yt", title: "YouTube HD", hint: "16:9, 1080p", aspect: "16:9", quality: "high", loudness: -14 },
  { id: "spotify", title: "Spotify video", hint: "16:9, 1080p, −16 LUFS", aspect: "16:9", quality: "standard", loudness: -16 },
  { id: "check", title: "Quick check", hint: "Small file to review", aspect: "16:9", quality: "draft", loudness: -14 },
];

/** Presets for a tall project: the feeds it is made for, then the wide ones (they turn it 16:9). */
export const VERTICAL_EXPORT_PRESETS: typeof EXPORT_PRESETS = [
  { id: "reels", title: "Reels, Shorts and TikTok", hint: "9:16, 1080p", aspect: "9:16", quality: "high", loudness: -14 },
  { id: "tall4k", title: "Vertical 4K", hint: "9:16, sharpest", aspect: "9:16", quality: "ultra", loudness: -14 },
  { id: "tallcheck", title: "Quick check", hint: "9:16, small file to review", aspect: "9:16", quality: "draft", loudness: -14 },
  ...EXPORT_PRESETS.filter((p) => p.id !== "check"),
];

export function presets_for(aspect: Aspect): typeof EXPORT_PRESETS {
  return aspect === "9:16" ? VERTICAL_EXPORT_PRESETS : EXPORT_PRESETS;
}

export const EXPORT_FRAME_RATES = [
  { value: 25, title: "25 fps", hint: "Most cameras outside the US." },
  { value: 30, title: "30 fps", hint: "Standard for YouTube." },
  { value: 60, title: "60 fps", hint: "Smoother motion. Bigger file." },
];

export const LOUDNESS_TARGETS = [
  { value: -14, title: "YouTube", hint: "−14 LUFS" },
  { value: -16, title: "Spotify and Apple", hint: "−16 LUFS" },
];

/** A name safe for a file: without < > : " / \ | ? * and trimmed. */
export function clean_file_name(name: string): string {
  return name.replace(/[<>:"/\\|?*]/g, "").trim();
}

export { join_path };

function dir_name(path: string): string {
  const at = path.lastIndexOf("/");
  return at <= 0 ? (at === 0 ? "/" : "") : path.slice(0, at);
}

function file_stem(path: string): string {
  const name = path.slice(path.lastIndexOf("/") + 1);
  return name.toLowerCase().endsWith(".mp4") ? name.slice(0, -4) : name.replace(/\.[^.]*$/, "");
}

/** The running step's note, by precedence. */
export function progress_note(stage: string | undefined, retried: boolean): string | undefined {
  if (stage === "checking") return "Checking the finished file…";
  if (stage === "copying") return "Copying your clip without re-encoding…";
  if (stage === "retrying") return "That try didn't work. Making it another way…";
  if (retried) return `Making your ${NOUN} another way…`;
  return undefined;
}

export function time_left_text(seconds: number | null | undefined): string {
  return eta_text(seconds ?? undefined) ?? "Working out how long this takes…";
}

type Step =
  | { kind: "setup"; error?: string }
  | { kind: "running"; percent: number; etaSec?: number | null; preparing: boolean; retried: boolean; note?: string }
  | { kind: "done"; outputPath: string; copied: boolean };

export interface ExportDialogProps {
  project: ProjectDocument;
  aspect: Aspect;
  onClose: () => void;
  notify: (message: ToastMessage) => void;
  onExported?: () => void;
  /** Applies a change to the project; with it the dialog checks that the words on screen are easy to read. */
  apply?: (change: ProjectChange, message: string) => void;
}

export function ExportDialog({ project, aspect: project_aspect, onClose, notify, onExported, apply }: ExportDialogProps) {
  const settings = get_settings();
  const [fileName, setFileName] = useState(() => clean_file_name(project.name ?? "") || `My ${NOUN}`);
  const [folder, setFolder] = useState(settings.exportFolder);
  const [quality, setQuality] = useState<ExportQuality>(() => (project.quality as ExportQuality | undefined) ?? settings.exportQuality ?? "high");
  const [fps, setFps] = useState<number>(project.fps ?? 30);
  const [loudness, setLoudness] = useState<number>(() => ((project.rozovav as { loudness?: number } | undefined)?.loudness ?? -14));
  const [aspect, setAspect] = useState<Aspect>(project_aspect);
  const [preset, setPreset] = useState<string | null>(null);
  // The choices follow the project's own shape, not the one a preset picked since.
  const presets = presets_for(project_aspect);
  const [kind, setKind] = useState<"video" | "handoff">("video");
  const [step, setStep] = useState<Step>({ kind: "setup" });
  const [shutdown, setShutdown] = useState(false);
  const [folded, setFolded] = useState(false);
  const [sending, setSending] = useState(false);

  // Handlers read the newest state through this ref: events arrive outside React.
  const live = useRef({ jobId: null as string | null, shutdown, onExported, notify });
  live.current.shutdown = shutdown;
  live.current.onExported = onExported;
  live.current.notify = notify;

  const on_done = (p: ExportDone) => {
    live.current.jobId = null;
    // Another export still running keeps the computer on: shutting down would end it.
    const shut_down = live.current.shutdown && exports_running_besides(p.jobId) === 0;
    setStep({ kind: "done", outputPath: p.outputPath, copied: p.copied });
    setFolded(false);
    live.current.onExported?.();
    update_settings({ firstReel: { ...get_settings().firstReel, export: true } });
    const ready: ToastMessage = {
      tone: "success",
      text: p.copied ? `Your ${NOUN} is ready. Copied without re-encoding, so it keeps its full quality.` : `Your ${NOUN} is ready.`,
      action: { label: "Open folder", run: () => void shell_op("opener|reveal", { path: p.outputPath }).catch(() => {}) },
    };
    if (shut_down) {
      // One toast shows at a time: the one that can take the shutdown back wins.
      invoke_command("schedule_shutdown").then(
        () =>
          live.current.notify({
            tone: "info",
            text: "Export done. This computer shuts down in 2 minutes.",
            action: { label: "Don't shut down", run: () => void invoke_command("cancel_shutdown").catch(() => {}) },
          }),
        (error) => live.current.notify({ tone: "danger", text: error_text(error) }),
      );
    } else {
      live.current.notify(ready);
    }
  };
  const on_error = (p: ExportError) => {
    live.current.jobId = null;
    setFolded(false);
    if (p.cancelled) {
      setStep({ kind: "setup" });
      live.current.notify({ tone: "info", text: "Export cancelled." });
    } else {
      setStep({ kind: "setup", error: p.message });
    }
  };
  const on_progress = (p: ExportProgress) => {
    setStep((s) => {
      if (s.kind !== "running") return s;
      const retried = s.retried || p.stage === "retrying";
      return {
        kind: "running",
        percent: p.percent,
        etaSec: p.etaSec,
        preparing: p.stage === "preparing",
        retried,
        note: progress_note(p.stage, retried),
      };
    });
  };
  const handlers = useRef({ on_done, on_error, on_progress });
  handlers.current = { on_done, on_error, on_progress };

  use_videos_folder_default(!get_settings().exportFolder, (dir) => setFolder((f) => f || dir));

  const choose_place = async () => {
    const name = clean_file_name(fileName);
    const picked = await shell_op<string | null>("dialog|save", {
      title: `Save ${NOUN} as`,
      defaultPath: folder ? join_path(folder, `${name}.mp4`) : `${name}.mp4`,
      filters: [{ name: "Video", extensions: ["mp4"] }],
    }).catch(() => null);
    if (typeof picked !== "string" || !picked) return;
    setFolder(dir_name(picked));
    const stem = clean_file_name(file_stem(picked));
    if (stem) setFileName(stem);
  };

  const start = async () => {
    const name = clean_file_name(fileName);
    if (!name || !folder) {
      setStep({ kind: "setup", error: "Choose a file name and a folder first." });
      return;
    }
    const outputPath = join_path(folder, `${name}.mp4`);
    setStep({ kind: "running", percent: 0, preparing: true, retried: false });
    try {
      const request = build_export_request(project, aspect, { quality, outputPath, fps });
      request.loudness = loudness;
      // The job hands over only its own events, also those that came before its
      // id (a job that fails at once ends before this await returns).
      let over = false;
      const job = await run_export_job(request, {
        progress: (p) => handlers.current.on_progress(p),
        done: (p) => ((over = true), handlers.current.on_done(p)),
        error: (p) => ((over = true), handlers.current.on_error(p)),
      });
      if (!over) live.current.jobId = job.jobId;
    } catch (error) {
      live.current.jobId = null;
      setStep({ kind: "setup", error: error_text(error) });
    }
  };

  const cancel = () => {
    const id = live.current.jobId;
    if (id) cancel_export_job(id).catch(() => {});
  };

  const pick_preset = (id: string) => {
    const p = presets.find((x) => x.id === id);
    if (!p) return;
    setPreset(id);
    setAspect(p.aspect);
    setQuality(p.quality);
    setLoudness(p.loudness);
  };

  if (step.kind === "running" && folded) {
    const label = step.preparing ? `Getting your ${NOUN} ready…` : (step.note ?? `Exporting your ${NOUN}`);
    return (
      <div className="export-toast" role="status">
        <ProgressBar value={step.preparing ? undefined : step.percent} label={label} eta={step.preparing ? undefined : time_left_text(step.etaSec)} />
        <div className="export-toast__actions">
          <Button variant="ghost" onClick={() => setFolded(false)}>
            Show
          </Button>
          <Button variant="ghost" onClick={cancel}>
            Cancel
          </Button>
        </div>
      </div>
    );
  }

  if (step.kind === "running") {
    const label = step.preparing ? "Checking your clips…" : (step.note ?? `Putting your ${NOUN} together…`);
    return (
      <Modal
        title={step.preparing ? "Getting ready…" : `Exporting your ${NOUN}`}
        onClose={() => {}}
        dismissable={false}
        className="export"
        footer={
          <>
            <Button onClick={cancel}>Cancel export</Button>
            <Button variant="primary" onClick={() => setFolded(true)}>
              Keep editing
            </Button>
          </>
        }
      >
        <div className="export-row">
          <span>Shut down this computer when it's done</span>
          <Toggle checked={shutdown} onChange={setShutdown} label="Shut down when done" />
        </div>
        <ProgressBar value={step.preparing ? undefined : step.percent} label={label} eta={step.preparing ? undefined : time_left_text(step.etaSec)} />
      </Modal>
    );
  }

  if (step.kind === "done" && sending) {
    return <SendToKestrowDialog outputPath={step.outputPath} project={project} aspect={aspect} onClose={() => setSending(false)} />;
  }

  if (step.kind === "done") {
    const reveal = () =>
      shell_op("opener|reveal", { path: step.outputPath }).catch(() => notify({ tone: "danger", text: "We couldn't open that folder." }));
    return (
      <Modal
        title={`Your ${NOUN} is ready`}
        onClose={onClose}
        className="export"
        footer={
          <>
            <Button onClick={onClose}>Done</Button>
            <Button icon="share" onClick={() => setSending(true)}>
              Send to Kestrow
            </Button>
            <Button variant="primary" icon="folder" onClick={reveal}>
              Open folder
            </Button>
          </>
        }
      >
        <p className="export-path" data-tip={step.outputPath}>
          {step.outputPath}
        </p>
        {step.copied ? <p className="panel-lede">Copied without re-encoding: your clip needed no changes, so it kept its full quality.</p> : null}
        <PostBox project={project} aspect={project_aspect} outputPath={step.outputPath} />
      </Modal>
    );
  }

  const kinds = (
    <div className="segmented" role="radiogroup" aria-label="Export as">
      {(
        [
          ["video", "Video"],
          ["handoff", "Hand off to a pro editor"],
        ] as const
      ).map(([value, title]) => (
        <button
          key={value}
          type="button"
          role="radio"
          aria-checked={kind === value}
          className={kind === value ? "segmented__option is-checked" : "segmented__option"}
          onClick={() => setKind(value)}
        >
          {title}
        </button>
      ))}
    </div>
  );

  if (kind === "handoff") {
    return (
      <Modal title={`Export ${NOUN}`} onClose={onClose} className="export" footer={<Button onClick={onClose}>Close</Button>}>
        {kinds}
        <HandoffPanel project={project} notify={notify} onVideo={() => setKind("video")} />
      </Modal>
    );
  }

  return (
    <Modal
      title={`Export ${NOUN}`}
      onClose={onClose}
      className="export"
      size="lg"
      footer={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" icon="export" onClick={() => void start()}>
            Export
          </Button>
        </>
      }
    >
      {kinds}
      {apply ? <ReadabilityPanel project={project} apply={apply} auto /> : null}
      <label className="field">
        <span className="field__label">File name</span>
        <input className="field__input" value={fileName} spellCheck={false} autoFocus onChange={(e) => setFileName(e.target.value)} />
      </label>
      <div className="field">
        <span className="field__label">Save to</span>
        <div className="export-row">
          <span className="export-path" data-tip={folder || undefined}>
            {folder || "Choose a folder"}
          </span>
          <Button icon="folder" onClick={() => void choose_place()}>
            Change
          </Button>
        </div>
      </div>
      {step.error ? (
        <p className="export-error" role="alert">
          {step.error}
        </p>
      ) : null}
      <fieldset className="export-group">
        <legend className="field__label">Made for</legend>
        <div className="export-presets">
          {presets.map((p) => (
            <button
              key={p.id}
              type="button"
              aria-pressed={preset === p.id}
              className={preset === p.id ? "choice is-checked" : "choice"}
              onClick={() => pick_preset(p.id)}
            >
              <span>{p.title}</span>
              <span className="choice__hint">{p.hint}</span>
            </button>
          ))}
        </div>
      </fieldset>
      <ChoiceGroup label="Quality" options={EXPORT_QUALITIES} value={quality} onChange={setQuality} />
      <ChoiceGroup label="Smoothness" options={EXPORT_FRAME_RATES} value={fps} onChange={setFps} />
      <ChoiceGroup label="Loudness" options={LOUDNESS_TARGETS} value={loudness} onChange={setLoudness} />
    </Modal>
  );
}
