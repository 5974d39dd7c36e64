// The publishing service's address (kept in local storage, never the key) and
// the page's calls of the Kestrow commands. The address is normalised on every
// read and write: spaces around it and trailing "/" go.

import { useSyncExternalStore } from "react";
import { invoke_command } from "../app/bridge";
import { listener_set } from "../app/stores/listeners";

/** The storage key of the address. */
export const KESTROW_URL_KEY = "kavra.kestrow.url";
/** Every live API key begins with this (the back end's form check uses the same text). */
export const KESTROW_LIVE_KEY_PREFIX = "kstlive_";
/** The service's web app, shown as the example address. */
export const KESTROW_EXAMPLE_ADDRESS = "https://app.kestrow.com";

export interface KestrowStatus {
  connected: boolean;
  email: string | null;
  workspace: string | null;
  chunkedUpload: boolean;
  error: string | null;
}

export interface KestrowClient {
  id: string;
  name: string;
  [field: string]: unknown;
}

export interface VideoReach {
  video: string[];
  noVideo: string[];
  maxVideoBytes: number | null;
}

/** Without spaces around it and without trailing "/" (so only spaces and slashes leave nothing). */
export function normalise_kestrow_base(text: string): string {
  return text.trim().replace(/[\s/]+$/, "");
}

/** The address rule's sentence, or null when the (trimmed) text may be stored; the empty text clears it. */
export function kestrow_address_error(text: string): string | null {
  const address = text.trim();
  if (!address) return null;
  if (["https://", "http://localhost", "http://127.0.0.1"].some((prefix) => address.startsWith(prefix))) return null;
  return `The address starts with https://, for example ${KESTROW_EXAMPLE_ADDRESS}`;
}

const listeners = listener_set();

export function get_kestrow_base(): string {
  try {
    return normalise_kestrow_base(localStorage.getItem(KESTROW_URL_KEY) ?? "");
  } catch {
    return "";
  }
}

export function set_kestrow_base(text: string): void {
  try {
    localStorage.setItem(KESTROW_URL_KEY, normalise_kestrow_base(text));
  } catch {
    // storage refused: nothing to keep the address in
  }
  listeners.tell();
}

export function use_kestrow_base(): string {
  return useSyncExternalStore(listeners.subscribe, get_kestrow_base, get_kestrow_base);
}

/** A page of the service's web app, under the stored address. */
export function kestrow_page_url(path: string): string {
  return `${get_kestrow_base()}${path}`;
}

export function kestrow_status(base = get_kestrow_base()): Promise<KestrowStatus> {
  return invoke_command<KestrowStatus>("kestrow_status", { base });
}

export function kestrow_connect(token: string, base = get_kestrow_base()): Promise<KestrowStatus> {
  return invoke_command<KestrowStatus>("kestrow_connect", { base, token });
}

export function kestrow_disconnect(): Promise<void> {
  return invoke_command<void>("kestrow_disconnect", {});
}

export function kestrow_clients(base = get_kestrow_base()): Promise<KestrowClient[]> {
  return invoke_command<KestrowClient[]>("kestrow_clients", { base });
}

export function kestrow_video_reach(clientId: string, base = get_kestrow_base()): Promise<VideoReach> {
  return invoke_command<VideoReach>("kestrow_video_reach", { base, clientId });
}
