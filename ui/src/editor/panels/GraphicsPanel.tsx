// The Graphics tab: transitions and motion graphics as cards to tap, point at
// (a hover preview on the timeline) or drag onto the timeline.

import { useEffect, useMemo, useRef, useState, useSyncExternalStore, type CSSProperties, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import { Button, Dropdown, NumberField } from "../../app/kit/controls";
import { Icon } from "../../app/kit/icons";
import { use_settings } from "../../app/stores/settings";
import { backdrop_for } from "../../graphics/backdrops";
import { add_graphic, type GraphicDef } from "../../graphics/catalogue";
import { EASES, main_cuts, recipe_state, set_transition, transition_frames, TRANSITIONS, type TransitionDef } from "../../graphics/transitions";
import { GraphicCanvas } from "../../preview/compositor/overlays";
import { TransitionLayers } from "../../preview/compositor/picture";
import { first_key_label } from "../actions/keymap";
import { one_tap_runner, type OneTapRunner } from "../onetap/runner";
import { fix_by_id, has_fix_run, on_fix_runs_changed, start_fix } from "../smart/fixes";
import { use_editor, use_ui, use_visible_document, type EditorStore } from "../screen/store";
import {
  TAB_KEY,
  TABS,
  apply_all,
  apply_all_tip,
  card_tip,
  cut_to_use,
  graphic_added_text,
  graphic_card_sub,
  graphic_time,
  graphics_of_tab,
  nothing_matches,
  read_default_transition,
  read_tab,
  search_cards,
  store_default_transition,
  tapped_default,
  transition_card_sub,
  type DefaultTransition,
  type GraphicCard,
  type GraphicsTab,
} from "./graphics_state";

const DRAG_START = 6;
const FPS = 30;
const ONE_TAP = ["add-intro", "end-card", "add-lower-third", "smooth-transitions"] as const;
const ONE_TAP_MISSING = "This one-tap edit isn't in this build yet; pick a card below instead.";

/** A one-tap edit of the catalogue, run on the editor's runner; disabled with the reason it can't run now. */
function OneTapCard({ id, runner }: { id: string; runner: OneTapRunner }) {
  const fix = fix_by_id(id)!;
  const runnable = useSyncExternalStore(on_fix_runs_changed, () => has_fix_run(id));
  useSyncExternalStore(runner.subscribe, runner.get);
  const reason = runnable ? runner.blocked_reason(fix) : ONE_TAP_MISSING;
  return (
    <button type="button" className="graphics-one-tap" disabled={reason !== null} data-tip={reason ?? fix.hint} onClick={() => void start_fix(runner, fix)}>
      {fix.label}
    </button>
  );
}

/** Seconds since `on` became true, stepped at 30 frames a second; 0 while off. */
function use_loop_clock(on: boolean): number {
  const [t, set_t] = useState(0);
  useEffect(() => {
    if (!on) {
      set_t(0);
      return;
    }
    const start = performance.now();
    let frame = 0;
    const tick = () => {
      set_t(Math.floor(((performance.now() - start) / 1000) * FPS) / FPS);
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [on]);
  return t;
}

function TransitionPreview({ def, index, playing }: { def: TransitionDef; index: number; playing: boolean }) {
  const clock = use_loop_clock(playing);
  const loop = def.duration + 0.7;
  // Idle cards hold a frame early in the blend, where both pictures still read.
  const local = playing ? clock % loop : 0.35 + def.duration * 0.3;
  const frames = transition_frames(def.duration, FPS);
  const inside = Math.min(def.duration, Math.max(0, local - 0.35));
  const frame = Math.min(frames - 1, Math.round(inside * FPS));
  const u = local < 0.35 ? 0 : local > 0.35 + def.duration ? 1 : frame / frames;
  const state = recipe_state(def.recipe, def.ease, u, frame);
  const img = (src: string) => <img src={src} alt="" draggable={false} style={{ position: "absolute", inset: 0, width: "100%", height: "100%", objectFit: "cover" }} />;
  return (
    <div className="graphics-card__stage" style={{ aspectRatio: "16 / 9" }}>
      <TransitionLayers state={state} frame_width={160} frame_aspect={16 / 9} a={img(backdrop_for(index))} b={img(backdrop_for(index + 1))} />
      {def.recipe.overlay && u > 0 && u < 1 && (
        <GraphicCanvas graphic={{ id: def.recipe.overlay }} time={u * def.duration} duration={def.duration} aspect="16:9" logo={null} />
      )}
    </div>
  );
}

function card_aspect(aspect: string): [string, string] {
  if (aspect === "16:9") return ["16:9", "16 / 9"];
  if (aspect === "1:1") return ["1:1", "1 / 1"];
  return ["9:16", "9 / 16"];
}

function GraphicPreview({ def, index, aspect, playing }: { def: GraphicDef; index: number; aspect: string; playing: boolean }) {
  const clock = use_loop_clock(playing);
  const idle = Math.min(def.duration - 0.45, Math.max(1.6, def.duration * 0.55));
  const time = playing ? clock % def.duration : idle;
  const [shape, ratio] = card_aspect(aspect);
  return (
    <div className="graphics-card__stage" style={{ aspectRatio: ratio }}>
      {!def.full && <img src={backdrop_for(index)} alt="" draggable={false} style={{ position: "absolute", inset: 0, width: "100%", height: "100%", objectFit: "cover" }} />}
      <GraphicCanvas graphic={{ id: def.id }} time={time} duration={def.duration} aspect={shape} logo={null} />
    </div>
  );
}

interface Drag {
  card: GraphicCard;
  x0: number;
  y0: number;
  x: number;
  y: number;
  moving: boolean;
  over: Element | null;
}

function drop_target_at(x: number, y: number): Element | null {
  return document.elementFromPoint(x, y)?.closest("[data-graphic-drop]") ?? null;
}

/** Press, drag past 6 px, release over a drop target: the card lands there; a press without travel is a tap. */
function use_card_drag(on_tap: (card: GraphicCard) => void) {
  const [ghost, set_ghost] = useState<{ x: number; y: number; name: string } | null>(null);
  const drag = useRef<Drag | null>(null);
  useEffect(() => () => drag.current?.over?.classList.remove("is-drop-over"), []);
  const start = (card: GraphicCard, e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    drag.current = { card, x0: e.clientX, y0: e.clientY, x: e.clientX, y: e.clientY, moving: false, over: null };
    const move = (m: PointerEvent) => {
      const d = drag.current;
      if (!d) return;
      d.x = m.clientX;
      d.y = m.clientY;
      if (!d.moving && Math.hypot(d.x - d.x0, d.y - d.y0) >= DRAG_START) d.moving = true;
      if (!d.moving) return;
      const over = drop_target_at(d.x, d.y);
      if (over !== d.over) {
        d.over?.classList.remove("is-drop-over");
        over?.classList.add("is-drop-over");
        d.over = over;
      }
      set_ghost({ x: d.x, y: d.y, name: d.card.name });
    };
    const finish = (up: PointerEvent | null) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", on_up);
      window.removeEventListener("pointercancel", on_cancel);
      const d = drag.current;
      drag.current = null;
      set_ghost(null);
      if (!d) return;
      d.over?.classList.remove("is-drop-over");
      if (!up) return;
      if (!d.moving) {
        on_tap(d.card);
        return;
      }
      const target = drop_target_at(up.clientX, up.clientY);
      if (!target) return;
      const clip = document.elementFromPoint(up.clientX, up.clientY)?.closest("[data-clip-id]")?.getAttribute("data-clip-id") ?? null;
      target.dispatchEvent(new CustomEvent("kavra:graphic-drop", { detail: { card: d.card, x: up.clientX, y: up.clientY, clipId: clip } }));
    };
    const on_up = (u: PointerEvent) => finish(u);
    const on_cancel = () => finish(null);
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", on_up);
    window.addEventListener("pointercancel", on_cancel);
  };
  return { ghost, start };
}

function Card({
  card,
  sub,
  active,
  onTap,
  onHover,
  onStart,
  children,
}: {
  card: GraphicCard;
  sub: string;
  active?: boolean;
  onTap: () => void;
  onHover: (on: boolean) => void;
  onStart: (e: ReactPointerEvent) => void;
  children: (pointed: boolean) => ReactNode;
}) {
  const [pointed, set_pointed] = useState(false);
  const point = (on: boolean) => {
    set_pointed(on);
    onHover(on);
  };
  return (
    <button
      type="button"
      className={`graphics-card${active ? " is-active" : ""}`}
      data-tip={card_tip(card.name)}
      data-card-id={card.id}
      aria-pressed={active === undefined ? undefined : active}
      onPointerEnter={() => point(true)}
      onPointerLeave={() => point(false)}
      onFocus={() => point(true)}
      onBlur={() => point(false)}
      onPointerDown={onStart}
      onClick={(e) => {
        // Pointer taps come through the drag watcher; this is the keyboard's way in.
        if (e.detail === 0) onTap();
      }}
    >
      {children(pointed)}
      <span className="graphics-card__name">{card.name}</span>
      <span className="graphics-card__sub">{sub}</span>
    </button>
  );
}

function tap_transition(store: EditorStore, def: TransitionDef, current: DefaultTransition, set_default: (d: DefaultTransition) => void): void {
  const next = tapped_default(current, def);
  store_default_transition(next);
  set_default(next);
  const doc = store.visible();
  const cut = cut_to_use(doc, store.ui().selectedId, store.playhead.get());
  if (!cut) {
    store.notify({ tone: "info", text: `${def.name} is your default transition. Add two clips side by side to use it.` });
    return;
  }
  store.apply_with_undo(set_transition(doc, cut.id, next.kind, next.duration, next.ease), `${def.name} added at the cut.`);
}

function tap_graphic(store: EditorStore, def: GraphicDef): void {
  const doc = store.visible();
  const added = add_graphic(doc, def.id, graphic_time(store.playhead.get(), store.duration()));
  store.apply_with_undo(added.project, graphic_added_text(def));
}

export function GraphicsPanel() {
  const store = use_editor();
  const doc = use_visible_document(store);
  const mode = use_settings().mode;
  const selected = use_ui((ui) => ui.selectedId, store);
  const [query, set_query] = useState("");
  const [tab, set_tab_state] = useState<GraphicsTab>(read_tab);
  const [choice, set_choice] = useState<DefaultTransition>(read_default_transition);
  const [show_all, set_show_all] = useState(false);
  const quick = mode === "quick";
  const searching = query.trim() !== "";
  const found = searching ? search_cards(query) : null;
  const cuts = main_cuts(doc);
  const default_def = TRANSITIONS.find((d) => d.id === choice.kind) ?? TRANSITIONS[0];
  const key = first_key_label("edit.defaultVideoTransition");
  const runner = useMemo(() => one_tap_runner(store), [store]);

  const set_tab = (id: GraphicsTab) => {
    set_tab_state(id);
    try {
      localStorage.setItem(TAB_KEY, id);
    } catch {
      // Remembering the tab is a convenience only.
    }
  };
  const change_default = (patch: Partial<DefaultTransition>) => {
    const next = { ...choice, ...patch };
    store_default_transition(next);
    set_choice(next);
  };
  const hover = (edit: ((d: typeof doc) => typeof doc) | null) => store.set_ui({ hover: edit ? { base: store.visible(), edit } : null });

  const { ghost, start } = use_card_drag((card) => {
    if (card.kind === "transition") {
      const def = TRANSITIONS.find((d) => d.id === card.id);
      if (def) tap_transition(store, def, choice, set_choice);
    } else {
      const def = graphics_list.find((g) => g.id === card.id);
      if (def) tap_graphic(store, def);
    }
  });

  const transitions = found ? found.transitions : tab === "transitions" ? TRANSITIONS : [];
  const graphics_list = found ? found.graphics : graphics_of_tab(tab);
  const hidden = quick && !show_all;

  const transition_card = (def: TransitionDef, i: number) => {
    const card: GraphicCard = { kind: "transition", id: def.id, name: def.name };
    return (
      <Card
        key={def.id}
        card={card}
        sub={transition_card_sub(def)}
        active={def.id === choice.kind}
        onTap={() => tap_transition(store, def, choice, set_choice)}
        onStart={(e) => start(card, e)}
        onHover={(on) => {
          const cut = cut_to_use(doc, selected, store.playhead.get());
          hover(on && cut ? (d) => set_transition(d, cut.id, def.id, def.duration, def.ease) : null);
        }}
      >
        {(pointed) => <TransitionPreview def={def} index={i} playing={pointed} />}
      </Card>
    );
  };
  const graphic_card = (def: GraphicDef, i: number) => {
    const card: GraphicCard = { kind: "graphic", id: def.id, name: def.name };
    return (
      <Card
        key={def.id}
        card={card}
        sub={graphic_card_sub(def)}
        onTap={() => tap_graphic(store, def)}
        onStart={(e) => start(card, e)}
        onHover={(on) => hover(on ? (d) => add_graphic(d, def.id, graphic_time(store.playhead.get(), store.duration())).project : null)}
      >
        {(pointed) => <GraphicPreview def={def} index={i} aspect={doc.aspect} playing={pointed} />}
      </Card>
    );
  };

  return (
    <section className="graphics-panel" aria-label="Graphics">
      <h2 className="panel-title">
        <Icon name="effects" size={16} /> Graphics
      </h2>
      <input className="graphics-panel__search" type="search" placeholder="Search graphics" aria-label="Search graphics" value={query} onChange={(e) => set_query(e.target.value)} />
      {/* The one-tap cards come first in every mode; only Quick folds the rest away. */}
      <div className="graphics-panel__one-tap">
        {ONE_TAP.map((id) => (
          <OneTapCard key={id} id={id} runner={runner} />
        ))}
        {quick && !show_all && (
          <Button variant="secondary" onClick={() => set_show_all(true)}>
            See all graphics
          </Button>
        )}
      </div>
      {!hidden && (
        <>
          {!searching && (
            <nav className="graphics-panel__tabs" aria-label="Graphics sections">
              {TABS.map((t) => (
                <button key={t.id} type="button" className={`chip${tab === t.id ? " is-active" : ""}`} aria-pressed={tab === t.id} onClick={() => set_tab(t.id)}>
                  {t.label}
                </button>
              ))}
            </nav>
          )}
          {searching && found && found.transitions.length === 0 && found.graphics.length === 0 && <p className="panel-lede">{nothing_matches(query.trim())}</p>}
          {!searching && tab === "transitions" && (
            <div className="graphics-panel__default">
              <NumberField label="Length" value={Math.min(2, choice.duration)} min={0.1} max={2} step={0.05} unit=" s" defaultValue={0.5} slider onChange={(v) => change_default({ duration: v })} />
              <Dropdown label="Motion" value={choice.ease} options={EASES.map((e) => ({ value: e.id, label: e.label }))} onChange={(v) => change_default({ ease: v })} />
              <span data-tip={apply_all_tip(default_def, cuts.length)}>
                <Button
                  variant="secondary"
                  disabled={cuts.length === 0}
                  onClick={() => {
                    const { document, text } = apply_all(store.visible(), choice);
                    store.apply_with_undo(document, text);
                  }}
                >
                  Apply to all cuts
                </Button>
              </span>
              <p className="panel-lede">
                Tap a card for the cut nearest the playhead, or drag it onto a clip.{key ? ` ${key} adds the default.` : ""}
              </p>
            </div>
          )}
          {transitions.length > 0 && <div className="graphics-grid">{transitions.map(transition_card)}</div>}
          {graphics_list.length > 0 && <div className="graphics-grid">{graphics_list.map(graphic_card)}</div>}
        </>
      )}
      {ghost && (
        <div className="graphics-ghost" style={{ left: ghost.x + 12, top: ghost.y + 12 } as CSSProperties} aria-hidden="true">
          {ghost.name}
        </div>
      )}
    </section>
  );
}
