// The timeline's toolbar (split, delete, snapping, finder, timelines, zoom) and
// the tool row of Craft and Studio.

import { useEffect, useRef } from "react";
import { count_text } from "../../app/format";
import { IconButton } from "../../app/kit/controls";
import { LABEL_COLORS, find_clip } from "../../project/document";
import { clip_matches, filter_active, update_clip } from "../../project/model";
import { KEY_PROPERTIES } from "../keyframes";
import { first_key_label } from "../actions/keymap";
import { run_action } from "../actions/table";
import { find_next_clip } from "../actions/behaviours";
import { use_editor, use_project_slice, use_ui, use_visible_slice, type ToolId } from "../screen/store";
import { use_settings } from "../../app/stores/settings";
import type { ProjectDocument } from "../../project/types";
import { TimelineSwitcher } from "../screen/TimelineSwitcher";
import { slider_to_zoom, zoom_to_slider, ZOOM_MAX, ZOOM_MIN } from "./geometry";

type Mode = "quick" | "craft" | "studio";

export interface ToolInfo {
  id: ToolId;
  action: string;
  icon: string;
  label: string;
  hint: string;
}

export const TOOLS: readonly ToolInfo[] = [
  { id: "select", action: "tool.select", icon: "cursor", label: "Selection", hint: "Click to select, drag to move or trim" },
  { id: "trackForward", action: "tool.trackForward", icon: "track-forward", label: "Track select forward", hint: "Click a clip to select it and everything after it. Shift-click: this track only" },
  { id: "trackBackward", action: "tool.trackBackward", icon: "track-backward", label: "Track select backward", hint: "Click a clip to select it and everything before it. Shift-click: this track only" },
  { id: "ripple", action: "tool.ripple", icon: "ripple", label: "Ripple edit", hint: "Drag an edge: later clips move with it" },
  { id: "roll", action: "tool.roll", icon: "roll", label: "Rolling edit", hint: "Drag a cut: one clip grows as the other shrinks" },
  { id: "rate", action: "tool.rate", icon: "rate", label: "Rate stretch", hint: "Drag an edge to change speed and length" },
  { id: "razor", action: "tool.razor", icon: "split", label: "Razor", hint: "Click a clip to cut it. Shift-click: every track" },
  { id: "slip", action: "tool.slip", icon: "slip", label: "Slip", hint: "Drag a clip to change which part of it shows" },
  { id: "slide", action: "tool.slide", icon: "slide", label: "Slide", hint: "Drag a clip; its neighbours trim to fit" },
  { id: "hand", action: "tool.hand", icon: "hand", label: "Hand", hint: "Drag to scroll the timeline" },
  { id: "zoom", action: "tool.zoom", icon: "zoom-in", label: "Zoom", hint: "Click to zoom in, Alt-click to zoom out" },
];

const CRAFT_TOOLS = new Set<ToolId>(["select", "ripple", "roll", "razor", "slip", "hand"]);

/** A label with the action's first key, the way every button shows its shortcut. */
function with_key(label: string, action: string): { label: string; shortcut?: string } {
  return { label, shortcut: first_key_label(action) };
}

function ClipFinder() {
  const store = use_editor();
  const filter = use_ui((ui) => ui.clipFilter);
  const findSignal = use_ui((ui) => ui.findSignal);
  // the number of clips the filter finds, worked out only while it filters
  const count = use_visible_slice((doc) =>
    filter_active(filter) ? doc.tracks.reduce((n, t) => n + t.clips.filter((c) => clip_matches(c, filter)).length, 0) : undefined,
  );
  const field = useRef<HTMLInputElement>(null);
  const seen = useRef(findSignal);
  useEffect(() => {
    if (seen.current !== findSignal) field.current?.focus();
    seen.current = findSignal;
  }, [findSignal]);
  return (
    <div className="clip-finder">
      <input
        ref={field}
        className="clip-finder__field"
        placeholder="Find clips"
        aria-label="Find clips by name"
        value={filter.text}
        onChange={(e) => store.set_ui({ clipFilter: { ...filter, text: e.target.value } })}
        onKeyDown={(e) => {
          if (e.key === "Enter") find_next_clip(store, e.shiftKey ? -1 : 1);
          if (e.key === "Escape") {
            store.set_ui({ clipFilter: { ...filter, text: "" } });
            e.currentTarget.blur();
          }
        }}
      />
      <span className="clip-finder__dots">
        {LABEL_COLORS.map((c) => (
          <button
            key={c.id}
            type="button"
            className={`label-dot${filter.label === c.id ? " is-active" : ""}`}
            style={{ background: c.color }}
            aria-label={`Only ${c.name} clips`}
            aria-pressed={filter.label === c.id}
            onClick={() => store.set_ui({ clipFilter: { ...filter, label: filter.label === c.id ? undefined : c.id } })}
          />
        ))}
      </span>
      {count !== undefined ? (
        <span className="clip-finder__count" aria-live="polite">
          {count === 1 ? "1 clip" : `${count} clips`}
        </span>
      ) : null}
    </div>
  );
}

const has_clips = (doc: ProjectDocument) => doc.tracks.some((t) => t.clips.length > 0);

/** The zoom buttons and slider: the one part of the toolbar a zoom step redraws. */
function ZoomGroup({ hasDuration }: { hasDuration: boolean }) {
  const store = use_editor();
  const zoom = use_ui((ui) => ui.zoom);
  return (
    <div className="zoom-group">
      <IconButton icon="zoom-out" {...with_key("Zoom out", "view.zoomOut")} disabled={zoom <= ZOOM_MIN} onClick={() => run_action(store, "view.zoomOut")} />
      <input
        type="range"
        className="zoom-group__slider"
        aria-label="Timeline zoom"
        data-tip="Zoom (Ctrl or Alt + scroll)"
        min={0}
        max={1000}
        value={Math.round(zoom_to_slider(zoom))}
        onChange={(e) => store.set_zoom(slider_to_zoom(Number(e.target.value)))}
      />
      <IconButton icon="zoom-in" {...with_key("Zoom in", "view.zoomIn")} disabled={zoom >= ZOOM_MAX} onClick={() => run_action(store, "view.zoomIn")} />
      <IconButton icon="zoom-fit" {...with_key("Zoom to fit", "view.zoomFit")} disabled={!hasDuration} onClick={() => run_action(store, "view.zoomFit")} />
    </div>
  );
}

export function TimelineToolbar({ mode }: { mode: Mode }) {
  const store = use_editor();
  const selectedId = use_ui((ui) => ui.selectedId);
  const snap = use_ui((ui) => ui.switches.snap);
  // the parts of the document the buttons show: an edit elsewhere leaves the toolbar alone
  const has_duration = use_visible_slice(has_clips, Object.is, store);
  const selected = use_visible_slice((doc) => (selectedId ? find_clip(doc, selectedId)?.clip : undefined), Object.is, store);
  // the tips name the keys: a keymap changed in the settings shows at once
  use_settings();
  const muted = selected ? (selected.volume ?? 1) === 0 : false;
  return (
    <div className="timeline-toolbar" role="toolbar" aria-label="Timeline">
      <IconButton icon="split" {...with_key("Split at playhead", "edit.split")} disabled={!has_duration} onClick={() => run_action(store, "edit.split")} />
      <IconButton icon="delete" {...with_key("Delete clip", "edit.delete")} disabled={!selected} onClick={() => run_action(store, "edit.delete")} />
      {mode === "quick" && selected ? (
        <IconButton
          icon={muted ? "volume" : "volume-off"}
          label={muted ? "Unmute clip" : "Mute clip"}
          onClick={() => store.apply((d) => update_clip(d, selected.id, { volume: muted ? 1 : 0 }))}
        />
      ) : null}
      {mode !== "quick" ? (
        <>
          <IconButton icon="magnet" active={snap} {...with_key(snap ? "Snapping on" : "Snapping off", "view.snap")} onClick={() => run_action(store, "view.snap")} />
          <ClipFinder />
          <TimelineSwitcher />
        </>
      ) : null}
      <span className="timeline-toolbar__spacer" />
      <ZoomGroup hasDuration={has_duration} />
    </div>
  );
}

export function ToolRow({ mode }: { mode: Mode }) {
  const store = use_editor();
  const tool = use_ui((ui) => ui.tool);
  const switches = use_ui((ui) => ui.switches);
  const keyframeView = use_ui((ui) => ui.keyframeView);
  const marker_count = use_project_slice((p) => p.markers?.length ?? 0, Object.is, store);
  use_settings();
  const tools = TOOLS.filter((t) => mode === "studio" || CRAFT_TOOLS.has(t.id) || t.id === tool);
  const active = TOOLS.find((t) => t.id === tool);
  return (
    <div className="tool-row" role="toolbar" aria-label="Timeline tools">
      {tools.map((t) => (
        <IconButton
          key={t.id}
          icon={t.icon}
          active={t.id === tool}
          aria-pressed={t.id === tool}
          {...with_key(`${t.label}: ${t.hint}`, t.action)}
          onClick={() => run_action(store, t.action)}
        />
      ))}
      <IconButton icon="text" {...with_key("Type: add a text layer at the playhead", "tool.type")} onClick={() => run_action(store, "tool.type")} />
      <span className="tool-row__gap" />
      <IconButton icon="magnet" active={switches.snap} {...with_key(switches.snap ? "Snapping on" : "Snapping off", "view.snap")} onClick={() => run_action(store, "view.snap")} />
      <IconButton
        icon="link"
        active={switches.linked}
        {...with_key(switches.linked ? "Linked selection on: sound follows its video" : "Linked selection off", "view.linked")}
        onClick={() => run_action(store, "view.linked")}
      />
      <IconButton
        icon="follow"
        active={switches.follow}
        {...with_key(switches.follow ? "Playhead follow on" : "Playhead follow off", "view.follow")}
        onClick={() => run_action(store, "view.follow")}
      />
      {mode === "studio" ? (
        <select
          className="native-select tool-row__keys"
          aria-label="Show keyframes"
          value={keyframeView ?? ""}
          onChange={(e) => store.set_keyframe_view((e.target.value || null) as never)}
        >
          <option value="">Keyframes: off</option>
          {KEY_PROPERTIES.map((p) => (
            <option key={p.id} value={p.id}>{`Keyframes: ${p.label}`}</option>
          ))}
          <option value="speed">Keyframes: Speed (time remap)</option>
        </select>
      ) : null}
      <IconButton icon="marker" {...with_key("Add marker at playhead", "marker.add")} onClick={() => run_action(store, "marker.add")} />
      <IconButton icon="step-back" {...with_key("Previous marker", "marker.prev")} disabled={marker_count === 0} onClick={() => run_action(store, "marker.prev")} />
      <IconButton icon="step-forward" {...with_key("Next marker", "marker.next")} disabled={marker_count === 0} onClick={() => run_action(store, "marker.next")} />
      <span className="tool-row__hint">{tool === "select" ? count_text(marker_count, "marker") : active?.hint}</span>
    </div>
  );
}
