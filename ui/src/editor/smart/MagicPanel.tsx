// The Magic tab: one-click edits of the reel. Each applies as one undo step.

import { useMemo, useRef, useState } from "react";
import { Button, Segmented, Toggle } from "../../app/kit/controls";
import { Icon } from "../../app/kit/icons";
import { PAUSE_PRESETS, request_beats, request_emphasis, request_pauses, type Emphasis, type PausePreset, type SourceRange } from "../../analysis/detectors";
import type { ProjectDocument, TimelineClip } from "../../project/types";
import { LevelSlider, ListeningProgress, MoreSettings, SmartCard, key_store } from "../panels/blocks";
import { open_tab } from "../panels/Workspace";
import { use_editor, use_visible_document } from "../screen/store";
import { cut_to_beat, music_beats, set_beat_sync } from "./beats";
import { template_beat_snap } from "../../templates/catalogue";
import { cut_source_ranges } from "./cuts";
import { FILLER_KINDS, count_fillers, default_filler_settings, filler_languages, remove_fillers, transcript_words } from "./fillers";
import { count_text, length_text, overall_percent, pauses_found_text } from "./magic_text";
import { add_punch_ins, has_punch_ins, remove_punch_ins, shout_times, zoom_keys } from "./punch";
import "./smart.css";

type Language = "English" | "Hindi" | "Both";
const MORE = key_store("kavra.magic.more");

function video_clips(project: ProjectDocument): TimelineClip[] {
  return project.tracks
    .filter((t) => t.kind === "video")
    .flatMap((t) => t.clips)
    .filter((c) => !c.variant)
    .sort((a, b) => a.start - b.start);
}

const with_sound = (c: TimelineClip) => !!c.source && c.source.hasAudio === true;
const error_text = (e: unknown) => (typeof e === "string" ? e : e instanceof Error ? e.message : "Something went wrong.");

type Apply = (change: (d: ProjectDocument) => ProjectDocument, message: string) => void;

export function MagicPanel() {
  const store = use_editor();
  const project = use_visible_document(store);
  const [preset, setPreset] = useState<PausePreset>("Normal");
  const [language, setLanguage] = useState<Language>("Both");
  const apply: Apply = (change, message) => {
    store.apply_with_undo(change, message);
  };
  return (
    <section className="smart-panel" aria-label="Magic">
      <h2 className="panel-title">
        <Icon name="one-click" size={16} /> Magic
      </h2>
      <p className="panel-lede">One-click edits. Each one is a single step you can undo.</p>
      <PausesCard key={preset} project={project} preset={preset} apply={apply} />
      <FillersCard project={project} language={language} apply={apply} openCaptions={() => open_tab(store, "captions")} />
      <PunchCard project={project} current={() => store.visible()} apply={apply} notify={(tone, text) => store.notify({ tone, text })} />
      <BeatCard project={project} apply={apply} />
      <MoreSettings store={MORE}>
        <div className="smart-setting">
          <h3 className="smart-setting__title">How tight to cut pauses</h3>
          <Segmented label="Pause sensitivity" options={["Gentle", "Normal", "Tight"] as const} value={preset} onChange={setPreset} />
        </div>
        <div className="smart-setting">
          <h3 className="smart-setting__title">Filler word language</h3>
          <Segmented label="Filler word language" options={["English", "Hindi", "Both"] as const} value={language} onChange={setLanguage} />
        </div>
      </MoreSettings>
    </section>
  );
}

// ---- pauses ----

type PauseState =
  | { phase: "idle" }
  | { phase: "finding"; percent: number }
  | { phase: "found"; silences: Map<string, SourceRange[]>; count: number; total: number }
  | { phase: "failed"; message: string };

function PausesCard({ project, preset, apply }: { project: ProjectDocument; preset: PausePreset; apply: Apply }) {
  const [state, setState] = useState<PauseState>({ phase: "idle" });
  const clips = video_clips(project).filter(with_sound);
  const find = async () => {
    setState({ phase: "finding", percent: 0 });
    const silences = new Map<string, SourceRange[]>();
    let count = 0;
    let total = 0;
    try {
      for (const [index, clip] of clips.entries()) {
        const found = await request_pauses(clip, PAUSE_PRESETS[preset], (p) =>
          setState({ phase: "finding", percent: overall_percent(index, p, clips.length) }),
        );
        silences.set(clip.id, found);
        count += found.length;
        for (const s of found) total += s.end - s.start;
      }
      setState({ phase: "found", silences, count, total });
    } catch (e) {
      setState({ phase: "failed", message: error_text(e) });
    }
  };
  const remove = (found: Extract<PauseState, { phase: "found" }>) => {
    apply((d) => {
      let out = d;
      for (const [id, ranges] of found.silences) if (ranges.length) out = cut_source_ranges(out, id, ranges);
      return out;
    }, `Removed ${count_text(found.count, "pause")} (${length_text(found.total)}).`);
    setState({ phase: "idle" });
  };
  return (
    <SmartCard icon="trim" title="Remove pauses" lede="Cut the quiet gaps between your sentences.">
      {clips.length === 0 ? (
        <p className="help">Add a video with sound to use this.</p>
      ) : state.phase === "finding" ? (
        <ListeningProgress percent={state.percent} label="Listening for quiet parts…" />
      ) : state.phase === "found" ? (
        <>
          <p className="smart-result" role="status">
            {pauses_found_text(state.count, state.total, preset === "Tight")}
          </p>
          {state.count > 0 ? (
            <Button variant="primary" onClick={() => remove(state)}>
              {`Remove ${count_text(state.count, "pause")}`}
            </Button>
          ) : null}
        </>
      ) : (
        <>
          {state.phase === "failed" ? <p className="help is-error">{state.message}</p> : null}
          <Button variant="primary" onClick={find}>
            Find pauses
          </Button>
        </>
      )}
    </SmartCard>
  );
}

// ---- filler words ----

function FillersCard({
  project,
  language,
  apply,
  openCaptions,
}: {
  project: ProjectDocument;
  language: Language;
  apply: Apply;
  openCaptions: () => void;
}) {
  const [choices, setChoices] = useState<Record<string, boolean>>({});
  const words = useMemo(() => transcript_words(project), [project]);
  const languages = filler_languages(language);
  const counts = useMemo(() => count_fillers(words, languages), [words, language]); // eslint-disable-line react-hooks/exhaustive-deps
  const defaults = new Set(default_filler_settings(languages).enabled);
  const kinds = FILLER_KINDS.filter((k) => (counts[k.id] ?? 0) > 0);
  const checked = (id: string) => choices[id] ?? defaults.has(id);
  const total = kinds.reduce((n, k) => n + (checked(k.id) ? counts[k.id] : 0), 0);
  const remove = () => {
    const enabled = kinds.filter((k) => checked(k.id)).map((k) => k.id);
    apply((d) => remove_fillers(d, transcript_words(d), { languages, enabled }), `Removed ${count_text(total, "filler word")}.`);
  };
  return (
    <SmartCard icon="captions" title="Remove filler words" lede="Filler words and repeats, gone.">
      {words.length === 0 ? (
        <>
          <p className="help">We read your captions to find filler words.</p>
          <Button onClick={openCaptions}>Write captions first</Button>
        </>
      ) : kinds.length === 0 ? (
        <p className="smart-result">No filler words found. Nicely said.</p>
      ) : (
        <>
          <ul className="smart-rows">
            {kinds.map((k) => (
              <li key={k.id}>
                <label className="smart-row">
                  <input type="checkbox" checked={checked(k.id)} onChange={(e) => setChoices({ ...choices, [k.id]: e.currentTarget.checked })} />
                  <span className="smart-row__label">{k.label}</span>
                  <span className="smart-row__count">{counts[k.id]}</span>
                </label>
              </li>
            ))}
          </ul>
          <Button variant="primary" disabled={total === 0} onClick={remove}>
            {`Remove ${count_text(total, "word")}`}
          </Button>
        </>
      )}
    </SmartCard>
  );
}

// ---- punch-ins ----

function PunchCard({
  project,
  current,
  apply,
  notify,
}: {
  project: ProjectDocument;
  current: () => ProjectDocument;
  apply: Apply;
  notify: (tone: "info" | "danger", text: string) => void;
}) {
  const [intensity, setIntensity] = useState(0.75);
  const [busy, setBusy] = useState(false);
  // Emphasis of each whole file, asked once per file while the panel is open.
  const heard = useRef(new Map<string, Emphasis[]>());
  const on = has_punch_ins(project);
  const sources = video_clips(project).filter(with_sound);

  const punch_in = async (level: number) => {
    setBusy(true);
    try {
      for (const clip of sources) {
        const media = clip.source!;
        if (heard.current.has(media.path)) continue;
        const whole: TimelineClip = { id: clip.id, label: "", start: 0, end: media.durationSec ?? clip.end - clip.start, inPoint: 0, source: media };
        heard.current.set(media.path, await request_emphasis(whole));
      }
      const by_clip = new Map(sources.map((c) => [c.id, heard.current.get(c.source!.path) ?? []]));
      const before = current();
      const next = add_punch_ins(before, by_clip, level, shout_times(transcript_words(before)));
      const added = video_clips(next).reduce((n, c) => n + zoom_keys(c).filter((k) => typeof k.x !== "number").length, 0);
      if (added === 0) notify("info", "We didn't find any big moments.");
      else apply(() => next, `Added ${count_text(added, "punch-in")} on your big moments.`);
    } catch (e) {
      notify("danger", error_text(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <SmartCard
      icon="zoom-in"
      title="Punch in on big moments"
      lede="A quick zoom when your voice lifts or a caption shouts."
      aside={
        <Toggle
          label="Punch in on big moments"
          checked={on}
          onChange={(next) => (next ? void punch_in(intensity) : apply(remove_punch_ins, "Punch-ins removed."))}
        />
      }
    >
      {busy ? <ListeningProgress label="Listening for emphasis…" /> : null}
      {on && !busy ? (
        <LevelSlider label="Intensity" low="Subtle" high="Strong" value={intensity} onChange={setIntensity} onCommit={() => void punch_in(intensity)} />
      ) : null}
    </SmartCard>
  );
}

// ---- cut to the beat ----

function BeatCard({ project, apply }: { project: ProjectDocument; apply: Apply }) {
  const music = project.tracks.filter((t) => t.kind === "music").flatMap((t) => t.clips).filter((c) => !!c.source);
  const cuts = video_clips(project).length > 1;
  return (
    <SmartCard icon="music" title="Cut to the beat" lede="Line your cuts up with the music.">
      {music.length === 0 ? (
        <p className="help">Add music to your reel first.</p>
      ) : !cuts ? (
        <p className="help">Split your video into a few clips so there are cuts to move.</p>
      ) : (
        music.map((clip) => <BeatRow key={clip.id} clip={clip} apply={apply} />)
      )}
    </SmartCard>
  );
}

function BeatRow({ clip, apply }: { clip: TimelineClip; apply: Apply }) {
  const [strength, setStrength] = useState(0.6);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const on = clip.beatSync === true;

  const snap = async (level: number, first: boolean) => {
    setBusy(true);
    setError(null);
    try {
      const found = await request_beats(clip.source!);
      if (found.beats.length === 0) {
        setError("We couldn't hear a steady beat in this music.");
        return;
      }
      const message = `Cuts now land on the beat (${Math.round(found.bpm)} BPM).`;
      apply((d) => {
        const moved = cut_to_beat(d, music_beats(clip, found.beats), level, template_beat_snap(d));
        return first ? set_beat_sync(moved, clip.id, true) : moved;
      }, message);
    } catch (e) {
      setError(error_text(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="smart-beat">
      <div className="field-row">
        <span className="smart-beat__name">{clip.label}</span>
        <Toggle
          label="Cut to the beat"
          checked={on}
          onChange={(next) =>
            next
              ? void snap(strength, true)
              : apply((d) => set_beat_sync(d, clip.id, false), "Beat markers are off. Your cuts stay where they are; undo to move them back.")
          }
        />
      </div>
      {busy ? <ListeningProgress label="Listening to the music…" /> : null}
      {error ? <p className="help is-error">{error}</p> : null}
      {on && !busy ? (
        <LevelSlider label="How far a cut can move" low="A little" high="A lot" value={strength} onChange={setStrength} onCommit={() => void snap(strength, false)} />
      ) : null}
    </div>
  );
}
