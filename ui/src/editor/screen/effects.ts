// What the editor does beside editing while it is open: where toasts sit, the
// one-time note about key presets, and the first-episode checklist.

import { useEffect } from "react";
import { page_box, page_view } from "../../app/kit/dom";
import { mark_first_episode_step } from "../../app/first_run";
import { get_settings, update_settings } from "../../app/stores/settings";
import { key_phrase } from "../actions/keymap";
import type { EditorStore } from "./store";

const TOAST_WIDTH_NONE = 360;

interface Box {
  left: number;
  right: number;
  top: number;
}

/** Where toasts go: beside the inspector and just above the timeline, or above the transport buttons. */
export function toast_place(
  view: { width: number; height: number },
  boxes: { inspector?: Box; timeline?: Box; transport?: Box; preview?: Box; toast_width?: number },
): { right: number; bottom: number } {
  const right = view.width - (boxes.inspector ? boxes.inspector.left - 12 : view.width - 16);
  const toast = (boxes.toast_width ?? TOAST_WIDTH_NONE) + 12;
  const beside = !boxes.transport || !boxes.preview || boxes.preview.right - boxes.transport.right >= toast;
  const above = beside ? boxes.timeline : boxes.transport;
  return { right, bottom: above ? view.height - above.top + 8 : 16 };
}

export function use_toast_placement(): void {
  useEffect(() => {
    const root = document.documentElement;
    const place = () => {
      const q = (selector: string) => {
        const el = document.querySelector(selector);
        return el ? page_box(el) : undefined;
      };
      const { right, bottom } = toast_place(page_view(), {
        inspector: q(".editor__right"),
        timeline: q(".editor__timeline"),
        transport: q("[data-transport]"),
        preview: q(".editor__preview"),
        toast_width: q(".toast")?.width,
      });
      root.style.setProperty("--toast-right", `${right}px`);
      root.style.setProperty("--toast-bottom", `${bottom}px`);
    };
    place();
    const timer = setInterval(place, 500);
    window.addEventListener("resize", place);
    return () => {
      clearInterval(timer);
      window.removeEventListener("resize", place);
      root.style.removeProperty("--toast-right");
      root.style.removeProperty("--toast-bottom");
    };
  }, []);
}

/** In Craft and Studio, says once which editor's keys are in force and offers the others. */
export function use_preset_note(store: EditorStore, mode: string): void {
  useEffect(() => {
    if (mode === "quick") return;
    const note = get_settings().keysNote;
    if (note === "seen") return;
    update_settings({ keysNote: "seen" });
    const text =
      note === "news"
        ? `New: Premiere Pro shortcuts. ${key_phrase("edit.split")} splits, ${key_phrase("view.snap")} snaps, ${key_phrase("app.export")} exports. Quick keeps S.`
        : "Shortcuts follow Premiere Pro. Coming from Final Cut Pro, DaVinci Resolve or CapCut?";
    store.notify({ tone: "info", text, action: { label: "Other presets", run: () => store.set_ui({ dialog: "presets" }) } });
  }, [store, mode]);
}

/** A project with captions counts the first episode's captions step as done. */
export function use_captions_step(store: EditorStore): void {
  useEffect(() => {
    const check = () => {
      if (get_settings().firstReel?.captions) return;
      const captions = store.project().tracks.some((t) => t.kind === "captions" && t.clips.length > 0);
      if (captions) mark_first_episode_step("captions");
    };
    check();
    return store.history.subscribe(check);
  }, [store]);
}
