// The only module that knows how the page reaches the back end.
//
// Both shells serve the page from the application's own origin and answer the
// same routes there: commands are POST /ipc/<name> (JSON arguments in, one JSON
// value or one sentence out), local files are GET /asset/<encoded path>. Only
// events differ: the desktop shell pushes them into the page by calling
// window.__kavraEvent, serve mode streams them as Server-Sent Events.

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

export interface EventRecord<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type EventHandler<T = unknown> = (event: EventRecord<T>) => void;
export type Unlisten = () => Promise<void>;

interface WireEvent {
  event: string;
  payload: unknown;
  target?: string;
}

declare global {
  interface Window {
    __KAVRA_SHELL__?: { kind: "desktop"; label: string; media?: string };
    __kavraEvent?: (wire: WireEvent) => void;
  }
}

/** The window this page runs in: fixed by the desktop shell, else read from the fragment. */
export function window_label(): string {
  const shell = typeof window !== "undefined" ? window.__KAVRA_SHELL__ : undefined;
  if (shell) return shell.label;
  const hash = typeof location !== "undefined" ? location.hash : "";
  if (hash === "#output") return "output";
  if (hash === "#rec-control") return "rec-control";
  return "main";
}

/** True inside the desktop shell, whose web view the shell itself can zoom and drive. */
export function in_desktop_shell(): boolean {
  return typeof window !== "undefined" && window.__KAVRA_SHELL__ !== undefined;
}

function origin(): string {
  return typeof location !== "undefined" ? location.origin : "";
}

function token_header(): Record<string, string> {
  // The token cookie covers normal use; a token still in the address (first load,
  // or a browser that refused the cookie) is sent as a header as well.
  if (typeof location === "undefined") return {};
  const token = new URLSearchParams(location.search).get("token");
  return token ? { "X-Kavra-Token": token } : {};
}

async function post(route: string, body: BodyInit, headers: Record<string, string>): Promise<unknown> {
  const response = await fetch(`${origin()}/ipc/${encodeURIComponent(route)}`, {
    method: "POST",
    credentials: "same-origin",
    headers: { ...token_header(), "X-Kavra-Window": window_label(), ...headers },
    body,
  });
  const text = await response.text();
  let value: unknown = text;
  try {
    value = text.length ? JSON.parse(text) : null;
  } catch {
    // a refusal from the shell itself may be plain text
  }
  if (!response.ok) throw value;
  return value;
}

/**
 * Calls a named command. Resolves with its JSON answer; rejects with its
 * one-sentence failure (a string), or with the shell's refusal text.
 */
export function invoke_command<T = unknown>(
  name: string,
  args: Record<string, unknown> | Uint8Array = {},
  options: { headers?: Record<string, string> } = {},
): Promise<T> {
  if (args instanceof Uint8Array) {
    return post(name, args as unknown as BodyInit, {
      "Content-Type": "application/octet-stream",
      ...(options.headers ?? {}),
    }) as Promise<T>;
  }
  return post(name, JSON.stringify(args), { "Content-Type": "application/json" }) as Promise<T>;
}

/** Calls one of the shell's own operations ("window|minimize", "event|emit_to", …). */
export function shell_op<T = unknown>(operation: string, args: Record<string, unknown> = {}): Promise<T> {
  return post(`plugin:${operation}`, JSON.stringify(args), { "Content-Type": "application/json" }) as Promise<T>;
}

// ---- events -------------------------------------------------------------

interface Listener {
  id: number;
  topic: string;
  target?: string;
  handler: EventHandler;
}

/** The rejection of `listen_event` when the event stream can't be opened. */
export const STREAM_FAILED = "The back end's events can't be received right now.";

const listeners = new Map<number, Listener>();
let next_listener_id = 1;
let stream_ready: Promise<void> | null = null;

function deliver(wire: WireEvent): void {
  for (const listener of [...listeners.values()]) {
    if (listener.topic !== wire.event) continue;
    if (listener.target !== undefined && wire.target !== listener.target) continue;
    try {
      listener.handler({ event: wire.event, id: listener.id, payload: wire.payload });
    } catch (error) {
      // one failing handler must not starve the others
      setTimeout(() => {
        throw error;
      });
    }
  }
}

function open_stream(): Promise<void> {
  if (stream_ready) return stream_ready;
  if (typeof window !== "undefined" && window.__KAVRA_SHELL__) {
    window.__kavraEvent = deliver;
    stream_ready = Promise.resolve();
    return stream_ready;
  }
  const ready = new Promise<void>((resolve, reject) => {
    // The stream authenticates with the cookie that the page load set: serve
    // mode takes the token from an address only for the page itself.
    const query = new URLSearchParams({ label: window_label() });
    const source = new EventSource(`${origin()}/events?${query}`, { withCredentials: true });
    let opened = false;
    source.onopen = () => {
      opened = true;
      resolve();
    };
    source.onerror = () => {
      // Once open, the browser reconnects by itself; a stream that never
      // opened fails its listeners, and the next listen tries afresh.
      if (opened) return;
      source.close();
      reject(new Error(STREAM_FAILED));
    };
    source.onmessage = (message) => {
      try {
        deliver(JSON.parse(message.data) as WireEvent);
      } catch {
        // a malformed event is dropped
      }
    };
  });
  stream_ready = ready;
  ready.catch(() => {
    if (stream_ready === ready) stream_ready = null;
  });
  return ready;
}

/**
 * Subscribes to one event topic. Resolves once the subscription is live, with
 * the function that removes it; rejects (leaving nothing behind) with an Error
 * of STREAM_FAILED when the event stream can't be opened.
 */
export async function listen_event<T = unknown>(
  topic: string,
  handler: EventHandler<T>,
  options: { target?: string } = {},
): Promise<Unlisten> {
  const id = next_listener_id++;
  listeners.set(id, { id, topic, target: options.target, handler: handler as EventHandler });
  try {
    await open_stream();
  } catch (error) {
    listeners.delete(id);
    throw error;
  }
  return async () => {
    listeners.delete(id);
  };
}

/** Sends an event to the windows that carry `label`. */
export async function emit_event_to(label: string, topic: string, payload?: unknown): Promise<void> {
  await shell_op("event|emit_to", { target: label, event: topic, payload: payload ?? null });
}

/** The address under which the page may load a local file inside the asset scope. */
export function asset_url(path: string, protocol = "asset"): string {
  return `${origin()}/${protocol}/${encodeURIComponent(path)}`;
}

/**
 * The address a <video> or <audio> element plays a local file from: the
 * desktop window's media route (its media player cannot read the window's own
 * scheme), else the same address as any other asset.
 */
export function media_url(path: string): string {
  const base = typeof window !== "undefined" ? window.__KAVRA_SHELL__?.media : undefined;
  return base ? `${base}/asset/${encodeURIComponent(path)}` : asset_url(path);
}

/** Test hook: hands an event to the listeners as if the back end had sent it. */
export function deliver_event_for_tests(event: string, payload: unknown, target?: string): void {
  deliver({ event, payload, target });
}
