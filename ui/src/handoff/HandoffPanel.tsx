// The export dialog's "Hand off to a pro editor" panel: pick the editor and a
// folder, save the project files there one by one, then show what was saved.

import { useState } from "react";
import { invoke_command, shell_op } from "../app/bridge";
import { error_text } from "../app/errors";
import { join_path, pick_folder, use_videos_folder_default } from "../app/folders";
import { Button } from "../app/kit/controls";
import type { ToastMessage } from "../app/kit/Toast";
import { get_settings } from "../app/stores/settings";
import { ChoiceGroup } from "../export/ChoiceGroup";
import type { ProjectDocument } from "../project/types";
import { handoff_files } from "./files";
import { TARGET_NAMES, type HandoffTarget } from "./readme";
import { base_name } from "./xml_text";

type Choice = HandoffTarget | "video";

const TARGETS: { value: Choice; title: string; hint: string }[] = [
  { value: "premiere", title: "Open in Premiere Pro", hint: "Saves a project file Premiere Pro can open, with your cuts, speed and framing. Captions come as a subtitle file." },
  { value: "resolve", title: "Open in DaVinci Resolve", hint: "Saves a timeline Resolve (or Final Cut Pro) can open, with your cuts, framing, text and captions." },
  { value: "video", title: "Just the video (MP4)", hint: "One finished video file that any editor can use." },
];

export interface HandoffPanelProps {
  project: ProjectDocument;
  notify: (message: ToastMessage) => void;
  /** Switches the dialog to the video export. */
  onVideo: () => void;
}

function has_video(project: ProjectDocument): boolean {
  return project.tracks.some((t) => t.kind === "video" && t.clips.some((c) => c.source?.hasVideo === true));
}

export function HandoffPanel({ project, notify, onVideo }: HandoffPanelProps) {
  const [target, setTarget] = useState<HandoffTarget>("premiere");
  const [folder, setFolder] = useState(() => get_settings().exportFolder ?? "");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [saved, setSaved] = useState<string[] | null>(null);

  use_videos_folder_default(!folder, (dir) => setFolder((f) => f || dir));

  const change_folder = async () => {
    const picked = await pick_folder("Save the project files in", folder || undefined);
    if (picked) setFolder(picked);
  };

  const save = async () => {
    if (!folder) {
      setError("Choose a folder first.");
      return;
    }
    setSaving(true);
    setError(null);
    try {
      const written: string[] = [];
      for (const [name, text] of handoff_files(project, target, base_name(project.name))) {
        const path = join_path(folder, name);
        await invoke_command("save_project_as", { path, json: text });
        written.push(path);
      }
      setSaved(written);
      notify({ tone: "success", text: "Project files saved." });
    } catch (e) {
      setError(error_text(e));
    } finally {
      setSaving(false);
    }
  };

  if (saved) {
    const reveal = () => shell_op("opener|reveal", { path: saved[0] }).catch(() => notify({ tone: "danger", text: "We couldn't open that folder." }));
    return (
      <section className="handoff" aria-label="Project files saved">
        <p className="panel-lede">
          {`Saved ${saved.length} files. Open the folder and follow the "read me" file to open it in ${TARGET_NAMES[target]}. Keep your original videos where they are.`}
        </p>
        <ul className="handoff__files">
          {saved.map((path) => (
            <li key={path} className="export-path" data-tip={path}>
              {path.slice(path.lastIndexOf("/") + 1)}
            </li>
          ))}
        </ul>
        <div className="export-row">
          <Button onClick={() => setSaved(null)}>Save again</Button>
          <Button variant="primary" icon="folder" onClick={() => void reveal()}>
            Show in folder
          </Button>
        </div>
      </section>
    );
  }

  const ready = has_video(project);
  return (
    <section className="handoff" aria-label="Hand off to a pro editor">
      <ChoiceGroup<Choice>
        label="Where do you want to keep editing?"
        options={TARGETS}
        value={target}
        onChange={(value) => (value === "video" ? onVideo() : setTarget(value))}
      />
      <div className="field">
        <span className="field__label">Save to</span>
        <div className="export-row">
          <span className="export-path" data-tip={folder || undefined}>
            {folder || "Choose a folder"}
          </span>
          <Button icon="folder" onClick={() => void change_folder()}>
            Change
          </Button>
        </div>
        <p className="panel-lede">Looks, colour, transitions and animations stay in Kavra; the read-me file lists anything left out.</p>
      </div>
      <div className="export-row">
        {ready ? <span /> : <span className="panel-lede">Add a video to the timeline first.</span>}
        <Button variant="primary" icon="export" disabled={saving || !ready} onClick={() => void save()}>
          {saving ? "Saving…" : "Save project files"}
        </Button>
      </div>
      {error ? (
        <p className="export-error" role="alert">
          {error}
        </p>
      ) : null}
    </section>
  );
}
