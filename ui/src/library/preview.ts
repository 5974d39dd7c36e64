// One preview sound at a time for a list: pressing play on another stops the first.

import { useEffect, useRef, useState } from "react";

export function use_preview(on_error?: () => void) {
  const audio = useRef<HTMLAudioElement | null>(null);
  const [playing, setPlaying] = useState<string | null>(null);
  const [at, setAt] = useState<number | null>(null);
  const stop = () => {
    audio.current?.pause();
    audio.current = null;
    setPlaying(null);
    setAt(null);
  };
  useEffect(() => () => audio.current?.pause(), []);
  const toggle = (id: string, url: string) => {
    const was = playing;
    stop();
    if (was === id) return;
    const a = new Audio(url);
    a.volume = 0.8;
    audio.current = a;
    setPlaying(id);
    const mine = () => audio.current === a;
    a.ontimeupdate = () => mine() && setAt(a.duration ? a.currentTime / a.duration : 1);
    a.onended = () => mine() && stop();
    a.onerror = () => {
      if (!mine()) return;
      stop();
      on_error?.();
    };
    // A refused start (no user gesture, no codec) only clears the mark.
    a.play().catch(() => mine() && stop());
  };
  return { playing, at, toggle };
}
