// Filmstrip frames of media files, asked for once per path and shared while
// the page lives (waveforms come from media/waveform). A failure (a command that is not there yet
// included) is forgotten so a later view asks again, and the clip is drawn without.

import { useEffect, useState } from "react";
import { invoke_command } from "../../app/bridge";
import type { MediaInfo } from "../../project/types";
import { filmstrip_count } from "./geometry";

const filmstrips = new Map<string, Promise<string[]>>();

function shared<T>(map: Map<string, Promise<T>>, key: string, load: () => Promise<T>): Promise<T> {
  const existing = map.get(key);
  if (existing) return existing;
  const promise = load();
  map.set(key, promise);
  promise.catch(() => {
    if (map.get(key) === promise) map.delete(key);
  });
  return promise;
}

export function load_filmstrip(media: MediaInfo): Promise<string[]> {
  const duration = media.durationSec ?? 0;
  return shared(filmstrips, media.path, async () => {
    const answer = await invoke_command<unknown>("media_filmstrip", {
      path: media.path,
      durationSec: duration,
      count: filmstrip_count(duration),
      height: 96,
    });
    return Array.isArray(answer) ? answer.filter((f): f is string => typeof f === "string") : [];
  });
}

/** The loaded value for a media path: undefined while loading, the fallback after a failure. */
function use_loaded<T>(media: MediaInfo | undefined, wanted: boolean, load: (m: MediaInfo) => Promise<T>, fallback: T): T | undefined {
  const path = wanted ? media?.path : undefined;
  const [state, setState] = useState<{ path?: string; value?: T }>({});
  useEffect(() => {
    if (!path || !media) return;
    let alive = true;
    load(media).then(
      (value) => alive && setState({ path, value }),
      () => alive && setState({ path, value: fallback }),
    );
    return () => {
      alive = false;
    };
    // The media record may be a fresh object with the same path: the path decides.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path]);
  return state.path === path ? state.value : undefined;
}

const NO_FRAMES: string[] = [];

export function use_filmstrip(media: MediaInfo | undefined, wanted: boolean): string[] | undefined {
  return use_loaded(media, wanted && !!media?.hasVideo, load_filmstrip, NO_FRAMES);
}
