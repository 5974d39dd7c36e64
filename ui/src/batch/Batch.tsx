// The batch view: a queue of long videos worked through one after another,
// optionally fed by a watched folder, each giving a set of reel projects.

import { useEffect, useRef, useState } from "react";
import { set_batch_folder_open } from "../app/batch_folder";
import { pick_folder } from "../app/folders";
import { format_duration, count_text } from "../app/format";
import { Button, Dropdown, IconButton, ProgressBar, TitleBar } from "../app/kit";
import type { ToastMessage } from "../app/kit/Toast";
import { import_media_dialog } from "../app/media";
import "../reel-plan/reel_plan.css";
import "../reel-plan/wiring";
import { PICKING, type SpeakerViewChoice } from "./pipeline";
import { REELS_PER_VIDEO, get_watch_folder, set_queue, set_watch_folder, use_queue, use_watch_folder, with_queued, type BatchItem } from "./queue";
import { check_watch_folder, run_batch, run_button_text, stop_after_this_video, use_batch_running, watch_toast_text, type BatchSettings } from "./run";

export interface BatchProps {
  onHome: () => void;
  notify: (message: ToastMessage) => void;
}

const VIEWS: readonly { value: SpeakerViewChoice; label: string }[] = [
  { value: "talking", label: "Who's talking" },
  { value: "follow", label: "Follow one" },
  { value: "both", label: "Both speakers" },
  { value: "centre", label: "Centre" },
];

const WATCH_EVERY_MS = 30_000;
const RUN_AFTER_WATCH_MS = 300;

export default function Batch({ onHome, notify }: BatchProps) {
  const queue = use_queue();
  const running = use_batch_running();
  const folder = use_watch_folder();
  const [settings, setSettings] = useState<BatchSettings>({ reelsPerVideo: 5, view: "centre" });
  const current = useRef(settings);
  current.current = settings;
  const waiting = queue.filter((i) => i.status === "waiting").length;
  const made = queue.reduce((n, i) => n + i.reels.length, 0);

  const start = async () => {
    const text = await run_batch(() => current.current);
    if (text) notify({ tone: "success", text });
  };

  // The watched folder: checked at once and every 30 s; new videos start a run when none is going on.
  useEffect(() => {
    if (!folder) return;
    let live = true;
    const check = async () => {
      const added = await check_watch_folder(folder).catch(() => 0);
      if (!live || added === 0) return;
      notify({ tone: "info", text: watch_toast_text(added) });
      setTimeout(() => void start(), RUN_AFTER_WATCH_MS);
    };
    void check();
    const timer = setInterval(() => void check(), WATCH_EVERY_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [folder]);

  const add_videos = async () => {
    const { items, errors } = await import_media_dialog();
    set_queue((list) => with_queued(list, items));
    if (errors.length) notify({ tone: "danger", text: errors[0].message });
  };

  const watch = async () => {
    if (get_watch_folder()) return set_watch_folder("");
    const chosen = await pick_folder("Folder to watch for new videos");
    if (chosen) set_watch_folder(chosen);
  };

  return (
    <div className="reelplan">
      <TitleBar
        title={
          <span className="reelplan__title">
            <Button variant="ghost" onClick={onHome}>
              Back
            </Button>
            <strong>Batch mode</strong>
          </span>
        }
      />
      <main className="reelplan__main">
        <p className="reelplan__note">Queue long videos, get ranked reels for all of them. Leave it running overnight.</p>
        <div className="batch__controls">
          <Button icon="import" onClick={() => void add_videos()}>
            Add videos
          </Button>
          <Button
            icon="folder"
            data-tip={folder ? `New videos in ${folder} become reels by themselves. Click to stop.` : "Pick a folder: every new video put in it becomes reels by itself"}
            onClick={() => void watch()}
          >
            {folder ? "Watching a folder" : "Watch a folder"}
          </Button>
          <span className="reelplan__label">Reels per video</span>
          <Dropdown
            label="Reels per video"
            value={settings.reelsPerVideo}
            options={REELS_PER_VIDEO.map((n) => ({ value: n, label: String(n) }))}
            onChange={(reelsPerVideo) => setSettings((s) => ({ ...s, reelsPerVideo }))}
          />
          <span className="reelplan__label">Speaker view</span>
          <Dropdown label="Speaker view" value={settings.view} options={VIEWS} onChange={(view) => setSettings((s) => ({ ...s, view }))} />
          {running ? (
            <Button onClick={stop_after_this_video}>Stop after this video</Button>
          ) : (
            <Button variant="primary" disabled={waiting === 0} onClick={() => void start()}>
              {run_button_text(waiting)}
            </Button>
          )}
        </div>
        {queue.length === 0 ? (
          <div className="empty-state">
            <span>Add podcasts, interviews or vlogs. We'll go through them one by one and save the best reels.</span>
          </div>
        ) : (
          <ul className="batch__queue" aria-label="Queue">
            {queue.map((item) => (
              <QueueRow key={item.id} item={item} running={running} />
            ))}
          </ul>
        )}
        {made > 0 ? (
          <Button
            variant="ghost"
            onClick={() => {
              set_batch_folder_open(true);
              onHome();
            }}
          >
            {`See all ${made} reels`}
          </Button>
        ) : null}
      </main>
    </div>
  );
}

function status_text(item: BatchItem): string {
  switch (item.status) {
    case "waiting":
      return "Waiting";
    case "working":
      return `${item.stage} ${Math.round(item.percent)}%`;
    case "done":
      return `${count_text(item.reels.length, "reel")} ready`;
    case "failed":
      return "Didn't work";
  }
}

function QueueRow({ item, running }: { item: BatchItem; running: boolean }) {
  return (
    <li className="batch__row" aria-label={item.fileName}>
      <div className="batch__row-head">
        <strong>{item.fileName}</strong>
        <span>{format_duration(item.durationSec)}</span>
        <span className="batch__status">{status_text(item)}</span>
        {item.status !== "working" && !running ? (
          <IconButton icon="delete" label="Remove from queue" size={16} onClick={() => set_queue((list) => list.filter((i) => i.id !== item.id))} />
        ) : null}
      </div>
      {item.status === "working" ? <ProgressBar value={item.percent} label={PICKING} /> : null}
      {item.error ? (
        <p className="reelplan__error" role="alert">
          {item.error}
        </p>
      ) : null}
      {item.reels.length ? (
        <ul className="batch__reels">
          {item.reels.map((r) => (
            <li key={r.id}>{`${r.hookScore} · ${r.title}`}</li>
          ))}
        </ul>
      ) : null}
    </li>
  );
}
