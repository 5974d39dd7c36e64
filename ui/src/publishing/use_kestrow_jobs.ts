// The publishing Jobs for a component, kept current: loaded at once, every
// three minutes, when the window gets the focus and whenever a Job ends.

import { useCallback, useEffect, useRef, useState } from "react";
import { kestrow_jobs, kestrow_refresh, listen_publish_events, type Job } from "./client";

export const RELOAD_EVERY_MS = 180_000;

export function use_kestrow_jobs(): { jobs: Job[]; reload: () => Promise<void> } {
  const [jobs, setJobs] = useState<Job[]>([]);
  const latest = useRef(0);
  const shown = useRef(true);

  // Reloads may overlap (a focus, a tick and an event): only the one started last may set the list.
  const reload = useCallback(async () => {
    const mine = ++latest.current;
    let list: Job[];
    try {
      list = await kestrow_refresh();
    } catch {
      try {
        list = await kestrow_jobs();
      } catch {
        return;
      }
    }
    if (shown.current && mine === latest.current && Array.isArray(list)) setJobs(list);
  }, []);

  useEffect(() => {
    shown.current = true;
    let stop: (() => void) | null = null;
    void reload();
    const timer = setInterval(() => void reload(), RELOAD_EVERY_MS);
    const on_focus = () => void reload();
    window.addEventListener("focus", on_focus);
    listen_publish_events({ done: () => void reload(), failed: () => void reload() })
      .then((unlisten) => {
        // gone while subscribing: end it at once
        if (shown.current) stop = unlisten;
        else unlisten();
      })
      .catch(() => {});
    return () => {
      shown.current = false;
      clearInterval(timer);
      window.removeEventListener("focus", on_focus);
      stop?.();
    };
  }, [reload]);

  return { jobs, reload };
}
