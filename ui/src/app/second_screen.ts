// The preview on a second monitor: the main window finds a monitor other than
// its own, opens the output window there and keeps it fed with the scene and
// the playback clock. The output page never makes a sound.

import { useCallback, useEffect, useRef, useState } from "react";
import { emit_event_to, in_desktop_shell, invoke_command, listen_event, shell_op, type Unlisten } from "./bridge";

export interface MonitorRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface OutputScene {
  project: unknown;
  aspect: string;
  duration: number;
}

export interface OutputClock {
  time: number;
  playing: boolean;
}

const POLL_MS = 2000;

interface ShellMonitor {
  position?: { x: number; y: number };
  size?: { width: number; height: number };
}

export function monitor_rect(m: ShellMonitor | null | undefined): MonitorRect | null {
  if (!m || !m.position || !m.size) return null;
  return { x: m.position.x, y: m.position.y, w: m.size.width, h: m.size.height };
}

function same_monitor(a: MonitorRect, b: MonitorRect): boolean {
  return a.x === b.x && a.y === b.y;
}

export function pick_output_monitor(monitors: MonitorRect[], current: MonitorRect | null): MonitorRect | null {
  if (monitors.length < 2) return null;
  if (!current) return monitors[0];
  return monitors.find((m) => !same_monitor(m, current)) ?? null;
}

/** The monitors and the current window's monitor, as the shell reports them (failures: none). */
export async function read_monitors(): Promise<{ monitors: MonitorRect[]; current: MonitorRect | null }> {
  try {
    const [list, current] = await Promise.all([
      shell_op<ShellMonitor[]>("window|available_monitors"),
      shell_op<ShellMonitor | null>("window|current_monitor"),
    ]);
    const monitors = (Array.isArray(list) ? list : []).map(monitor_rect).filter((m): m is MonitorRect => m !== null);
    return { monitors, current: monitor_rect(current) };
  } catch {
    return { monitors: [], current: null };
  }
}

export function second_screen(
  scene: OutputScene,
  clock: OutputClock,
  enabled: boolean,
): { available: boolean; on: boolean; toggle: () => void } {
  const [target, setTarget] = useState<MonitorRect | null>(null);
  const [active, setActive] = useState<MonitorRect | null>(null);
  const latest = useRef({ scene, clock, active });
  latest.current = { scene, clock, active };
  const running = enabled && in_desktop_shell();

  useEffect(() => {
    if (!running) return;
    let live = true;
    const poll = async () => {
      const { monitors, current } = await read_monitors();
      if (!live) return;
      setTarget(pick_output_monitor(monitors, current));
      const open = latest.current.active;
      if (open && !monitors.some((m) => same_monitor(m, open))) {
        invoke_command("close_output").catch(() => {});
        setActive(null);
      }
    };
    poll();
    const timer = setInterval(poll, POLL_MS);
    const unlisten: Promise<Unlisten | null>[] = [
      listen_event("output-closed", () => setActive(null)).catch(() => null),
      listen_event("output-ready", () => {
        emit_event_to("output", "output-scene", latest.current.scene).catch(() => {});
        emit_event_to("output", "output-clock", latest.current.clock).catch(() => {});
      }).catch(() => null),
    ];
    return () => {
      live = false;
      clearInterval(timer);
      for (const u of unlisten) u.then((stop) => stop?.()).catch(() => {});
      invoke_command("close_output").catch(() => {});
      setActive(null);
    };
  }, [running]);

  useEffect(() => {
    if (active) emit_event_to("output", "output-scene", scene).catch(() => {});
  }, [active, scene.project, scene.aspect, scene.duration]);

  useEffect(() => {
    if (active) emit_event_to("output", "output-clock", clock).catch(() => {});
  }, [active, clock.time, clock.playing]);

  const toggle = useCallback(() => {
    if (latest.current.active) {
      invoke_command("close_output").catch(() => {});
      setActive(null);
      return;
    }
    if (!target) return;
    const chosen = target;
    invoke_command("open_output", { x: chosen.x, y: chosen.y, w: chosen.w, h: chosen.h })
      .then(() => setActive(chosen))
      .catch(() => {});
  }, [target]);

  return { available: running && target !== null, on: active !== null, toggle };
}

let muted = false;

/** Once per page: no media element can be unmuted and Web Audio is gone. */
export function mute_page_media(win: Window & typeof globalThis = window): void {
  if (muted) return;
  muted = true;
  const proto = win.HTMLMediaElement.prototype;
  const descriptor = Object.getOwnPropertyDescriptor(proto, "muted");
  const real_set = descriptor?.set;
  if (descriptor && real_set) {
    Object.defineProperty(proto, "muted", { ...descriptor, set() {} });
  }
  const real_play = proto.play;
  proto.play = function play(this: HTMLMediaElement) {
    real_set?.call(this, true);
    return real_play.call(this);
  };
  for (const name of ["AudioContext", "webkitAudioContext", "OfflineAudioContext"]) {
    try {
      Object.defineProperty(win, name, { value: undefined, configurable: true, writable: true });
    } catch {
      // not there, nothing to take away
    }
  }
}
