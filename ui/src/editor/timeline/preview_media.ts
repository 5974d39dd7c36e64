// Filmstrip frames of whole media files for the views that draw them, loaded
// through media/filmstrip (asked for once and shared while the page lives; a
// failure is forgotten so a later view asks again, and the clip is drawn without).

import { useEffect, useState } from "react";
import type { MediaInfo } from "../../project/types";
import { load_filmstrip as load_strip, whole_file_strip } from "../../media/filmstrip";

export function load_filmstrip(media: MediaInfo): Promise<string[]> {
  return load_strip(whole_file_strip(media.path, media.durationSec));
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
