// Warnings about the computer's state, stacked under the title bar. Each source
// is one entry of STATUS_BANNERS: its id and a hook answering its text while it
// applies (null otherwise). A banner the user hides stays hidden until reload.

import { useSyncExternalStore } from "react";
import { IconButton } from "../kit/controls";
import { Icon } from "../kit/icons";
import { listener_set } from "../stores/listeners";
import { use_low_disk_text } from "./low_disk";

export interface BannerSource {
  id: string;
  use_text: () => string | null;
}

export const OFFLINE_TEXT =
  "You're offline. Editing, captions and AI tools still work. Sign-in, stock and downloads wait until you're back.";

function subscribe_online(change: () => void): () => void {
  window.addEventListener("online", change);
  window.addEventListener("offline", change);
  return () => {
    window.removeEventListener("online", change);
    window.removeEventListener("offline", change);
  };
}

function use_online(): boolean {
  return useSyncExternalStore(
    subscribe_online,
    () => navigator.onLine,
    () => true,
  );
}

function use_offline_text(): string | null {
  return use_online() ? null : OFFLINE_TEXT;
}

/** Every banner, in the order they stack. Another banner is one more line here. */
export const STATUS_BANNERS: BannerSource[] = [
  { id: "offline", use_text: use_offline_text },
  { id: "low-disk", use_text: use_low_disk_text },
];

const hidden = new Set<string>();
const hidden_listeners = listener_set();
let hidden_version = 0;

export function hide_banner(id: string): void {
  hidden.add(id);
  hidden_version += 1;
  hidden_listeners.tell();
}

/** Test hook: a fresh page's hidden set. */
export function reset_banners_for_tests(): void {
  hidden.clear();
  hidden_version += 1;
}

function use_hidden_version(): number {
  return useSyncExternalStore(hidden_listeners.subscribe, () => hidden_version, () => hidden_version);
}

function Banner({ source }: { source: BannerSource }) {
  const text = source.use_text();
  use_hidden_version();
  if (text === null || hidden.has(source.id)) return null;
  return (
    <div className="status-banner" data-banner={source.id}>
      <Icon name="alert" size={16} />
      <span className="status-banner__text">{text}</span>
      <IconButton icon="close" label="Hide" size={16} onClick={() => hide_banner(source.id)} />
    </div>
  );
}

export function StatusBanners() {
  // the box announces what comes and goes; empty, it draws nothing visible
  return (
    <div className="status-banners" role="status" aria-live="polite">
      {STATUS_BANNERS.map((source) => (
        <Banner key={source.id} source={source} />
      ))}
    </div>
  );
}
