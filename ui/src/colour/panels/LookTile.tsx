// A look's tile: the clip's picture with the look's preview filter and tint
// layer over it, the look's name under it, marked when it is the clip's look.

import { useCallback, useSyncExternalStore, type HTMLAttributes } from "react";
import { asset_url } from "../../app/bridge";
import { use_filmstrip } from "../../editor/timeline/preview_media";
import { filmstrip_poster } from "../../preview/compositor/picture";
import type { TimelineClip } from "../../project/types";
import type { ClipColor } from "../model";
import { preview_filter, preview_tint_overlay } from "../preview";

// Stands in when a clip has no frames yet: a person in front of a warm wall.
const STAND_IN =
  "data:image/svg+xml," +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 160 90"><defs><linearGradient id="w" x1="0" x2="1"><stop offset="0" stop-color="#6b7fa6"/><stop offset="1" stop-color="#d9a46c"/></linearGradient></defs>' +
      '<rect width="160" height="90" fill="url(#w)"/><circle cx="80" cy="38" r="16" fill="#e0b090"/><rect x="52" y="58" width="56" height="40" rx="18" fill="#35506e"/></svg>',
  );

/** The picture a tile shows: the still, else the filmstrip frame at a source time, else the stand-in. */
export function use_clip_thumbnail(clip: TimelineClip, source_time: number): string {
  return use_live_clip_thumbnail(clip, () => source_time, never);
}

const never = () => () => {};

/**
 * The same picture for a source time that moves (with the playhead): the view
 * draws again only when the picture changes, not whenever the time does.
 */
export function use_live_clip_thumbnail(clip: TimelineClip, source_time: () => number, subscribe: (listener: () => void) => () => void): string {
  const frames = use_filmstrip(clip.still ? undefined : clip.source, !clip.still && clip.source?.hasVideo === true);
  const get = useCallback(() => {
    if (clip.still) return asset_url(clip.still.path);
    const frame = filmstrip_poster(frames, clip, Math.max(0, source_time()));
    return frame ? asset_url(frame) : STAND_IN;
  }, [clip, frames, source_time]);
  return useSyncExternalStore(subscribe, get, get);
}

export function LookTile({
  picture,
  colour,
  label,
  checked,
  onPick,
  ...hover
}: {
  picture: string;
  colour: ClipColor | undefined;
  label: string;
  checked: boolean;
  onPick: () => void;
} & Pick<HTMLAttributes<HTMLButtonElement>, "onPointerEnter" | "onPointerLeave" | "onFocus" | "onBlur">) {
  const tint = preview_tint_overlay(colour);
  return (
    <button type="button" role="radio" aria-checked={checked} className={checked ? "look-tile is-checked" : "look-tile"} onClick={onPick} {...hover}>
      <span className="look-tile__picture">
        <img src={picture} alt="" draggable={false} style={{ filter: preview_filter(colour) }} />
        {tint && <span style={tint} />}
      </span>
      <span className="look-tile__label">{label}</span>
    </button>
  );
}
