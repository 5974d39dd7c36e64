// The online library's list of one kind: search, mood, tempo and length
// filters, preview, licence details, ducking and add at the playhead.

import { useEffect, useMemo, useState } from "react";
import { error_text } from "../app/errors";
import { Toggle } from "../app/kit/controls";
import { Icon } from "../app/kit/icons";
import { LIBRARY_BASE, load_catalog, type LibraryCatalog, type LibraryItem } from "./catalog";
import { fetch_library_item } from "./fetch";
import { TEMPOS, filter_library, item_details, mood_label, moods_of, short_limit, type Tempo } from "./filter";
import { LibraryInfo } from "./LibraryInfo";
import { LibraryWave } from "./LibraryWave";
import { is_ducking, set_duck } from "./mix";
import { add_to_music_tracks, library_clip } from "./place";
import { use_preview } from "./preview";
import type { SoundProps } from "./BuiltInSounds";

const PLAY_FAILED = "We couldn't play that. Check your internet connection.";

export function LibraryList({ kind, project, time, onApply, onOffline }: SoundProps & { kind: "music" | "sfx"; onOffline: (offline: boolean) => void }) {
  const [catalog, setCatalog] = useState<LibraryCatalog | null | undefined>(undefined);
  const [q, setQ] = useState("");
  const [mood, setMood] = useState<string | null>(null);
  const [tempo, setTempo] = useState<Tempo | null>(null);
  const [short, setShort] = useState(false);
  const [error, setError] = useState("");
  const [info, setInfo] = useState<string | null>(null);
  const [progress, setProgress] = useState<Record<string, number>>({});
  const preview = use_preview(() => setError(PLAY_FAILED));

  useEffect(() => {
    let live = true;
    void load_catalog().then((r) => {
      if (!live) return;
      setCatalog(r.catalog);
      onOffline(r.offline && !r.catalog);
    });
    return () => {
      live = false;
    };
    // onOffline is the panel's setter; the catalogue loads once per list
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const items = catalog?.items ?? [];
  const moods = useMemo(() => moods_of(items, kind), [items, kind]);
  const shown = filter_library(items, { kind, q, mood, tempo, maxSeconds: short ? short_limit(kind) : null });
  const noun = kind === "music" ? "music" : "sound effects";

  if (catalog === undefined) return <p className="muted small">Getting the library…</p>;
  if (catalog === null) return null;

  const add = async (item: LibraryItem) => {
    setError("");
    setProgress((p) => ({ ...p, [item.id]: 0 }));
    try {
      const media = await fetch_library_item(item, (share) => setProgress((p) => ({ ...p, [item.id]: share })));
      const clip = library_clip(project, item.kind, item.title, media, time);
      onApply(add_to_music_tracks(project, clip), `Added ${item.title} at the playhead.`);
    } catch (e) {
      setError(error_text(e));
    } finally {
      setProgress(({ [item.id]: _, ...rest }) => rest);
    }
  };

  return (
    <div className="lib">
      <label className="media-search">
        <Icon name="search" size={16} />
        <input type="search" placeholder={`Search ${noun}`} aria-label={`Search ${noun}`} spellCheck={false} value={q} onChange={(e) => setQ(e.currentTarget.value)} />
      </label>
      <div className="chips lib__chips lib__moods" role="group" aria-label={kind === "music" ? "Mood" : "Kind of sound"}>
        <button type="button" className={mood === null ? "chip is-active" : "chip"} onClick={() => setMood(null)}>
          All
        </button>
        {moods.map((m) => (
          <button key={m} type="button" className={mood === m ? "chip is-active" : "chip"} onClick={() => setMood(mood === m ? null : m)}>
            {mood_label(m)}
          </button>
        ))}
      </div>
      <div className="chips lib__chips" role="group" aria-label="Tempo and length">
        {kind === "music"
          ? TEMPOS.map((t) => (
              <button key={t.id} type="button" className={tempo === t.id ? "chip is-active" : "chip"} data-tip={t.tip} onClick={() => setTempo(tempo === t.id ? null : t.id)}>
                {mood_label(t.id)}
              </button>
            ))
          : null}
        <button type="button" className={short ? "chip is-active" : "chip"} onClick={() => setShort(!short)}>
          {kind === "music" ? "Under a minute" : "Short"}
        </button>
      </div>
      {kind === "music" ? (
        <div className="lib__duck">
          <span>
            Duck under voice<span className="muted small"> Music dips while someone talks.</span>
          </span>
          <Toggle
            label="Duck under voice"
            checked={is_ducking(project)}
            onChange={(on) => onApply(set_duck(project, on), on ? "Music ducks under the voice." : "Ducking off.")}
          />
        </div>
      ) : null}
      {error ? <p className="form-error small">{error}</p> : null}
      {shown.length === 0 ? <p className="muted small">Nothing matches. Try another word or mood.</p> : null}
      <ul className="audio-list">
        {shown.map((item) => {
          const on = preview.playing === item.id;
          const busy = progress[item.id];
          return (
            <li key={item.id} className="audio-item lib-item">
              <button
                type="button"
                className="audio-item__play"
                aria-label={`${on ? "Stop" : "Play"} ${item.title}`}
                data-tip={on ? "Stop" : "Listen"}
                onClick={() => preview.toggle(item.id, LIBRARY_BASE + item.file)}
              >
                <Icon name={on ? "pause" : "play"} size={16} />
              </button>
              <span className="audio-item__text">
                <span className="audio-item__name">{item.title}</span>
                <LibraryWave peaks={item.peaks ?? []} at={on ? preview.at : null} />
                <span className="audio-item__meta">{item_details(item)}</span>
              </span>
              <span className="lib-item__info">
                <button type="button" className="icon-btn" aria-label={`About ${item.title}`} data-tip="Licence and source" onClick={() => setInfo(info === item.id ? null : item.id)}>
                  <Icon name="info" size={16} />
                </button>
                {info === item.id ? <LibraryInfo item={item} onClose={() => setInfo(null)} /> : null}
              </span>
              <button
                type="button"
                className="media-item__add"
                aria-label={`Add ${item.title}`}
                data-tip={kind === "music" ? "Add a 12 s bed at the playhead" : "Add at playhead"}
                disabled={busy !== undefined}
                onClick={() => void add(item)}
              >
                {busy !== undefined ? `${Math.round(busy * 100)}%` : <Icon name="add" size={20} />}
              </button>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
