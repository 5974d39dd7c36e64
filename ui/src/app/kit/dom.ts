// Page-wide event listeners added and removed as one group.

type Binding = [target: EventTarget, type: string, handler: (event: never) => void, capture?: boolean];

/** Adds every listener; answers the function that removes them all. */
export function listen_all(bindings: Binding[]): () => void {
  for (const [target, type, handler, capture] of bindings) target.addEventListener(type, handler as EventListener, capture);
  return () => {
    for (const [target, type, handler, capture] of bindings)
      target.removeEventListener(type, handler as EventListener, capture);
  };
}

// Where the page is scaled with CSS zoom (a browser page, which the back end cannot
// zoom), boxes and pointer positions come in window pixels while fixed positions are
// laid out in page pixels. These convert the first into the second.

export function page_zoom(): number {
  const zoom = parseFloat(getComputedStyle(document.documentElement).zoom);
  return Number.isFinite(zoom) && zoom > 0 ? zoom : 1;
}

export interface PageBox {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}

export function page_box(element: Element): PageBox {
  const rect = element.getBoundingClientRect();
  const zoom = page_zoom();
  return {
    left: rect.left / zoom,
    top: rect.top / zoom,
    right: rect.right / zoom,
    bottom: rect.bottom / zoom,
    width: rect.width / zoom,
    height: rect.height / zoom,
  };
}

export function page_view(): { width: number; height: number } {
  const zoom = page_zoom();
  return { width: window.innerWidth / zoom, height: window.innerHeight / zoom };
}
