// One episode look as a card: its still, a loop that plays while the card is
// pointed at or focused (never under reduced motion, fetched only then), its
// name and blurb. A look whose still isn't in this build shows its name card.

import { useRef, useState } from "react";
import { reduced_motion } from "../../preview/aids";
import { look_loop, look_still, type EpisodeLook } from "../looks";

function play(video: HTMLVideoElement | null): void {
  if (!video || reduced_motion()) return;
  if (video.preload === "none") video.preload = "auto";
  video.muted = true;
  try {
    void video.play()?.catch(() => {});
  } catch {
    // a page without media playback keeps the still
  }
}

function stop(video: HTMLVideoElement | null): void {
  if (!video) return;
  try {
    video.pause();
    video.currentTime = 0;
  } catch {
    // nothing plays without media playback
  }
}

/** The look's own name card, drawn where its names sit: the stand-in for a missing still. */
function NameCard({ look }: { look: EpisodeLook }) {
  return (
    <span className={`look-card__namecard look-card__namecard--${look.names.align}`} data-fallback="name-card" style={{ top: `${Math.round(look.names.y * 100) - 14}%` }}>
      <span style={{ color: look.color }}>{look.name}</span>
    </span>
  );
}

export function LookCard({
  look,
  active,
  disabled,
  onPick,
  onPreview,
}: {
  look: EpisodeLook;
  active: boolean;
  disabled: boolean;
  onPick: () => void;
  onPreview: (on: boolean) => void;
}) {
  const video = useRef<HTMLVideoElement>(null);
  const [still_missing, setStillMissing] = useState(false);
  const [loop_missing, setLoopMissing] = useState(false);
  const [playing, setPlaying] = useState(false);
  const enter = () => {
    if (disabled) return;
    play(video.current);
    onPreview(true);
  };
  const leave = () => {
    stop(video.current);
    onPreview(false);
  };
  return (
    <button
      type="button"
      className={active ? "look-card is-active" : "look-card"}
      aria-pressed={active}
      disabled={disabled}
      data-look={look.id}
      onClick={onPick}
      onPointerEnter={enter}
      onPointerLeave={leave}
      onFocus={enter}
      onBlur={leave}
    >
      <span className="look-card__media">
        {still_missing ? <NameCard look={look} /> : <img className="look-card__still" src={look_still(look.id)} alt="" onError={() => setStillMissing(true)} />}
        {loop_missing ? null : (
          <video
            ref={video}
            className={playing ? "look-card__loop is-playing" : "look-card__loop"}
            src={look_loop(look.id)}
            muted
            loop
            playsInline
            preload="none"
            aria-hidden
            onPlaying={() => setPlaying(true)}
            onPause={() => setPlaying(false)}
            onError={() => setLoopMissing(true)}
          />
        )}
      </span>
      <span className="look-card__name">{look.name}</span>
      <span className="look-card__blurb">{look.blurb}</span>
    </button>
  );
}
