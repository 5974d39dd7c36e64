// The Media tab: the imported files, importing, B-roll ideas to lay over the
// video where a word is said, and the ways in to cameras and screen recording.

import { useEffect, useMemo, useState } from "react";
import { asset_url, shell_op } from "../../app/bridge";
import { ContextMenu, type MenuEntry } from "../../app/kit/ContextMenu";
import { Button, IconButton, Segmented } from "../../app/kit/controls";
import { Icon } from "../../app/kit/icons";
import type { MediaInfo } from "../../app/media";
import { use_settings } from "../../app/stores";
import { load_filmstrip_urls } from "../../media/filmstrip";
import { is_picture, strip_extension } from "../../project/document";
import { add_media_to_timeline, import_media } from "../actions/behaviours";
import { open_tab } from "../panels/Workspace";
import { use_app_links, use_editor, use_visible_slice } from "../screen/store";
import { timed_words, type TimedWord } from "../textedit/cut_words";
import { timecode } from "../timecode";
import { broll_ideas, place_broll, type BrollIdea } from "./broll";
import { plan_eligible } from "../../reel-plan/plan";
import { StockComingSoon } from "../../library/StockComingSoon";
import "../../styles/library.css";
import { open_record_dialog } from "../../recording/open";
import "../../styles/captions.css";

/** "4K", "2K", "HD" or "SD" by the shorter side, " vertical" when taller than wide. */
export function resolution_label(m: Pick<MediaInfo, "width" | "height">): string | undefined {
  if (!m.width || !m.height) return undefined;
  const short = Math.min(m.width, m.height);
  const label = short >= 2160 ? "4K" : short >= 1440 ? "2K" : short >= 720 ? "HD" : "SD";
  return m.height > m.width ? `${label} vertical` : label;
}

function size_text(bytes: number | undefined): string | undefined {
  if (!bytes) return undefined;
  const mb = bytes / 1_000_000;
  return mb >= 1000 ? `${(mb / 1000).toFixed(1)} GB` : `${mb.toFixed(mb < 10 ? 1 : 0)} MB`;
}

const same_words = (a: readonly TimedWord[], b: readonly TimedWord[]) =>
  a.length === b.length && a.every((w, i) => w.start === b[i].start && w.end === b[i].end && w.text === b[i].text);

const name_of = (m: MediaInfo) => m.fileName || m.path.split(/[\\/]/).pop() || m.path;

export function MediaPanel() {
  const store = use_editor();
  // the spoken words are all the panel reads of the document: an edit that keeps them leaves it alone
  const words = use_visible_slice(timed_words, same_words, store);
  const mode = use_settings().mode;
  const app = use_app_links(store);
  const media = app?.media ?? [];
  const [source, setSource] = useState<"Your media" | "Stock">("Your media");
  const [query, setQuery] = useState("");
  const [menu, setMenu] = useState<{ item: MediaInfo; x: number; y: number } | null>(null);
  const shown = media.filter((m) => name_of(m).toLowerCase().includes(query.trim().toLowerCase()));
  const ideas = useMemo(() => broll_ideas(words, media), [words, media]);
  const add = (m: MediaInfo) => add_media_to_timeline(store, [m]);
  const import_files = () => void import_media(store);
  const import_button = (
    <Button variant="primary" size="lg" icon="import" disabled={!app || app.importing} onClick={import_files}>
      {app?.importing ? "Reading your file…" : "Import video"}
    </Button>
  );

  return (
    <section className="media-panel" aria-label="Media">
      <Segmented
        label="Your media or stock"
        value={source}
        options={["Your media", "Stock"] as const}
        onChange={setSource}
      />
      {source === "Stock" ? (
        <StockComingSoon quick={mode === "quick"} />
      ) : (
        <>
          <h2 className="panel-title">
            <Icon name="folder" size={16} /> Media
            <IconButton icon="import" label="Import video" size={16} disabled={!app || app.importing} onClick={import_files} />
          </h2>
          {mode === "quick" || media.length === 0 ? import_button : null}
          {app?.onPlanReels && media.some(plan_eligible) ? (
            <Button
              variant="primary"
              icon="auto-reel"
              data-tip="Find the most powerful moments in your long video and plan a reel for each."
              onClick={() => app.onPlanReels?.(media.find(plan_eligible)!)}
            >
              Make reels from a long video
            </Button>
          ) : null}
          <div className="media-panel__ways">
            <Button icon="video" data-tip="Pick 2 to 4 cameras of the same conversation. We line them up by sound." onClick={() => open_tab(store, "cameras")}>
              Rozovav with several cameras
            </Button>
            <Button icon="screen" data-tip="Record the screen, a window or part of it, with your microphone." onClick={open_record_dialog}>
              Record your screen
            </Button>
          </div>
          {media.length === 0 ? (
            <div className="empty-state">
              <strong>No media yet</strong>
              <span>Imported videos and sounds show up here. Originals are never changed.</span>
            </div>
          ) : (
            <>
              <input className="media-panel__search" type="search" aria-label="Search media" placeholder="Search media" value={query} onChange={(e) => setQuery(e.currentTarget.value)} />
              <BrollIdeas
                ideas={ideas}
                onSeek={(t) => store.seek(t)}
                onPlace={(m, t) => store.apply_with_undo((d) => place_broll(d, m, t), `Added ${strip_extension(name_of(m))} over your video.`)}
              />
              <ul className="media-list">
                {shown.map((m) => (
                  <MediaItem key={m.path} item={m} onAdd={() => add(m)} onMenu={(x, y) => setMenu({ item: m, x, y })} />
                ))}
              </ul>
              <p className="captions-panel__note">Double-click a video to add it to the timeline</p>
            </>
          )}
        </>
      )}
      {menu ? (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          onClose={() => setMenu(null)}
          items={
            [
              { label: "Add to timeline", onSelect: () => add(menu.item) },
              ...(app?.onPlanReels && plan_eligible(menu.item) ? [{ label: "Make reels from this video", onSelect: () => app.onPlanReels?.(menu.item) }] : []),
              { label: "Show in folder", onSelect: () => shell_op("opener|reveal", { path: menu.item.path }).catch(() => {}) },
              { label: "Copy file path", onSelect: () => navigator.clipboard?.writeText(menu.item.path).catch(() => {}) },
            ] satisfies MenuEntry[]
          }
        />
      ) : null}
    </section>
  );
}

/** Whole seconds as minutes:seconds. */
const minutes_seconds = (t: number) => {
  const s = Math.max(0, Math.floor(t));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
};

/** Spoken words with the user's own files that match them, to lay over the video there. */
export function BrollIdeas({
  ideas,
  onPlace,
  onSeek,
  onStock,
}: {
  ideas: readonly BrollIdea[];
  onPlace: (media: MediaInfo, at: number) => void;
  onSeek: (at: number) => void;
  onStock?: (word: string) => void;
}) {
  if (!ideas.length) return null;
  return (
    <div className="broll" aria-label="Show it while you say it" role="group">
      <h3 className="section-label">Show it while you say it</h3>
      <ul className="broll__list">
        {ideas.map((idea) => (
          <li key={idea.word + idea.time} className="broll__idea">
            <button type="button" className="broll__when" data-tip="Go to where it's said" onClick={() => onSeek(idea.time)}>
              <span className="broll__word">“{idea.word}”</span>
              <span className="broll__time">{minutes_seconds(idea.time)}</span>
            </button>
            {idea.media.length ? (
              <span className="broll__matches">
                {idea.media.slice(0, 3).map((m) => (
                  <button
                    key={m.path}
                    type="button"
                    className="broll__match"
                    aria-label={`Add ${name_of(m)} here`}
                    data-tip={`Add ${name_of(m)} over your video here`}
                    onClick={() => onPlace(m, idea.time)}
                  >
                    <BrollThumb media={m} />
                    <span className="broll__add">
                      <Icon name="add" size={14} /> Add
                    </span>
                  </button>
                ))}
              </span>
            ) : onStock ? (
              <Button icon="search" onClick={() => onStock(idea.word)}>
                Find stock
              </Button>
            ) : null}
          </li>
        ))}
      </ul>
    </div>
  );
}

/** A photo itself, a video's middle film-strip frame, or the video icon while there is none. */
function BrollThumb({ media }: { media: MediaInfo }) {
  const picture = is_picture(media.path);
  const [frame, setFrame] = useState<string | null>(null);
  useEffect(() => {
    if (picture) return;
    let live = true;
    load_filmstrip_urls({ path: media.path, durationSec: media.durationSec, count: 3, height: 72 }).then(
      (urls) => live && setFrame(urls[Math.floor(urls.length / 2)] ?? null),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [media.path, media.durationSec, picture]);
  const src = picture ? asset_url(media.path) : frame;
  return <span className="broll__thumb">{src ? <img src={src} alt="" /> : <Icon name="video" size={20} />}</span>;
}

function MediaItem({ item, onAdd, onMenu }: { item: MediaInfo; onAdd: () => void; onMenu: (x: number, y: number) => void }) {
  const picture = is_picture(item.path);
  const [thumb, setThumb] = useState<string | null | undefined>(picture ? asset_url(item.path) : item.hasVideo ? undefined : null);
  useEffect(() => {
    if (picture || !item.hasVideo) return;
    let live = true;
    load_filmstrip_urls({ path: item.path, durationSec: item.durationSec, count: 1, height: 72 }).then(
      (urls) => live && setThumb(urls[0] ?? null),
      () => live && setThumb(null),
    );
    return () => {
      live = false;
    };
  }, [item.path, item.durationSec, item.hasVideo, picture]);
  const resolution = resolution_label(item);
  const meta = [
    item.hasVideo || picture ? resolution : "Audio",
    item.hasVideo && item.fps ? `${Math.round(item.fps)} fps` : undefined,
    picture ? undefined : timecode(item.durationSec),
  ].filter(Boolean);
  const tip = [
    name_of(item),
    item.width && item.height ? `${item.width}×${item.height}` : undefined,
    size_text(item.sizeBytes),
    item.videoCodec ? item.videoCodec.toUpperCase() : undefined,
    item.audioCodec ? item.audioCodec.toUpperCase() : undefined,
  ]
    .filter(Boolean)
    .join(" · ");
  const short = item.width && item.height ? Math.min(item.width, item.height) : 0;
  return (
    <li
      className="media-item"
      data-tip={tip}
      onDoubleClick={onAdd}
      onContextMenu={(e) => {
        e.preventDefault();
        onMenu(e.clientX, e.clientY);
      }}
    >
      <span className="media-item__thumb">
        {thumb === undefined ? <span className="skeleton" /> : thumb ? <img src={thumb} alt="" /> : <Icon name={item.hasVideo ? "video" : "music"} size={20} />}
        {short >= 2160 ? <span className="media-item__badge">4K</span> : null}
        {item.hdr ? (
          <span className="media-item__badge" data-tip="HDR video: extra-bright colours. Kavra converts them so the export looks right on every screen.">
            HDR
          </span>
        ) : null}
      </span>
      <span className="media-item__text">
        <strong>{strip_extension(name_of(item))}</strong>
        <span>{meta.join(" · ")}</span>
      </span>
      <IconButton icon="add" label={`Add ${name_of(item)} to timeline`} size={16} onClick={onAdd} />
    </li>
  );
}
