// One track: its header (Craft and Studio) and its lane of clips. Memoised on
// the track record, so an edit re-renders only the tracks it touched.

import { memo, useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { IconButton } from "../../app/kit/controls";
import { page_zoom } from "../../app/kit/dom";
import { Icon } from "../../app/kit/icons";
import { track_key } from "../../project/document";
import { same_apart_from } from "../../project/records";
import { update_track } from "../../project/model";
import type { TimelineClip, TimelineTrack, TrackKind } from "../../project/types";
import { use_editor, use_ui, type EditorStore } from "../screen/store";
import { ClipView } from "./ClipView";
import { TrackMeter } from "../sound/LevelCard";
import { empty_track } from "../actions/behaviours";
import { TRACK_HEIGHT_MAX, TRACK_HEIGHT_MIN, caption_groups, clamp, lane_items, x_of } from "./geometry";
import { ClipRun } from "./ClipRun";
import { WORDS_PLACE, use_placer } from "./zoom_view";

const KIND_ICON: Record<TrackKind, string> = { text: "text", captions: "captions", video: "video", audio: "voiceover", music: "music" };
export const STYLE_HEIGHT: Record<TrackKind, number> = { text: 30, captions: 30, video: 56, audio: 44, music: 44 };
const ADD_LABEL: Partial<Record<TrackKind, string>> = { text: "Add text", captions: "Add captions", music: "Add music" };

export interface TrackRowProps {
  track: TimelineTrack;
  /** Pixels per second that widths in pixels are worked out at (the lanes place clips by the live zoom, in CSS). */
  scale: number;
  height: number;
  thin: boolean;
  headers: boolean;
  toggles: boolean;
  thumbs: boolean;
  waves: boolean;
  canOpenNests: boolean;
  emptyTimeline: boolean;
  /** The part of the lane to draw, in pixels from its start at `scale`; clips wholly outside it are left out. */
  drawFrom: number;
  drawTo: number;
}

/** The camera number a clip shows when it cuts from the same multicam clip to another angle. */
function camera_of(clips: readonly TimelineClip[], i: number): number | undefined {
  const c = clips[i];
  const prev = clips[i - 1];
  const m = c.multi as { id?: string; angle?: number } | undefined;
  const pm = prev?.multi as { id?: string; angle?: number } | undefined;
  if (!m || !pm || m.id !== pm.id || m.angle === pm.angle || Math.abs(prev.end - c.start) > 0.001) return undefined;
  return (m.angle ?? 0) + 1;
}

function flip_flag(store: EditorStore, key: string, flag: "untargeted" | "solo" | "muted" | "hidden" | "locked", on: boolean) {
  store.apply((doc) => update_track(doc, key, { [flag]: on ? true : undefined }));
}

interface TrackHeaderProps {
  track: TimelineTrack;
  toggles: boolean;
  height: number;
}

/** The same header: everything but the track's clips, which it doesn't show (its meter reads them itself). */
function same_header(a: TrackHeaderProps, b: TrackHeaderProps): boolean {
  if (a.toggles !== b.toggles || a.height !== b.height) return false;
  return a.track === b.track || same_apart_from(a.track, b.track, ["clips"]);
}

/** An edit of a track's clips leaves its header alone. */
const TrackHeader = memo(function TrackHeader({ track, toggles, height }: TrackHeaderProps) {
  const store = use_editor();
  const key = track_key(track);
  const renaming = use_ui((ui) => ui.renamingTrack === key);
  const [name, setName] = useState(track.label);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (renaming) {
      setName(track.label);
      field.current?.focus();
      field.current?.select();
    }
  }, [renaming, track.label]);
  const label = track.label;
  const sound = track.kind === "audio" || track.kind === "music";
  const finish = (commit: boolean) => {
    const trimmed = name.trim();
    if (commit && trimmed && trimmed !== track.label) store.apply((doc) => update_track(doc, key, { label: trimmed }));
    store.set_ui({ renamingTrack: null });
  };
  const flag = (f: "untargeted" | "solo" | "muted" | "hidden" | "locked", on_label: string, off_label: string, icon: string) =>
    toggles || track[f] ? (
      <IconButton
        icon={icon}
        size={14}
        active={!!track[f]}
        label={track[f] ? on_label : off_label}
        onClick={() => flip_flag(store, key, f, !track[f])}
      />
    ) : null;
  const resize = (e: ReactPointerEvent<HTMLSpanElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    const y0 = e.clientY;
    const zoom = page_zoom();
    const move = (m: PointerEvent) =>
      store.apply((doc) => update_track(doc, key, { height: Math.round(clamp(height + (m.clientY - y0) / zoom, TRACK_HEIGHT_MIN, TRACK_HEIGHT_MAX)) }), `height:${key}`);
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  return (
    <div
      className="track-header"
      onContextMenu={(e) => {
        e.preventDefault();
        store.set_ui({ menu: { kind: "track", key, x: e.clientX, y: e.clientY } });
      }}
    >
      <Icon name={KIND_ICON[track.kind]} size={14} className="track-header__icon" />
      {renaming ? (
        <input
          ref={field}
          className="track-header__rename"
          aria-label="Track name"
          value={name}
          maxLength={40}
          onChange={(e) => setName(e.target.value)}
          onBlur={() => finish(true)}
          onKeyDown={(e) => {
            if (e.key === "Enter") finish(true);
            if (e.key === "Escape") finish(false);
          }}
        />
      ) : (
        <span className="track-header__label" title="Double-click to rename" onDoubleClick={() => store.set_ui({ renamingTrack: key })}>
          {label}
        </span>
      )}
      <span className="track-header__toggles">
        {flag("untargeted", `Target ${label}: edits at the playhead change it`, `Untarget ${label}: edits at the playhead leave it alone`, "target")}
        {sound ? flag("solo", `Stop soloing ${label}`, `Solo ${label}: hear only this`, "headphones") : null}
        {sound ? flag("muted", `Unmute ${label}`, `Mute ${label}`, "volume-off") : flag("hidden", `Show ${label}`, `Hide ${label}`, "eye-off")}
        {flag("locked", `Unlock ${label}`, `Lock ${label}`, "lock")}
      </span>
      {toggles && sound ? (
        <span className="track-header__meter">
          <TrackMeter track={track} />
        </span>
      ) : null}
      <span
        className="track-header__resize"
        role="separator"
        aria-label={`Resize ${label}`}
        onPointerDown={resize}
        onDoubleClick={() => store.apply((doc) => update_track(doc, key, { height: undefined }))}
      />
    </div>
  );
}, same_header);

/** The words of caption groups, drawn over their clips (which show no label of their own). */
export function CaptionWords({ clips, scale, from = -Infinity, to = Infinity }: { clips: readonly TimelineClip[]; scale: number; from?: number; to?: number }) {
  const placer = use_placer();
  const groups = useMemo(() => caption_groups(clips, scale), [clips, scale]);
  return (
    <>
      {groups.map((g) => {
        const width = Math.round((g.end - g.start) * scale);
        return width - 3 >= 40 && x_of(g.end, scale) >= from && x_of(g.start, scale) <= to ? (
          <span key={`g${g.start}`} className="caption-group" ref={(el) => (el ? placer.place(el, g.start, g.end - g.start, WORDS_PLACE) : undefined)}>
            {g.words}
          </span>
        ) : null;
      })}
    </>
  );
}

export const TrackRow = memo(function TrackRow(props: TrackRowProps) {
  const { track, scale, height, thin, headers, toggles, thumbs, waves, canOpenNests, emptyTimeline, drawFrom, drawTo } = props;
  const store = use_editor();
  const placer = use_placer();
  const lane = useCallback((el: HTMLDivElement | null) => (el ? placer.lane(el) : undefined), [placer]);
  const drawn_part = useCallback((el: HTMLDivElement | null) => (el ? placer.drawn_part(el) : undefined), [placer]);
  const key = track_key(track);
  const drop = use_ui((ui) => ui.dropKey === key);
  const clips = track.clips;
  const empty_add = ADD_LABEL[track.kind];
  const classes = ["track", `track--${track.kind}`];
  if (thin) classes.push("is-thin");
  if (drop) classes.push("is-drop");
  if (track.locked) classes.push("is-locked");
  if (track.untargeted) classes.push("is-untargeted");
  return (
    <div className={classes.join(" ")} style={{ height }} data-track-key={key} data-kind={track.kind} role="group" aria-label={track.label}>
      {headers ? <TrackHeader track={track} toggles={toggles} height={height} /> : null}
      <div
        className="track__lane"
        ref={lane}
        onPointerDown={(e) => {
          if (e.button === 0 && store.ui().tool !== "hand" && store.ui().tool !== "zoom") store.select(null);
        }}
        onContextMenu={(e) => {
          e.preventDefault();
          store.set_ui({ menu: { kind: "track", key, x: e.clientX, y: e.clientY } });
        }}
      >
        <div className="track__drawn" ref={drawn_part}>
          {lane_items(clips, scale, drawFrom, drawTo).map((item) => {
            if (item.kind === "run")
              return <ClipRun key={clips[item.first].id} clips={clips.slice(item.first, item.last + 1)} kind={track.kind} start={item.start} end={item.end} />;
            const clip = clips[item.index];
            return (
              <ClipView
                key={clip.id}
                clip={clip}
                kind={track.kind}
                scale={scale}
                locked={!!track.locked}
                thumbs={thumbs}
                waves={waves}
                canOpenNests={canOpenNests}
                camera={track.kind === "video" ? camera_of(clips, item.index) : undefined}
                hideLabel={track.kind === "captions"}
              />
            );
          })}
          {track.kind === "captions" ? <CaptionWords clips={clips} scale={scale} from={drawFrom} to={drawTo} /> : null}
        </div>
        {clips.length === 0 && empty_add && !thin ? (
          <button type="button" className="btn btn--ghost track__add" onClick={() => empty_track(store, track.kind)}>
            {empty_add}
          </button>
        ) : null}
        {clips.length === 0 && track.kind === "video" && emptyTimeline ? (
          <span className="track__hint">Import a video and it lands here.</span>
        ) : null}
      </div>
    </div>
  );
});
