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
