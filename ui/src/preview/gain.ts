// Live gain of media elements: up to 1 through the element's own volume, above
// 1 (up to +12 dB) through one gain node per element in a shared audio graph.
// An element is routed into the graph once for its whole life.

let context: AudioContext | null = null;
const nodes = new WeakMap<HTMLMediaElement, GainNode>();

/** The shared audio context, made on first need; none where the page has no audio output. */
export function audio_context(): AudioContext | null {
  if (context) return context;
  const Ctor = (globalThis as { AudioContext?: typeof AudioContext }).AudioContext;
  if (!Ctor) return null;
  try {
    context = new Ctor();
  } catch {
    return null;
  }
  return context;
}

export function set_media_gain(element: HTMLMediaElement, gain: number, resume = false): void {
  const g = Math.min(4, Math.max(0, Number.isFinite(gain) ? gain : 0));
  let node = nodes.get(element);
  if (!node && g <= 1) {
    element.volume = g;
    return;
  }
  try {
    if (!node) {
      const ctx = audio_context();
      if (!ctx) throw new Error("no audio output");
      const source = ctx.createMediaElementSource(element);
      node = ctx.createGain();
      source.connect(node).connect(ctx.destination);
      nodes.set(element, node);
    }
    element.volume = 1;
    node.gain.value = g;
    const ctx = node.context as AudioContext;
    if (resume && ctx.state === "suspended") void ctx.resume().catch(() => undefined);
  } catch {
    element.volume = Math.min(1, g);
  }
}

/** The gain node an element is routed through, if any (tests and meters). */
export function gain_node_of(element: HTMLMediaElement): GainNode | undefined {
  return nodes.get(element);
}

/** Forgets the shared context (tests). */
export function reset_audio_for_tests(): void {
  context = null;
}
