// Sending a just-exported reel to Kestrow as a draft: the brand, a cover frame
// (the sharpest one suggested), the words of the post, then the upload's
// progress. The upload itself runs in the back end's worker and goes on when
// this dialog (or the program) closes.

import { useEffect, useMemo, useRef, useState } from "react";
import { invoke_command } from "../app/bridge";
import { error_text } from "../app/errors";
import { Button, Dropdown, ProgressBar } from "../app/kit/controls";
import { Modal } from "../app/kit/Modal";
import { use_settings } from "../app/stores/settings";
import { collect_credits, credit_line } from "../library/credits";
import { load_filmstrip_urls, whole_file_strip } from "../media/filmstrip";
import type { MediaInfo, ProjectDocument } from "../project/types";
import { quick_post_copy, type CopyOption, type PostCopy } from "../writer/quick_copy";
import {
  get_kestrow_base,
  kestrow_clients,
  kestrow_jobs,
  kestrow_post_url,
  kestrow_status,
  kestrow_video_reach,
  listen_publish_events,
  open_link,
  send_to_kestrow,
  type KestrowClient,
  type Package,
  type PublishProgress,
  type VideoReach,
} from "./client";
import { cover_time_sec, pick_cover_frame } from "./cover";
import { build_srt, captions_text, parse_hashtags } from "./post_text";
import { reach_warning } from "./reach";
import "./publishing.css";

export const WAITING_AFTER_MS = 15_000;
const WAITING_TEXT = "Still waiting for Kestrow. We'll keep trying, even if you close Kavra.";
const TITLE = "Send to Kestrow";

type Step =
  | { kind: "loading" }
  | { kind: "blocked"; text: string }
  | { kind: "form"; error?: string }
  | { kind: "sending"; jobId: string; progress: PublishProgress | null; waiting?: string }
  | { kind: "sent"; postId: string | null };

export interface SendDialogProps {
  outputPath: string;
  project: ProjectDocument;
  aspect: string;
  transcript?: string;
  onClose: () => void;
}

/** Whether a Job of this file that didn't fail is in the queue. */
export function already_sent(jobs: readonly { state: string; package?: { videoPath?: string } }[], outputPath: string): boolean {
  return jobs.some((job) => job.package?.videoPath === outputPath && job.state !== "failed");
}

function caption_of(option: CopyOption): string {
  return [option.summary, option.cta].filter(Boolean).join("\n\n");
}

export function SendDialog({ outputPath, project, aspect, transcript, onClose }: SendDialogProps) {
  const settings = use_settings();
  const [step, setStep] = useState<Step>({ kind: "loading" });
  const [clients, setClients] = useState<KestrowClient[]>([]);
  const [clientId, setClientId] = useState<string | null>(null);
  const [frame, setFrame] = useState<number | null>(null);
  const [title, setTitle] = useState(project.name ?? "");
  const [hook, setHook] = useState("");
  const [caption, setCaption] = useState("");
  const [hashtags, setHashtags] = useState("");
  const [withCredits, setWithCredits] = useState(true);
  const [media, setMedia] = useState<MediaInfo | null>(null);
  const [frames, setFrames] = useState<string[]>([]);
  const [reach, setReach] = useState<VideoReach | null>(null);
  const [sentBefore, setSentBefore] = useState(false);
  const [ideas, setIdeas] = useState<PostCopy | null>(null);
  const [queuing, setQueuing] = useState(false);
  const open = useRef(true);
  const user_chose_frame = useRef(false);
  const credits = useMemo(() => credit_line(collect_credits(project)), [project]);

  useEffect(() => {
    open.current = true;
    const live = () => open.current;
    const block = (text: string) => live() && setStep({ kind: "blocked", text });
    (async () => {
      const base = get_kestrow_base();
      if (!base) return block("Add your Kestrow address in Settings first.");
      try {
        const status = await kestrow_status(base);
        if (!status.connected) return block("Connect Kestrow in Settings first.");
        const list = await kestrow_clients(base);
        if (!list.length) return block("Add a brand in Kestrow first, then come back.");
        if (!live()) return;
        setClients(list);
        setClientId(list[0].id);
        setStep({ kind: "form" });
      } catch (failure) {
        block(error_text(failure));
      }
    })();
    kestrow_jobs()
      .then((jobs) => live() && setSentBefore(already_sent(jobs, outputPath)))
      .catch(() => {});
    invoke_command<MediaInfo>("probe_media", { path: outputPath })
      .then((info) => live() && setMedia(info))
      .catch(() => {});
    quick_post_copy({ transcript: transcript ?? captions_text(project), title: project.name ?? "" })
      .then((copy) => {
        if (!live()) return;
        setIdeas(copy);
        const first = copy.options[0];
        if (first) {
          setHook((held) => held || first.hook);
          setCaption((held) => held || caption_of(first));
        }
        setHashtags((held) => held || copy.hashtags.join(" "));
      })
      .catch(() => {});
    return () => {
      open.current = false;
    };
    // Asked once, for the file and project the dialog opened with.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (!clientId) return;
    let live = true;
    setReach(null);
    kestrow_video_reach(clientId)
      .then((answer) => live && setReach(answer))
      .catch(() => live && setReach(null));
    return () => {
      live = false;
    };
  }, [clientId]);

  useEffect(() => {
    if (!media?.hasVideo) return;
    let live = true;
    load_filmstrip_urls(whole_file_strip(outputPath, media.durationSec))
      .then((urls) => {
        if (!live) return;
        setFrames(urls);
        return pick_cover_frame(urls).then((index) => live && !user_chose_frame.current && setFrame(index));
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [media, outputPath]);

  const sending_id = step.kind === "sending" ? step.jobId : null;
  useEffect(() => {
    if (!sending_id) return;
    const jobId = sending_id;
    let live = true;
    let over = false;
    let progressed = false;
    let stop: (() => void) | null = null;
    const done = (postId: string | null) => {
      if (!live || over) return;
      over = true;
      setStep({ kind: "sent", postId });
      if (postId) open_link(kestrow_post_url(postId));
    };
    const failed = (error: string) => {
      if (!live || over) return;
      over = true;
      setStep({ kind: "form", error });
    };
    const timer = setTimeout(() => {
      if (live && !progressed) setStep((s) => (s.kind === "sending" && s.jobId === jobId ? { ...s, waiting: WAITING_TEXT } : s));
    }, WAITING_AFTER_MS);
    listen_publish_events({
      progress: (p) => {
        if (!live || p.jobId !== jobId) return;
        progressed = true;
        setStep((s) => (s.kind === "sending" && s.jobId === jobId ? { kind: "sending", jobId, progress: p } : s));
      },
      done: (p) => p.jobId === jobId && done(p.postId ?? null),
      failed: (p) => p.jobId === jobId && failed(p.error),
    })
      .then(async (unlisten) => {
        if (!live) return unlisten();
        stop = unlisten;
        // The Job may have ended before the subscription was live: its record says how.
        const job = (await kestrow_jobs()).find((j) => j.id === jobId);
        if (job?.state === "sent") done(job.postId);
        else if (job?.state === "failed") failed(job.error ?? "");
      })
      .catch(() => {});
    return () => {
      live = false;
      clearTimeout(timer);
      stop?.();
    };
  }, [sending_id]);

  const use_idea = (option: CopyOption) => {
    setHook(option.hook);
    setCaption(caption_of(option));
  };

  const send = async () => {
    if (!title.trim()) {
      setStep({ kind: "form", error: "Give the reel a title." });
      return;
    }
    if (!clientId) return;
    const duration = media?.durationSec ?? 0;
    const text = caption.trim();
    const pkg: Package = {
      projectId: project.id,
      projectName: project.name ?? "",
      videoPath: outputPath,
      coverPath: null,
      coverTimeSec: cover_time_sec(frame, frames.length, duration),
      clientId,
      title: title.trim(),
      hook: hook.trim(),
      caption: withCredits && credits ? `${text}\n\n${credits}` : text,
      hashtags: parse_hashtags(hashtags),
      srt: build_srt(project),
      language: ideas?.language ?? settings.captionLanguage,
      durationSec: duration,
      aspect,
    };
    setQueuing(true);
    try {
      const jobId = await send_to_kestrow(pkg);
      if (open.current) setStep({ kind: "sending", jobId, progress: null });
    } catch (failure) {
      if (open.current) setStep({ kind: "form", error: error_text(failure) });
    } finally {
      if (open.current) setQueuing(false);
    }
  };

  if (step.kind === "loading" || step.kind === "blocked") {
    return (
      <Modal title={TITLE} onClose={onClose} className="export publish" footer={<Button onClick={onClose}>Close</Button>}>
        <p className="panel-lede">{step.kind === "loading" ? "Checking your Kestrow connection…" : step.text}</p>
      </Modal>
    );
  }

  if (step.kind === "sending") {
    const p = step.progress;
    const creating = p?.phase === "creating";
    const percent = p && p.total > 0 ? Math.floor((p.sent / p.total) * 100) : 0;
    return (
      <Modal title={creating ? "Creating the post…" : `Sending… ${percent}%`} onClose={onClose} className="export publish" footer={<Button onClick={onClose}>Close</Button>}>
        <p className="panel-lede">{step.waiting ?? "You can close this. Sending carries on in the background."}</p>
        <ProgressBar value={creating ? undefined : percent} label={creating ? "Creating the post…" : "Sending your reel"} />
      </Modal>
    );
  }

  if (step.kind === "sent") {
    const postId = step.postId;
    return (
      <Modal
        title="Sent to Kestrow"
        onClose={onClose}
        className="export publish"
        footer={
          <>
            <Button onClick={onClose}>Done</Button>
            {postId ? (
              <Button variant="primary" onClick={() => open_link(kestrow_post_url(postId))}>
                Open in Kestrow
              </Button>
            ) : null}
          </>
        }
      >
        <p className="panel-lede">Your reel is a draft in Kestrow. Pick the accounts and time there.</p>
      </Modal>
    );
  }

  const warning = reach ? reach_warning(reach, typeof media?.sizeBytes === "number" ? media.sizeBytes : null) : null;
  const options = ideas?.options ?? [];
  return (
    <Modal
      title={TITLE}
      onClose={onClose}
      className="export publish"
      footer={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" icon="share" disabled={!clientId || queuing} onClick={() => void send()}>
            Send to Kestrow
          </Button>
        </>
      }
    >
      <p className="panel-lede">It arrives as a draft. You pick the accounts and time in Kestrow.</p>
      {clients.length > 1 ? (
        <div className="field">
          <span className="field__label">Brand</span>
          <Dropdown label="Kestrow brand" value={clientId ?? undefined} options={clients.map((c) => ({ value: c.id, label: c.name }))} onChange={setClientId} />
        </div>
      ) : null}
      {warning ? <p className="publish__muted">{warning}</p> : null}
      {sentBefore ? <p className="publish__muted">You already sent this file. Sending it again makes another draft in Kestrow.</p> : null}
      <div className="field">
        <span className="field__label">Cover</span>
        {frames.length ? (
          <div className="publish__frames" role="radiogroup" aria-label="Cover frame">
            {frames.map((url, i) => (
              <button
                key={url}
                type="button"
                role="radio"
                aria-checked={frame === i}
                aria-label={`Frame ${i + 1}`}
                data-tip={`Use frame ${i + 1} as the cover`}
                className={frame === i ? "publish__frame is-active" : "publish__frame"}
                onClick={() => {
                  user_chose_frame.current = true;
                  setFrame(i);
                }}
              >
                <img src={url} alt="" draggable={false} />
              </button>
            ))}
          </div>
        ) : (
          <p className="publish__muted">Loading frames…</p>
        )}
      </div>
      <label className="field">
        <span className="field__label">Title</span>
        <input className="field__input" maxLength={100} value={title} onChange={(e) => setTitle(e.target.value)} />
      </label>
      <label className="field">
        <span className="field__label">Hook</span>
        <input className="field__input" value={hook} onChange={(e) => setHook(e.target.value)} />
      </label>
      <div className="field">
        <span className="field__label" id="publish-caption">
          Caption
        </span>
        {options.length > 1 ? (
          <div className="publish__ideas">
            {options.map((option, i) => (
              <button key={i} type="button" className="publish__idea" data-tip={option.text} onClick={() => use_idea(option)}>
                Idea {i + 1}
              </button>
            ))}
          </div>
        ) : null}
        <textarea
          className="field__input publish__textarea"
          aria-labelledby="publish-caption"
          rows={4}
          value={caption}
          onChange={(e) => setCaption(e.target.value)}
        />
      </div>
      {credits ? (
        <label className="publish__credits">
          <input type="checkbox" checked={withCredits} onChange={(e) => setWithCredits(e.target.checked)} />
          <span>Add credits: {credits}</span>
        </label>
      ) : null}
      <label className="field">
        <span className="field__label">Hashtags</span>
        <input className="field__input" spellCheck={false} value={hashtags} onChange={(e) => setHashtags(e.target.value)} />
      </label>
      {step.error ? (
        <p className="export-error" role="alert">
          {step.error}
        </p>
      ) : null}
    </Modal>
  );
}

/** The name the export dialog opens it by. */
export const SendToKestrowDialog = SendDialog;
