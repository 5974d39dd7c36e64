// One tooltip for the whole document, driven by data-tip (text) and data-kbd
// (shortcut label) on any element.

import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { format_shortcut } from "../shortcut";
import { listen_all, page_box, page_view } from "./dom";

const SHOW_DELAY_MS = 500;
const WARM_MS = 400;
const ABOVE_INSIDE = ".timeline, .transport, .preview-bar";

interface Tip {
  element: HTMLElement;
  text: string;
  kbd?: string;
}

export interface Box {
  top: number;
  bottom: number;
  left: number;
  width: number;
  height: number;
}

/** Where a tooltip of the given size goes for an anchor box, in whole pixels. */
export function place_tooltip(
  anchor: Box,
  tip: { width: number; height: number },
  view: { width: number; height: number },
  prefer_above: boolean,
): { left: number; top: number } {
  let top = prefer_above ? anchor.top - tip.height - 6 : anchor.bottom + 6;
  if (top < 4) top = anchor.bottom + 6;
  if (top + tip.height > view.height - 4) top = anchor.top - tip.height - 6;
  if (anchor.height > 160) top = anchor.bottom - 8 - tip.height;
  let left = anchor.left + anchor.width / 2 - tip.width / 2;
  left = Math.min(left, view.width - 4 - tip.width);
  left = Math.max(4, left);
  return { left: Math.round(left), top: Math.round(top) };
}

function tip_of(element: HTMLElement): Tip | null {
  const text = element.getAttribute("data-tip");
  if (!text) return null;
  return { element, text, kbd: element.getAttribute("data-kbd") ?? undefined };
}

export function TooltipLayer() {
  const [tip, setTip] = useState<Tip | null>(null);
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const pending = useRef<ReturnType<typeof setTimeout> | null>(null);
  const shown = useRef(false);
  const hidden_at = useRef(-Infinity);

  useEffect(() => {
    const cancel_pending = () => {
      if (pending.current !== null) clearTimeout(pending.current);
      pending.current = null;
    };
    const show = (next: Tip) => {
      cancel_pending();
      shown.current = true;
      setPosition(null);
      setTip(next);
    };
    const hide = () => {
      cancel_pending();
      if (shown.current) hidden_at.current = Date.now();
      shown.current = false;
      setTip(null);
    };
    const on_over = (event: PointerEvent) => {
      if (event.buttons !== 0) return;
      const source = event.target instanceof Element ? event.target.closest<HTMLElement>("[data-tip]") : null;
      if (!source) return;
      const next = tip_of(source);
      if (!next) return;
      if (Date.now() - hidden_at.current < WARM_MS || shown.current) {
        show(next);
        return;
      }
      cancel_pending();
      pending.current = setTimeout(() => show(next), SHOW_DELAY_MS);
    };
    const on_out = (event: PointerEvent) => {
      const source = event.target instanceof Element ? event.target.closest<HTMLElement>("[data-tip]") : null;
      if (!source) return;
      const to = event.relatedTarget;
      if (to instanceof Node && source.contains(to)) return;
      hide();
    };
    const on_focus = (event: FocusEvent) => {
      const target = event.target;
      if (!(target instanceof HTMLElement) || !target.hasAttribute("data-tip")) return;
      let ring = false;
      try {
        ring = target.matches(":focus-visible");
      } catch {
        ring = false;
      }
      if (ring) {
        const next = tip_of(target);
        if (next) show(next);
      }
    };
    const remove = listen_all([
      [document, "pointerover", on_over],
      [document, "pointerout", on_out],
      [document, "focusin", on_focus],
      [document, "focusout", hide],
      // presses, keys and scrolls anywhere hide it before anything else sees them
      [document, "pointerdown", hide, true],
      [document, "keydown", hide, true],
      [document, "scroll", hide, true],
      [window, "blur", hide],
    ]);
    return () => {
      cancel_pending();
      remove();
    };
  }, []);

  useLayoutEffect(() => {
    if (!tip || !box.current || !tip.element.isConnected) return;
    const size = page_box(box.current);
    setPosition(
      place_tooltip(
        page_box(tip.element),
        { width: size.width, height: size.height },
        page_view(),
        tip.element.closest(ABOVE_INSIDE) !== null,
      ),
    );
  }, [tip]);

  if (!tip || !tip.element.isConnected) return null;
  const with_kbd = tip.kbd && document.documentElement.getAttribute("data-mode") === "studio";
  return createPortal(
    <div
      ref={box}
      className="tooltip"
      role="tooltip"
      style={position ? { left: position.left, top: position.top } : { left: 0, top: 0, visibility: "hidden" }}
    >
      <span className="tooltip__text">{tip.text}</span>
      {with_kbd ? <kbd className="kbd">{format_shortcut(tip.kbd!)}</kbd> : null}
    </div>,
    document.body,
  );
}
