// The recording dialog's arithmetic: the area a choice records, the file name,
// the clicks lined up with the saved file, the bar's timer.

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface CaptureWindow {
  title: string;
  rect: Rect;
}

export interface RecordingDevices {
  mics: string[];
  cameras: string[];
  screen: Rect;
  windows: CaptureWindow[];
  platform: string;
}

export interface ClickMark {
  t: number;
  x: number;
  y: number;
}

export interface RecordingDone {
  path: string;
  clicks: ClickMark[];
  elapsedSec: number;
}

export type Target = "Full screen" | "A window" | "Part of the screen";
export type PartShape = "Vertical 9:16" | "Square" | "Custom";

export const TARGETS: readonly Target[] = ["Full screen", "A window", "Part of the screen"];
export const PART_SHAPES: readonly PartShape[] = ["Vertical 9:16", "Square", "Custom"];

/** An even size of at least 2 (what the encoder takes). */
export function even(v: number): number {
  return Math.max(2, Math.floor(v / 2) * 2);
}

/** Half of a difference, rounded with halves up, so the part sits in the middle. */
function centred(outer: number, inner: number): number {
  return Math.floor((outer - inner) / 2 + 0.5);
}

/** The centred 9:16 or square part of the screen. */
export function part_area(screen: Rect, shape: "Vertical 9:16" | "Square"): Rect {
  const h = shape === "Vertical 9:16" ? even(screen.h) : even(screen.h * 0.8);
  const w = shape === "Vertical 9:16" ? even((h * 9) / 16) : h;
  return { x: screen.x + centred(screen.w, w), y: screen.y + centred(screen.h, h), w, h };
}

/** The custom rectangle the dialog starts with once it knows the screen. */
export function default_custom(screen: Rect): Rect {
  return { x: screen.x, y: screen.y, w: even(screen.w / 2), h: even(screen.h / 2) };
}

export interface AreaChoice {
  target: Target;
  window: number;
  shape: PartShape;
  custom: Rect;
}

/** What the choices record; none until the devices are known, or without a window to record. */
export function area_to_record(devices: RecordingDevices | null, choice: AreaChoice): Rect | null {
  if (!devices) return null;
  if (choice.target === "Full screen") return devices.screen;
  if (choice.target === "A window") return devices.windows[choice.window]?.rect ?? devices.windows[0]?.rect ?? null;
  if (choice.shape === "Custom") return choice.custom;
  return part_area(devices.screen, choice.shape);
}

/** A custom field as typed: rounded to a whole pixel, an empty or unreadable field as 0. */
export function custom_field(text: string): number {
  const v = Number(text.trim());
  return text.trim() === "" || !Number.isFinite(v) ? 0 : Math.round(v);
}

const two = (n: number) => String(n).padStart(2, "0");

/** "Screen recording 2026-03-07 at 09.05.30", in local time. */
export function recording_file_name(at: Date): string {
  const day = `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}`;
  const time = `${two(at.getHours())}.${two(at.getMinutes())}.${two(at.getSeconds())}`;
  return `Screen recording ${day} at ${time}`;
}

/**
 * Clicks moved onto the saved file's clock: the file may start later than the
 * recording did, by as much as it is shorter; clicks outside the file go.
 */
export function align_clicks(clicks: readonly ClickMark[], elapsedSec: number, durationSec: number): ClickMark[] {
  const offset = Math.max(0, elapsedSec - durationSec);
  return clicks.map((c) => ({ ...c, t: c.t - offset })).filter((c) => c.t >= 0 && c.t <= durationSec);
}

/** The bar's timer: whole minutes and seconds, two digits each, minutes not capped. */
export function bar_time(elapsedMs: number): string {
  const seconds = Math.max(0, Math.floor(elapsedMs / 1000));
  return `${two(Math.floor(seconds / 60))}:${two(seconds % 60)}`;
}
