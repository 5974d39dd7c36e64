// The timeline view: toolbar, ruler, tracks and clips, and the overlays across
// them. It owns no document state; it reads the editor store and reports edits.
// The playhead and the scroll position have their own small stores, so playing
// and scrolling redraw the ruler and the lines, never the clip rows.

import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type PointerEvent as ReactPointerEvent } from "react";
import { listener_set } from "../../app/stores/listeners";
import { page_box, page_zoom } from "../../app/kit/dom";
import { use_settings } from "../../app/stores/settings";
import { LABEL_COLORS, duration as doc_duration, track_key } from "../../project/document";
import type { ProjectDocument, TimelineTrack } from "../../project/types";
import { round_to_frame, timecode, timecode_parts, seconds_text, timecode_rate } from "../timecode";
import { use_playhead_time } from "../screen/playhead";
import { same_items } from "../../project/records";
import { use_editor, use_project_slice, use_ui, use_visible_document, type EditorStore } from "../screen/store";
import {
  CHAPTERS_HEIGHT,
  HEADER_WIDTH,
  LEFT_INSET,
  RULER_HEIGHT,
  THIN_TRACK_HEIGHT,
  anchored_scroll,
  fit_zoom,
  follow_scroll,
  label_covered,
  labels_show_frames,
  lane_width,
  ruler_ticks,
  scale_of,
  time_at,
  visible_span,
  wheel_zoom,
  x_of,
  type Tick,
} from "./geometry";
import { STYLE_HEIGHT, TrackRow } from "./TrackRow";
import { TimelineToolbar, ToolRow } from "./Toolbar";
import { drop_graphic, type GraphicDropDetail } from "../panels/graphics_state";
import { BeatMarks, beat_synced_clips } from "../smart/BeatMarks";
import { use_playhead_motion } from "./playhead_motion";
import { EVERYTHING, LanePlacer, Placer, steady_anchor, use_detail_scale, view_times, widening_to_catch_up, window_for, window_holds, zoom_window, type DrawWindow, type ZoomAnchor } from "./zoom_view";

type Mode = "quick" | "craft" | "studio";
const QUICK_KINDS = new Set(["video", "audio", "captions"]);
// The toolbars read the store themselves: a zoom step or scroll that re-renders the timeline leaves them alone.
const ToolbarOnce = memo(TimelineToolbar);
const ToolRowOnce = memo(ToolRow);

interface Row {
  track: TimelineTrack;
  thin: boolean;
  height: number;
}

/** Tracks top to bottom: document order, all video tracks together in reverse at the first one's place. */
export function track_rows(doc: ProjectDocument, mode: Mode): Row[] {
  const videos = doc.tracks.filter((t) => t.kind === "video").reverse();
  const ordered: TimelineTrack[] = [];
  let videos_placed = false;
  for (const track of doc.tracks) {
    if (track.kind !== "video") ordered.push(track);
    else if (!videos_placed) {
      ordered.push(...videos);
      videos_placed = true;
    }
  }
  const rows: Row[] = [];
  for (const track of ordered) {
    if (mode === "quick") {
      if (QUICK_KINDS.has(track.kind)) rows.push({ track, thin: false, height: STYLE_HEIGHT[track.kind] });
      else if ((track.kind === "text" || track.kind === "music") && track.clips.length) rows.push({ track, thin: true, height: THIN_TRACK_HEIGHT });
      continue;
    }
    rows.push({ track, thin: false, height: track.height ?? STYLE_HEIGHT[track.kind] });
  }
  return rows;
}

/** The episode's chapters, in time order, from its episode tools state. */
function chapter_list(doc: ProjectDocument): { time: number; title: string }[] {
  const list = (doc.rozovav as { chapters?: unknown } | undefined)?.chapters;
  if (!Array.isArray(list)) return [];
  return list
    .map((c) => c as { time?: unknown; start?: unknown; title?: unknown })
    .map((c) => ({ time: typeof c.time === "number" ? c.time : typeof c.start === "number" ? c.start : NaN, title: typeof c.title === "string" ? c.title : "" }))
    .filter((c) => Number.isFinite(c.time))
    .sort((a, b) => a.time - b.time);
}

/** The scroll position as a tiny store, so only the ruler follows it. */
function scroll_store() {
  let left = 0;
  const listeners = listener_set();
  return {
    get: () => left,
    set(v: number) {
      if (v === left) return;
      left = v;
      listeners.tell();
    },
    /**
     * Where a zoom is about to scroll to, for the pass that renders it: the ruler draws its
     * ticks there in that pass, and the scroll itself tells no one unless it lands elsewhere.
     * (Drawn at the old place first, the ticks were drawn twice and laid out twice a step.)
     */
    expect(v: number) {
      left = v;
    },
    subscribe: listeners.subscribe,
  };
}

interface Geometry {
  scale: number;
  duration: number;
  header: number;
  viewport: number;
  laneWidth: number;
  span: number;
}

/** The labelled ticks the playhead or the snap flag covers, as one text that changes only when they do. */
function covered_labels(ticks: readonly Tick[], scale: number, time: number, snapAt: number | null): string {
  const covering = [x_of(time, scale), ...(snapAt !== null ? [x_of(snapAt, scale)] : [])];
  let out = "";
  for (const { t, level } of ticks) if (level === 0 && label_covered(x_of(t, scale), covering)) out += `${t},`;
  return out;
}

/** The ticks and their labels: redrawn when the view moves or a label is covered, not on every frame of playback. */
function RulerTicks({ ticks, scale, store, snapAt }: { ticks: readonly Tick[]; scale: number; store: EditorStore; snapAt: number | null }) {
  const format = use_settings().timeFormat;
  const fps = timecode_rate();
  const frames = labels_show_frames(scale, fps);
  const read = () => covered_labels(ticks, scale, store.playhead.get(), snapAt);
  const covered = useSyncExternalStore(store.playhead.subscribe, read, read);
  const hidden = new Set(covered.split(",").filter(Boolean).map(Number));
  return (
    <>
      {ticks.map(({ t, level }) => {
        const x = x_of(t, scale);
        if (level !== 0) return <span key={t} className={`ruler__tick ruler__tick--${level}`} style={{ left: x }} />;
        let label: React.ReactNode;
        if (format === "seconds") label = seconds_text(t);
        else {
          const [dim, rest] = timecode_parts(t, fps);
          const shown = frames ? rest : rest.replace(/:\d\d$/, "");
          label = (
            <>
              <span className="ruler__dim">{dim}</span>
              {shown}
            </>
          );
        }
        return (
          <span key={t} className="ruler__tick ruler__tick--0" style={{ left: x }}>
            <span className={`ruler__label${hidden.has(t) ? " is-covered" : ""}`}>{label}</span>
          </span>
        );
      })}
    </>
  );
}

/** The playhead's handle on the ruler, and its time while it is dragged: the only part of the ruler that follows playback. */
function RulerPlayhead({ store, scale, duration, dragging }: { store: EditorStore; scale: number; duration: number; dragging: boolean }) {
  const time = use_playhead_time(store.playhead);
  const playing = use_ui((ui) => ui.playing, store);
  const handle = useRef<HTMLSpanElement>(null);
  const x = useCallback((t: number) => x_of(t, scale), [scale]);
  use_playhead_motion(handle, store.playhead, x, playing);
  return (
    <>
      <span
        ref={handle}
        className="ruler__playhead"
        role="slider"
        aria-label="Playhead"
        aria-valuemin={0}
        aria-valuemax={round_to_frame(duration)}
        aria-valuenow={round_to_frame(time)}
        aria-valuetext={timecode(time)}
        tabIndex={0}
      />
      {dragging ? (
        <span className="ruler__flag" style={{ left: x_of(time, scale) }}>
          {timecode(time)}
        </span>
      ) : null}
    </>
  );
}

const beat_clips = (p: ProjectDocument) => beat_synced_clips(p.tracks);

/** The ruler reads the few parts of the project it draws (markers, beats): an edit of clips leaves it alone. */
const Ruler = memo(function Ruler({ geo, scroll, store }: { geo: Geometry; scroll: ReturnType<typeof scroll_store>; store: EditorStore }) {
  const left = useSyncExternalStore(scroll.subscribe, scroll.get, scroll.get);
  const snapAt = use_ui((ui) => ui.snapAt, store);
  const marks = use_ui((ui) => ui.marks, store);
  const marker_times = use_project_slice((p) => p.markers, Object.is, store);
  const marker_notes = use_project_slice((p) => p.markerNotes, Object.is, store);
  const beat_synced = use_project_slice(beat_clips, same_items, store);
  // the labels are in the project's frames: a new rate draws them again
  use_project_slice((p) => p.fps, Object.is, store);
  const fps = timecode_rate();
  const plan = useMemo(() => ruler_ticks(geo.scale, fps, left, geo.viewport, geo.header, geo.span), [geo.scale, fps, left, geo.viewport, geo.header, geo.span]);
  const [dragging, setDragging] = useState(false);

  const seek_from = (e: { clientX: number; currentTarget: Element }) => {
    const box = page_box(e.currentTarget);
    store.seek(time_at(e.clientX / page_zoom() - box.left, geo.scale, geo.duration));
  };
  const down = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.currentTarget.setPointerCapture(e.pointerId);
    setDragging(true);
    seek_from(e);
  };
  const markers = [...(marker_times ?? [])].sort((a, b) => a - b);
  return (
    <div
      className="ruler"
      style={{ width: geo.laneWidth, height: RULER_HEIGHT }}
      onPointerDown={down}
      onPointerMove={(e) => dragging && seek_from(e)}
      onPointerUp={() => setDragging(false)}
      onPointerCancel={() => setDragging(false)}
    >
      <RulerTicks ticks={plan.ticks} scale={geo.scale} store={store} snapAt={snapAt} />
      <BeatMarks clips={beat_synced} scale={geo.scale} />
      {markers.map((m) => {
        const note = marker_notes?.[m.toFixed(3)];
        // A note's colour is a hex value, or a label colour's name (review comments are "rose").
        const color = LABEL_COLORS.find((c) => c.id === note?.color)?.color ?? note?.color;
        return (
          <button
            key={m}
            type="button"
            className="ruler__marker"
            style={{ left: x_of(m, geo.scale), ...(color ? { color } : {}) }}
            aria-label={`Marker at ${timecode(m)}${note?.note ? `: ${note.note}` : ""}`}
            title={`${note?.note || "Marker"} · ${timecode(m)} · right-click to name it`}
            onPointerDown={(e) => e.stopPropagation()}
            onClick={() => store.seek(m)}
            onContextMenu={(e) => {
              e.preventDefault();
              store.set_ui({ menu: { kind: "marker", time: m, x: e.clientX, y: e.clientY } });
            }}
          />
        );
      })}
      {marks.in !== undefined ? <span className="ruler__mark ruler__mark--in" style={{ left: x_of(marks.in, geo.scale) }} aria-label="In" /> : null}
      {marks.out !== undefined ? <span className="ruler__mark ruler__mark--out" style={{ left: x_of(marks.out, geo.scale) }} aria-label="Out" /> : null}
      {snapAt !== null ? (
        <span className="ruler__flag" style={{ left: x_of(snapAt, geo.scale) }}>
          {timecode(snapAt)}
        </span>
      ) : null}
      <RulerPlayhead store={store} scale={geo.scale} duration={geo.duration} dragging={dragging} />
    </div>
  );
});

function PlayheadLine({ store, scale, header }: { store: EditorStore; scale: number; header: number }) {
  const playing = use_ui((ui) => ui.playing, store);
  const line = useRef<HTMLDivElement>(null);
  const x = useCallback((t: number) => header + x_of(t, scale), [header, scale]);
  use_playhead_motion(line, store.playhead, x, playing);
  // the line moves inside a layer of its own that stays put (see playhead_motion)
  return (
    <div className="timeline__playhead-layer" aria-hidden="true">
      <div ref={line} className="timeline__playhead" />
    </div>
  );
}

const Overlays = memo(function Overlays({ store, geo }: { store: EditorStore; geo: Geometry }) {
  const snapAt = use_ui((ui) => ui.snapAt, store);
  const marks = use_ui((ui) => ui.marks, store);
  const x = (t: number) => geo.header + x_of(t, geo.scale);
  const has_range = marks.in !== undefined || marks.out !== undefined;
  const from = marks.in ?? 0;
  const to = marks.out ?? geo.duration;
  return (
    <>
      {has_range ? <div className="timeline__range" style={{ left: x(Math.min(from, to)), width: Math.max(1, Math.abs(to - from) * geo.scale) }} /> : null}
      {snapAt !== null ? <div className="timeline__snap" style={{ left: x(snapAt) }} aria-hidden="true" /> : null}
      <div className="timeline__end" style={{ left: x(geo.duration) }} aria-hidden="true" />
      <PlayheadLine store={store} scale={geo.scale} header={geo.header} />
    </>
  );
});

export function Timeline({ mode }: { mode: Mode }) {
  const store = use_editor();
  const doc = use_visible_document(store);
  const zoom = use_ui((ui) => ui.zoom, store);
  const switches = use_ui((ui) => ui.switches, store);
  const fitSignal = use_ui((ui) => ui.fitSignal, store);
  const tool = use_ui((ui) => ui.tool, store);
  const playing = use_ui((ui) => ui.playing, store);
  const scroller = useRef<HTMLDivElement>(null);
  const [viewport, setViewport] = useState(1100);
  const [scroll] = useState(scroll_store);
  const anchor = useRef<ZoomAnchor | null>(null);
  const user_scrolled = useRef(false);
  const pro = mode !== "quick";
  const header = pro ? HEADER_WIDTH : 0;
  const duration = doc_duration(doc);
  const scale = scale_of(duration, zoom);
  const laneWidth = lane_width(duration, scale, viewport, header);
  const span = visible_span(duration);
  // one object while its numbers hold, so an edit that keeps them leaves the ruler and overlays alone
  const geo: Geometry = useMemo(() => ({ scale, duration, header, viewport, laneWidth, span }), [scale, duration, header, viewport, laneWidth, span]);
  const rows = useMemo(() => track_rows(doc, mode), [doc, mode]);
  // The clips are laid out at the detail scale, which follows the zoom once it settles;
  // until then the lanes' placer stretches them to the zoom's scale.
  const { detail, zooming } = use_detail_scale(scale, zoom);
  const [placer] = useState(() => new LanePlacer());
  // Lanes draw the part in view and a quarter to half a screen either side, as a window of
  // time kept while the view stays inside it: scrolling redraws the clips only when it
  // crosses a quarter past the margin, a zoom in draws nothing new until the window is
  // much wider than the view, and a long episode costs what its visible part costs.
  // Without a measured width (a test page) everything is drawn.
  const lanes_view = Math.max(0, viewport - header);
  const drawn = useRef<DrawWindow>(EVERYTHING);
  const [, redraw] = useState(0);
  // A zoom without a pointer to aim it keeps the playhead or the view's middle in place.
  const zoom_seen = useRef({ zoom, scale });
  if (zoom_seen.current.zoom !== zoom && !anchor.current && lanes_view > 0)
    anchor.current = steady_anchor(scroll.get(), lanes_view, header, zoom_seen.current.scale, store.playhead.get());
  zoom_seen.current = { zoom, scale };
  // A zoom draws the lanes where its layout effect will scroll to, in the same pass: drawing
  // the old place first would build the clips there for nothing.
  const zoomed = anchor.current;
  const target_left = zoomed ? Math.max(0, Math.min(anchored_scroll(zoomed.t, scale, zoomed.x, header), header + geo.laneWidth - viewport)) : scroll.get();
  if (zoomed) scroll.expect(target_left);
  const view = view_times(target_left, lanes_view, scale);
  // A new detail draws every clip again anyway: that is when the window moves for a zoom,
  // wide enough to last until the next catch-up whichever way the zoom goes.
  const drawn_at = useRef(detail);
  const caught_up = drawn_at.current !== detail;
  drawn_at.current = detail;
  if (lanes_view <= 0) drawn.current = EVERYTHING;
  else if (caught_up || !window_holds(drawn.current, view)) drawn.current = zoomed ? zoom_window(view, zoomed.t, widening_to_catch_up(scale, detail)) : window_for(view);
  const drawFrom = drawn.current === EVERYTHING ? -Infinity : x_of(drawn.current.from, detail);
  const drawTo = drawn.current === EVERYTHING ? Infinity : x_of(drawn.current.to, detail);
  // The drawn part spans the drawn window, or the whole lanes at the detail scale.
  const partFrom = Math.max(0, drawFrom);
  const partTo = Math.min(drawTo, lane_width(duration, detail, viewport, header));
  // before the zoom's own layout effect scrolls to its anchor, and before anything is painted
  useLayoutEffect(
    () => placer.set({ scale, placed: detail, laneWidth: geo.laneWidth, drawFrom: partFrom, drawTo: partTo }),
    [placer, scale, detail, geo.laneWidth, partFrom, partTo],
  );
  /** Draws again when the view has left the drawn window. */
  const follow_view = (left: number) => {
    if (lanes_view > 0 && !window_holds(drawn.current, view_times(left, lanes_view, placer.scale))) redraw((n) => n + 1);
  };
  const chapters = chapter_list(store.project());

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const observer = new ResizeObserver(() => setViewport(el.clientWidth));
    observer.observe(el);
    setViewport(el.clientWidth);
    return () => observer.disconnect();
  }, []);

  // After a zoom around the pointer, keep the time under it in place.
  useLayoutEffect(() => {
    const el = scroller.current;
    const a = anchor.current;
    if (!el || !a) return;
    anchor.current = null;
    el.scrollLeft = anchored_scroll(a.t, scale, a.x, header);
    scroll.set(el.scrollLeft);
    // the lanes drawn follow before this frame is painted, not with the scroll event after it
    follow_view(el.scrollLeft);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scale, header, scroll]);

  const fit_seen = useRef(fitSignal);
  useEffect(() => {
    if (fit_seen.current === fitSignal) return;
    fit_seen.current = fitSignal;
    if (duration <= 0) return;
    const before = store.ui().zoom;
    anchor.current = { t: 0, x: header + LEFT_INSET };
    store.set_zoom(fit_zoom(viewport, header, duration));
    if (store.ui().zoom === before) anchor.current = null;
    if (scroller.current) scroller.current.scrollLeft = 0;
  }, [fitSignal, duration, viewport, header, store]);

  // Playhead follow: jump the view when the playhead leaves it, unless the user scrolled.
  useEffect(() => {
    if (!playing) {
      user_scrolled.current = false;
      return;
    }
    if (!switches.follow) return;
    // The width and scroll position come from their stores: reading them off the element on
    // every frame would make the browser lay the page out again within each frame.
    return store.playhead.subscribe(() => {
      const el = scroller.current;
      if (!el || user_scrolled.current) return;
      const target = follow_scroll(x_of(store.playhead.get(), scale), scroll.get(), viewport - header);
      if (target !== undefined && target !== scroll.get()) {
        programmatic.current = true;
        el.scrollLeft = target;
        scroll.set(el.scrollLeft);
      }
    });
  }, [playing, switches.follow, store, scale, header, viewport, scroll]);
  const programmatic = useRef(false);

  // Cards dragged from the Graphics panel land on the lanes at the time under the pointer.
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const on_drop = (e: Event) => {
      const detail = (e as CustomEvent<GraphicDropDetail>).detail;
      if (!detail?.card) return;
      const x = detail.x / page_zoom() - page_box(el).left;
      drop_graphic(store, detail, time_at(el.scrollLeft + x - header, scale, Infinity));
    };
    el.addEventListener("kavra:graphic-drop", on_drop);
    return () => el.removeEventListener("kavra:graphic-drop", on_drop);
  }, [header, scale, store]);

  const zoom_around = useCallback(
    (next: number, client_x: number) => {
      const el = scroller.current;
      if (!el) return;
      const x = client_x / page_zoom() - page_box(el).left;
      const t = Math.max(0, (el.scrollLeft + x - header - 12) / scale);
      const before = store.ui().zoom;
      anchor.current = { t, x };
      store.set_zoom(next);
      // only a zoom that changed the scale has a layout effect to place it and clear the anchor
      if (store.ui().zoom === before) anchor.current = null;
    },
    [header, scale, store],
  );

  // The wheel listener stays on the scroller for good and reaches the current zoom through a ref:
  // adding or removing a listener that can block scrolling makes the browser record everything
  // in the scroller again, which on a zoom step (a new scale, so a new zoom_around) was every lane.
  const zoom_now = useRef(zoom_around);
  useLayoutEffect(() => {
    zoom_now.current = zoom_around;
  }, [zoom_around]);
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const wheel = (e: WheelEvent) => {
      if (e.ctrlKey || e.metaKey || e.altKey) {
        e.preventDefault();
        zoom_now.current(wheel_zoom(store.ui().zoom, e.deltaY, e.deltaX), e.clientX);
        return;
      }
      const vertical_overflow = el.scrollHeight > el.clientHeight;
      if (!vertical_overflow && Math.abs(e.deltaY) > Math.abs(e.deltaX) && !e.shiftKey) {
        e.preventDefault();
        el.scrollLeft += e.deltaY;
      }
    };
    el.addEventListener("wheel", wheel, { passive: false });
    return () => el.removeEventListener("wheel", wheel);
  }, [store]);

  const lanes_down = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    const t = store.ui().tool;
    const el = scroller.current;
    if (!el) return;
    if (t === "zoom") {
      const z = store.ui().zoom;
      zoom_around(e.altKey ? z / 1.5 : z * 1.5, e.clientX);
      return;
    }
    if (t === "hand") {
      const x0 = e.clientX;
      const y0 = e.clientY;
      const l0 = el.scrollLeft;
      const t0 = el.scrollTop;
      const zoom = page_zoom();
      const move = (m: PointerEvent) => {
        el.scrollLeft = l0 - (m.clientX - x0) / zoom;
        el.scrollTop = t0 - (m.clientY - y0) / zoom;
      };
      const up = () => {
        window.removeEventListener("pointermove", move);
        window.removeEventListener("pointerup", up);
      };
      window.addEventListener("pointermove", move);
      window.addEventListener("pointerup", up);
    }
  };

  const row_props = {
    scale: detail,
    headers: pro,
    toggles: pro,
    thumbs: switches.thumbs,
    waves: switches.waves,
    canOpenNests: pro,
    emptyTimeline: duration === 0,
    drawFrom,
    drawTo,
  };

  return (
    <div className={`timeline timeline--${mode} tool-${tool}${zooming ? " is-zooming" : ""}`}>
      <ToolbarOnce mode={mode} />
      {pro ? <ToolRowOnce mode={mode} /> : null}
      <div
        ref={scroller}
        className="timeline__scroll"
        onScroll={(e) => {
          scroll.set(e.currentTarget.scrollLeft);
          follow_view(e.currentTarget.scrollLeft);
          if (programmatic.current) programmatic.current = false;
          else if (store.ui().playing) user_scrolled.current = true;
        }}
        onPointerDownCapture={lanes_down}
        data-graphic-drop="timeline"
      >
        <div className="timeline__content" style={{ width: header + geo.laneWidth }}>
          <div className="timeline__ruler-row" style={{ height: RULER_HEIGHT }}>
            {pro ? <div className="timeline__corner" style={{ width: header }} /> : null}
            <Ruler geo={geo} scroll={scroll} store={store} />
          </div>
          {chapters.length ? (
            <div className="timeline__chapters" style={{ height: CHAPTERS_HEIGHT }}>
              {pro ? <div className="timeline__corner" style={{ width: header }} /> : null}
              <div className="timeline__chapter-lane" style={{ width: geo.laneWidth }}>
                {chapters.map((c, i) => {
                  const end = chapters[i + 1]?.time ?? duration;
                  return (
                    <button
                      key={`${c.time}-${i}`}
                      type="button"
                      className="chapter-chip"
                      title={c.title}
                      style={{ left: x_of(c.time, scale) + 1, width: Math.max(4, Math.round((end - c.time) * scale) - 2) }}
                      onClick={() => store.seek(c.time)}
                    >
                      {c.title}
                    </button>
                  );
                })}
              </div>
            </div>
          ) : null}
          <Placer.Provider value={placer}>
            {rows.map((row) => (
              <TrackRow key={track_key(row.track)} track={row.track} thin={row.thin} height={row.height} {...row_props} />
            ))}
          </Placer.Provider>
          <Overlays store={store} geo={geo} />
        </div>
      </div>
    </div>
  );
}
