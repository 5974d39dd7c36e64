// The Mixer panel: one strip per sound track with its meter at the playhead,
// mute, solo and fader, and a loudness check of the whole mix.

import { useState } from "react";
import emptyFan from "../../app/art/empty-fan.svg";
import { invoke_command } from "../../app/bridge";
import { Icon } from "../../app/kit/icons";
import { Button } from "../../app/kit/controls";
import { start_task } from "../../app/stores/tasks";
import { track_key } from "../../project/document";
import { prepare_mix, update_track } from "../../project/model";
import type { TimelineTrack } from "../../project/types";
import { flatten_nests } from "../nests";
import { use_editor, use_visible_document } from "../screen/store";
import { build_export_request } from "../../export/request";
import { gain_text, loudness_text, track_heard } from "./gain";
import { ClipLevelMeter } from "./LiveMeter";

const is_sound = (t: TimelineTrack) => t.kind === "audio" || t.kind === "music";

function Strip({ track, tracks }: { track: TimelineTrack; tracks: TimelineTrack[] }) {
  const store = use_editor();
  const key = track_key(track);
  const label = track.label || (track.kind === "music" ? "Music" : "Sound");
  const heard = track_heard(track, tracks);
  const gain = track.gain ?? 1;
  const value = Math.round(gain * 100);
  const other_solo = tracks.some((t) => t !== track && is_sound(t) && t.solo);
  const set = (patch: Partial<TimelineTrack>, merge?: string) => store.apply((d) => update_track(d, key, patch), merge);
  return (
    <div className={heard ? "mixer-strip" : "mixer-strip is-silent"} role="group" aria-label={label}>
      <span className="mixer-strip__label">{label}</span>
      <ClipLevelMeter clock={store.playhead} track={heard ? track : undefined} gain={gain} label={label} />
      <input
        className="mixer-strip__fader"
        type="range"
        min={0}
        max={150}
        step={1}
        value={value}
        aria-label={`${label} volume`}
        aria-valuetext={`${value}%, ${gain_text(gain)}`}
        data-tip="Double-click the fader to reset"
        onChange={(e) => set({ gain: Number(e.target.value) / 100 }, `gain:${key}`)}
        onDoubleClick={() => set({ gain: undefined })}
      />
      <span className="mixer-strip__value">{value}%</span>
      <div className="mixer-strip__buttons">
        <button
          type="button"
          className={track.muted ? "icon-btn is-active" : "icon-btn"}
          aria-pressed={Boolean(track.muted)}
          aria-label={track.muted ? `Unmute ${label}` : `Mute ${label}`}
          data-tip={track.muted ? `Unmute ${label}` : `Mute ${label}`}
          onClick={() => set({ muted: !track.muted })}
        >
          <Icon name={track.muted ? "volume-off" : "volume"} size={16} />
        </button>
        <button
          type="button"
          className={track.solo ? "icon-btn mixer-strip__solo is-active" : "icon-btn mixer-strip__solo"}
          aria-pressed={Boolean(track.solo)}
          aria-label={`Play only ${label}${other_solo && !track.solo ? " too" : ""}`}
          data-tip={`Play only ${label}${other_solo && !track.solo ? " too" : ""}`}
          onClick={() => set({ solo: !track.solo })}
        >
          S
        </button>
      </div>
    </div>
  );
}

export function MixerPanel() {
  const store = use_editor();
  const doc = use_visible_document(store);
  const [checking, setChecking] = useState(false);
  const [result, setResult] = useState<string | null>(null);
  const tracks = doc.tracks;
  const strips = tracks.filter(is_sound);
  const target = (store.project().rozovav as { loudness?: number } | undefined)?.loudness ?? -14;

  const check = async () => {
    setChecking(true);
    const task = start_task("Checking loudness");
    task.update({ percent: 10, step: "Listening to the whole mix" });
    try {
      const project = prepare_mix(flatten_nests(store.project()));
      const request = build_export_request(project, project.aspect, { quality: "draft", outputPath: "loudness-check.mp4" });
      const lufs = await invoke_command<number | null>("measure_mix_loudness", { request });
      setResult(loudness_text(typeof lufs === "number" ? lufs : null, target));
    } catch {
      setResult(null);
    } finally {
      task.end();
      setChecking(false);
    }
  };

  return (
    <section className="mixer-panel" aria-label="Mixer">
      <h2 className="panel-title">
        <Icon name="headphones" size={16} /> Mixer
      </h2>
      <p className="panel-lede">Set how loud each track is. Meters show the level at the playhead.</p>
      {strips.length === 0 ? (
        <div className="mixer-empty">
          <img className="mixer-empty__art" src={emptyFan} alt="" />
          <p className="panel-title">No sound yet</p>
          <p className="panel-lede">Add a video with sound or some music, and its track shows up here.</p>
        </div>
      ) : (
        <>
          <div className="mixer-strips">
            {strips.map((t, i) => (
              <Strip key={`${track_key(t)}-${i}`} track={t} tracks={tracks} />
            ))}
          </div>
          <h3 className="mixer-panel__heading">Loudness</h3>
          <p className="panel-lede">{`Exports are made as loud as Reels and YouTube expect (${target} LUFS), so they sound even next to other videos.`}</p>
          <Button onClick={() => void check()} disabled={checking}>
            {checking ? "Listening…" : "Check loudness"}
          </Button>
          {result ? (
            <p className="mixer-panel__result" role="status">
              {result}
            </p>
          ) : null}
        </>
      )}
    </section>
  );
}
