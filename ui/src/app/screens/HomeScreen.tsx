// The welcome view: the ways into an episode and the recent episodes.

import { useEffect, useState } from "react";
import { asset_url } from "../bridge";
import { EDITION } from "../edition";
import { set_batch_folder_open, use_batch_folder_open, use_batch_reel_ids } from "../batch_folder";
import { count_text, format_duration, format_edited_ago } from "../format";
import { is_picture } from "../../project/document";
import { load_filmstrip, whole_file_strip } from "../../media/filmstrip";
import { open_help } from "../help";
import { Button, IconButton } from "../kit/controls";
import { Icon } from "../kit/icons";
import { TasksIndicator } from "../kit/TasksIndicator";
import { TitleBar } from "../kit/TitleBar";
import { AccountButton } from "../../account/AccountButton";
import { use_app_version } from "../version";
import { FirstEpisodeCard, WhatsNewCard } from "./HomeCards";
import { MakerCredit } from "./MakerCredit";
import { EmptyFan } from "../../templates/preview_media";
import { SentList } from "../../publishing/SentList";

export interface CoverSource {
  path?: string;
  durationSec?: number;
  hasVideo?: boolean;
}

export interface ProjectSummary {
  id: string;
  name: string;
  updatedAt: number;
  durationSec: number;
  coverSource?: CoverSource | string | null;
  path?: string;
  clipCount?: number;
  aspect?: string;
}

export interface HomeScreenProps {
  importing: boolean;
  dropping: boolean;
  recents: ProjectSummary[];
  multicamStatus: boolean;
  onNewProject: () => void;
  onOpenFile: () => void;
  onOpenRecent: (id: string) => void;
  onMulticam: () => void;
  onSettings: () => void;
  onBatch?: () => void;
  onRecord?: () => void;
  /** Opens a timeline from another editor's XML as a new episode. */
  onImportXml?: () => void;
}

const RECENTS_SHOWN = 6;

function cover_of(summary: ProjectSummary): CoverSource | null {
  const cover = summary.coverSource;
  if (!cover) return null;
  if (typeof cover === "string") return { path: cover };
  return cover.path ? cover : null;
}

function is_photo(path: string | undefined): boolean {
  return typeof path === "string" && is_picture(path);
}

/** The picture of a recent card: the cover photo, or the middle frame of the cover video's filmstrip. */
function use_cover_picture(cover: CoverSource | null): { url: string | null; loading: boolean } {
  const needs_filmstrip = cover !== null && !is_photo(cover.path) && cover.hasVideo !== false;
  const [state, setState] = useState<{ url: string | null; loading: boolean }>(() => ({
    url: cover && is_photo(cover.path) ? asset_url(cover.path!) : null,
    loading: needs_filmstrip,
  }));
  useEffect(() => {
    if (!needs_filmstrip || !cover?.path) return;
    let alive = true;
    load_filmstrip(whole_file_strip(cover.path, cover.durationSec))
      .then((frames) => {
        const middle = frames[Math.floor(frames.length / 2)];
        if (alive) setState({ url: middle ? asset_url(middle) : null, loading: false });
      })
      .catch(() => alive && setState({ url: null, loading: false }));
    return () => {
      alive = false;
    };
  }, [needs_filmstrip, cover?.path, cover?.durationSec]);
  return state;
}

function RecentCard({ summary, onOpen }: { summary: ProjectSummary; onOpen: (id: string) => void }) {
  const picture = use_cover_picture(cover_of(summary));
  return (
    <button type="button" className="recent" onClick={() => onOpen(summary.id)}>
      <span className={picture.loading ? "recent__thumb is-loading" : "recent__thumb"}>
        {picture.url ? (
          <img className="recent__cover" src={picture.url} alt="" />
        ) : picture.loading ? null : (
          <img className="recent__mark" src={EDITION.markSmall} alt="" />
        )}
      </span>
      <span className="recent__text">
        <span className="recent__name">{summary.name}</span>
        <span>
          {format_duration(summary.durationSec)} · edited {format_edited_ago(summary.updatedAt)}
        </span>
      </span>
    </button>
  );
}

interface ActionCard {
  icon: string;
  title: string;
  body: string;
  run: () => void;
  featured?: boolean;
}

export function HomeScreen(props: HomeScreenProps) {
  const { importing, dropping, recents, multicamStatus } = props;
  const version = use_app_version("0.1");
  const busy = importing || multicamStatus;
  // Batch mode's reels sit in their own folder, so a night of batch work never pushes the user's episodes off the list.
  const batch_ids = use_batch_reel_ids();
  const folderOpen = use_batch_folder_open();
  const own = recents.filter((r) => !batch_ids.has(r.id));
  const batch = recents.filter((r) => batch_ids.has(r.id));
  // "See all" in batch mode lands here: the folder comes into view, not below the fold.
  useEffect(() => {
    if (folderOpen) document.getElementById("recents-title")?.scrollIntoView?.({ block: "start" });
  }, [folderOpen]);
  const cards: ActionCard[] = [
    {
      icon: "video",
      title: "New episode",
      body: "Add 2 to 4 cameras, then one mic per person. We line them all up by sound.",
      run: props.onMulticam,
      featured: true,
    },
    {
      icon: "folder",
      title: "Open an episode",
      body: "Carry on with an episode you saved somewhere else.",
      run: props.onOpenFile,
    },
    {
      icon: "add",
      title: "Empty episode",
      body: "Start with a blank 16:9 timeline and add files yourself.",
      run: props.onNewProject,
    },
  ];

  return (
    <div className="home">
      <TitleBar
        home
        title={<img className="home__logo" src={EDITION.logo} alt={EDITION.name} draggable={false} />}
        actions={
          <>
            {props.onBatch ? (
              <IconButton icon="auto-reel" label="Batch mode" data-tip="Queue long videos, get ranked reels for all of them. Leave it running overnight." onClick={props.onBatch} />
            ) : null}
            {props.onRecord ? (
              <IconButton icon="screen" label="Record your screen" data-tip="Record the screen, a window or part of it, with your microphone." onClick={props.onRecord} />
            ) : null}
            <IconButton icon="help" label="Help and support" onClick={open_help} />
            <IconButton icon="settings" label="Settings" onClick={props.onSettings} />
            <TasksIndicator />
            <AccountButton />
          </>
        }
      />
      <main className="home__scroll">
        <div className="home__column">
          <WhatsNewCard />
          <FirstEpisodeCard onStart={props.onMulticam} />
          <section className="hero" style={{ backgroundImage: `url("${EDITION.heroArt}")` }}>
            <p className="hero__eyebrow">Welcome to {EDITION.name}</p>
            <h1 className="hero__title">
              Long episodes in. <span className="hero__title-brand">Polished podcasts out.</span>
            </h1>
            <p className="hero__line">Cameras, mics, transcript and chapters, all on this computer.</p>
          </section>
          <section className="action-cards" aria-label="Start">
            {cards.map((card) => {
              const disabled = card.featured === true && busy;
              return (
                <button
                  key={card.title}
                  type="button"
                  className={card.featured ? "action-card action-card--featured" : "action-card"}
                  disabled={disabled}
                  onClick={card.run}
                >
                  <span className="action-card__icon">
                    <Icon name={card.icon} size={24} />
                  </span>
                  <span className="action-card__title">{disabled ? "Opening…" : card.title}</span>
                  <span className="action-card__body">{card.body}</span>
                </button>
              );
            })}
          </section>
          {props.onImportXml ? (
            <div className="home__more">
              <Button variant="ghost" icon="folder" onClick={props.onImportXml}>
                Open a Premiere Pro XML
              </Button>
            </div>
          ) : null}
          {folderOpen && batch.length > 0 ? (
            <section aria-labelledby="recents-title">
              <div className="section-head">
                <IconButton icon="chevron-left" label="Back to your episodes" onClick={() => set_batch_folder_open(false)} />
                <h2 className="section-title" id="recents-title">
                  Batch reels
                </h2>
                <span className="section-head__count">{count_text(batch.length, "reel")}</span>
              </div>
              <div className="recents">
                {batch.map((summary) => (
                  <RecentCard key={summary.id} summary={summary} onOpen={props.onOpenRecent} />
                ))}
              </div>
            </section>
          ) : (
            <section aria-labelledby="recents-title">
              <h2 className="section-title" id="recents-title">
                {own.length === 0 ? "No episodes yet" : "Recent episodes"}
              </h2>
              {own.length === 0 && batch.length === 0 ? (
                <div className="empty-state">
                  <EmptyFan />
                  <p>Your episodes show here. Tap New episode to add your cameras and mics.</p>
                </div>
              ) : (
                <div className="recents">
                  {batch.length > 0 ? (
                    <button type="button" className="recent recent--folder" onClick={() => set_batch_folder_open(true)}>
                      <span className="recent__thumb">
                        <Icon name="folder" size={22} />
                      </span>
                      <span className="recent__text">
                        <span className="recent__name">Batch reels</span>
                        <span>{`${count_text(batch.length, "reel")} from batch mode`}</span>
                      </span>
                    </button>
                  ) : null}
                  {own.slice(0, RECENTS_SHOWN).map((summary) => (
                    <RecentCard key={summary.id} summary={summary} onOpen={props.onOpenRecent} />
                  ))}
                </div>
              )}
            </section>
          )}
          <SentList />
          <footer className="home__foot">
            <span>
              {EDITION.name} {version}
            </span>
            <MakerCredit />
          </footer>
        </div>
      </main>
      {dropping ? <div className="drop-cover">Drop your video to start</div> : null}
    </div>
  );
}
