// The playhead in its own small store: it changes every animation frame while
// playing, so only the few views that draw it subscribe, never the clip rows.

import { useSyncExternalStore } from "react";
import { listener_set } from "../../app/stores/listeners";

export class PlayheadStore {
  private time = 0;
  private readonly listeners = listener_set();

  constructor(initial = 0) {
    this.time = initial;
  }

  readonly get = (): number => this.time;
  readonly subscribe = (listener: () => void): (() => void) => this.listeners.subscribe(listener);

  set(time: number): void {
    if (time === this.time || !Number.isFinite(time)) return;
    this.time = time;
    this.listeners.tell();
  }
}

export function use_playhead_time(store: PlayheadStore): number {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}
