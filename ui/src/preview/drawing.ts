// The drawing request slot: a feature asks the user to draw on the preview
// picture (an outline around the part to keep, or a box around what to follow)
// and waits for the answer. One request at a time; a new one first answers the
// pending one with none.

import { useSyncExternalStore } from "react";
import { listener_set } from "../app/stores/listeners";

export type DrawingKind = "outline" | "box";
export interface DrawPoint {
  x: number;
  y: number;
}
export interface DrawBox {
  x: number;
  y: number;
  w: number;
  h: number;
}
export type DrawingAnswer = DrawPoint[] | DrawBox | null;

interface Pending {
  kind: DrawingKind;
  answer: (value: DrawingAnswer) => void;
}

let pending: Pending | null = null;
const listeners = listener_set();

export function request_drawing(kind: "outline"): Promise<DrawPoint[] | null>;
export function request_drawing(kind: "box"): Promise<DrawBox | null>;
export function request_drawing(kind: DrawingKind): Promise<DrawingAnswer> {
  answer_drawing(null);
  return new Promise((resolve) => {
    pending = { kind, answer: resolve };
    listeners.tell();
  });
}

/** Answers the pending request (if any) and clears the slot. */
export function answer_drawing(value: DrawingAnswer): void {
  const current = pending;
  if (!current) return;
  pending = null;
  current.answer(value);
  listeners.tell();
}

export function drawing_kind(): DrawingKind | null {
  return pending?.kind ?? null;
}

export function use_drawing_request(): DrawingKind | null {
  return useSyncExternalStore(listeners.subscribe, drawing_kind, drawing_kind);
}
