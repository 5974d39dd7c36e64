// One episode look as a card: its still, a loop that plays while the card is
// pointed at or focused (never under reduced motion, fetched only then), its
// name and blurb. A look whose still isn't in this build shows its name card.

import { useState, type FocusEvent, type PointerEvent } from "react";
import { hover_play } from "../../templates/preview_media";
import { look_loop, look_still } from "../../templates/previews";
import type { EpisodeLook } from "../looks";

type CardEvent = PointerEvent<HTMLElement> | FocusEvent<HTMLElement>;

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
  const [still_missing, setStillMissing] = useState(false);
  const [loop_missing, setLoopMissing] = useState(false);
  const [playing, setPlaying] = useState(false);
  const enter = (play: (e: CardEvent) => void) => (e: CardEvent) => {
    if (disabled) return;
    play(e);
    onPreview(true);
  };
  const leave = (stop: (e: CardEvent) => void) => (e: CardEvent) => {
    stop(e);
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
      onPointerEnter={enter(hover_play.onPointerEnter)}
      onPointerLeave={leave(hover_play.onPointerLeave)}
      onFocus={enter(hover_play.onFocus)}
      onBlur={leave(hover_play.onBlur)}
    >
      <span className="look-card__media">
        {still_missing ? <NameCard look={look} /> : <img className="look-card__still" src={look_still(look.id)} alt="" onError={() => setStillMissing(true)} />}
        {loop_missing ? null : (
          <video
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
