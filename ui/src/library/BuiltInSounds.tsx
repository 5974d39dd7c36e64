// The mix presets and the fourteen built-in sounds, which work offline.

import { useEffect, useState } from "react";
import { asset_url, invoke_command } from "../app/bridge";
import { error_text } from "../app/errors";
import { Icon } from "../app/kit/icons";
import type { MediaInfo } from "../app/media";
import type { ProjectDocument } from "../project/types";
import { MoreSettings } from "../editor/panels/blocks";
import { MIX_PRESETS, apply_mix_preset, can_mix } from "./mix";
import { add_to_music_tracks, builtin_clip } from "./place";
import { use_preview } from "./preview";
import { use_settings } from "../app/stores";

/** The sound sections start closed in the quick mode and open in the others. */
export function use_sections_open(): () => boolean {
  const mode = use_settings().mode;
  return () => mode !== "quick";
}

export interface SoundEntry {
  id: string;
  name: string;
  kind: "music" | "sfx";
  mood: string;
  seconds: number;
  path: string;
}

export interface SoundProps {
  project: ProjectDocument;
  time: number;
  onApply: (project: ProjectDocument, message: string) => void;
}

export function BuiltInSounds({ project, time, onApply }: SoundProps) {
  const [sounds, setSounds] = useState<SoundEntry[] | null>(null);
  const [error, setError] = useState("");
  const preview = use_preview();
  const open_by_default = use_sections_open();
  useEffect(() => {
    let live = true;
    invoke_command<SoundEntry[]>("sound_library").then(
      (list) => live && setSounds(list),
      (e) => live && setError(error_text(e)),
    );
    return () => {
      live = false;
    };
  }, []);

  const add = async (s: SoundEntry) => {
    let media: MediaInfo;
    try {
      media = await invoke_command<MediaInfo>("probe_media", { path: s.path });
    } catch {
      return;
    }
    onApply(add_to_music_tracks(project, builtin_clip(s.kind, s.name, media, time)), `Added ${s.name} at the playhead.`);
  };
  const mixable = can_mix(project);
  const list = (kind: "music" | "sfx") => (
    <ul className="audio-list">
      {(sounds ?? [])
        .filter((s) => s.kind === kind)
        .map((s) => {
          const on = preview.playing === s.id;
          return (
            <li key={s.id} className="audio-item">
              <button
                type="button"
                className="audio-item__play"
                aria-label={`${on ? "Stop" : "Play"} ${s.name}`}
                data-tip={on ? "Stop" : "Listen"}
                onClick={() => preview.toggle(s.id, asset_url(s.path))}
              >
                <Icon name={on ? "pause" : "play"} size={16} />
              </button>
              <span className="audio-item__text">
                <span className="audio-item__name">{s.name}</span>
                <span className="audio-item__meta">{s.mood}</span>
              </span>
              <button type="button" className="media-item__add" aria-label={`Add ${s.name}`} data-tip="Add at playhead" onClick={() => void add(s)}>
                <Icon name="add" size={20} />
              </button>
            </li>
          );
        })}
    </ul>
  );

  return (
    <div className="built-in-sounds">
      <h3 className="section-label">Mix in one tap</h3>
      <div className="mix-presets" role="group" aria-label="Mix">
        {MIX_PRESETS.map((p) => (
          <button
            key={p.id}
            type="button"
            className="mix-preset"
            disabled={!mixable}
            data-tip={mixable ? undefined : "Add a video or music first"}
            onClick={() => onApply(apply_mix_preset(project, p), `${p.label} mix on.`)}
          >
            <Icon name={p.icon} size={20} />
            {p.label}
          </button>
        ))}
      </div>
      {error ? (
        <p className="form-error">{error}</p>
      ) : !sounds ? (
        <p className="muted small">Getting your sounds ready…</p>
      ) : (
        <>
          <h3 className="section-label">Music beds</h3>
          {list("music")}
          <MoreSettings label="Sound effects" defaultOpen={open_by_default()}>
            <h3 className="section-label">Sound effects</h3>
            {list("sfx")}
          </MoreSettings>
        </>
      )}
    </div>
  );
}
