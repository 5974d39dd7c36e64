// "Your post", in the export dialog once the file is made: a title, a
// description and hashtags written on this computer from what is said in the
// reel, copied in one go, and a cover picture with the title.

import { useEffect, useRef, useState } from "react";
import { asset_url } from "../app/bridge";
import { copy_text } from "../app/clipboard";
import { error_text } from "../app/errors";
import { Button } from "../app/kit/controls";
import type { Aspect, ProjectDocument } from "../project/types";
import { caption_transcript, cover_request, first_video_clip, make_cover, post_text, write_reel_copy, type ReelCopy } from "./post";
import "./writer.css";

const HINT = "A title, a description and hashtags from what you say in the video. Written on this computer.";
const COPIED_FOR_MS = 2000;

export function PostBox({ project, aspect, outputPath }: { project: ProjectDocument; aspect: Aspect; outputPath: string }) {
  const transcript = caption_transcript(project);
  const clip = first_video_clip(project);
  const [copy, setCopy] = useState<ReelCopy | null>(null);
  const [writing, setWriting] = useState(false);
  const [copied, setCopied] = useState(false);
  const [cover, setCover] = useState<{ path: string; made: number } | null>(null);
  const [covering, setCovering] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const alive = useRef(true);
  const copied_timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(
    () => () => {
      alive.current = false;
      clearTimeout(copied_timer.current);
    },
    [],
  );

  if (!transcript && !clip) return null;

  const write = async () => {
    setError(null);
    setWriting(true);
    try {
      const written = await write_reel_copy(transcript);
      if (alive.current) setCopy(written);
    } catch (e) {
      if (alive.current) setError(error_text(e));
    } finally {
      if (alive.current) setWriting(false);
    }
  };

  const copy_all = async () => {
    if (!copy) return;
    if (!(await copy_text(post_text(copy)))) {
      setError("We couldn't copy. Select the text and copy it by hand.");
      return;
    }
    setCopied(true);
    clearTimeout(copied_timer.current);
    copied_timer.current = setTimeout(() => alive.current && setCopied(false), COPIED_FOR_MS);
  };

  const make = async () => {
    if (!clip) return;
    setError(null);
    setCovering(true);
    try {
      const title = copy?.title || project.name || "";
      const path = await make_cover(cover_request(clip, aspect, title, outputPath));
      if (alive.current) setCover((c) => ({ path, made: (c?.made ?? 0) + 1 }));
    } catch (e) {
      if (alive.current) setError(error_text(e));
    } finally {
      if (alive.current) setCovering(false);
    }
  };

  const cover_part = clip ? (
    <div className="post-box__cover">
      {cover ? <img className="post-box__picture" src={`${asset_url(cover.path)}?v=${cover.made}`} alt="Cover" /> : null}
      <Button disabled={covering} onClick={() => void make()}>
        {covering ? "Making the cover…" : cover ? "Make it again" : "Make a cover"}
      </Button>
    </div>
  ) : null;

  return (
    <section className="post-box" aria-label={transcript ? "Your post" : "Cover"}>
      <h3 className="post-box__title">{transcript ? "Your post" : "Cover"}</h3>
      {transcript ? (
        copy ? (
          <div className="post-box__copy">
            <p className="post-box__field" aria-label="Title">
              {copy.title}
            </p>
            <p className="post-box__field" aria-label="Description">
              {copy.description}
            </p>
            <p className="post-box__field post-box__tags" aria-label="Hashtags">
              {copy.hashtags.join(" ")}
            </p>
            <div className="post-box__actions">
              <Button variant="primary" icon="copy" onClick={() => void copy_all()}>
                {copied ? "Copied" : "Copy all"}
              </Button>
              <Button variant="ghost" disabled={writing} onClick={() => void write()}>
                {writing ? "Writing…" : "Write my post"}
              </Button>
            </div>
          </div>
        ) : (
          <div className="post-box__start">
            <p className="panel-lede">{HINT}</p>
            <Button variant="primary" disabled={writing} onClick={() => void write()}>
              {writing ? "Writing…" : "Write my post"}
            </Button>
          </div>
        )
      ) : null}
      {cover_part}
      {error ? (
        <p className="export-error" role="alert">
          {error}
        </p>
      ) : null}
    </section>
  );
}
