// The preview's video and audio elements loop. Without it, the desktop
// window's player copies each file it plays into a temporary file (a whole
// recording, kept while the element lives), and once that copy is complete a
// seek or a play can pause "for buffering" with nothing left to resume it: the
// picture stays put while Pause shows. A looping element never takes that path.
//
// The preview never means an element to go round: every clip ends at or before
// the end of its file. So an element whose time went back without the page
// moving it has reached its end; it is put back on its last frame and held
// there, as an element that doesn't loop would stop, until the page moves it.

/** Playing time never goes back by itself, except when the element goes round. */
const WENT_BACK = 0.1;

export interface RoundWatch {
  /** The element's time at the last reading, since the page last moved it. */
  last: number | undefined;
  /** It reached its end and is held there. */
  ended: boolean;
}

export function round_watch(): RoundWatch {
  return { last: undefined, ended: false };
}

/** The element a watch reads: the part of a media element it needs. */
export interface WatchedElement {
  currentTime: number;
  paused: boolean;
  pause(): void;
}

/** The page moved the element (a seek of its own): what it reads next starts afresh. */
export function moved(watch: RoundWatch): void {
  watch.last = undefined;
  watch.ended = false;
}

/**
 * Reads a playing element's time: false once it has gone round to its start
 * by itself, when it is paused back at its last time and stays ended until
 * the page moves it.
 */
export function still_playing_through(watch: RoundWatch, element: WatchedElement): boolean {
  if (watch.ended) return false;
  if (element.paused) return true;
  const t = element.currentTime;
  if (watch.last !== undefined && t < watch.last - WENT_BACK) {
    watch.ended = true;
    element.pause();
    element.currentTime = watch.last;
    return false;
  }
  watch.last = t;
  return true;
}
