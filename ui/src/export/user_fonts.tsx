// The fonts the user added: one shared list for every font picker, each font
// made usable by the page so previews draw text in it.

import { useEffect, useState, useSyncExternalStore } from "react";
import { asset_url, invoke_command, shell_op } from "../app/bridge";
import { error_text } from "../app/errors";
import { Button } from "../app/kit/controls";
import { notify } from "../app/kit/toasts";
import { listener_set } from "../app/stores/listeners";

export interface UserFont {
  id: string;
  path: string;
  family: string;
  [key: string]: unknown;
}

export const FONT_RIGHTS_NOTE = "Only add fonts you have the right to use, such as fonts you bought or ones with a free licence.";

let fonts: UserFont[] = [];
const registered = new Set<string>();
const listeners = listener_set();
let load: Promise<UserFont[]> | null = null;

function register(font: UserFont): void {
  if (registered.has(font.id) || typeof FontFace === "undefined" || typeof document === "undefined" || !document.fonts) return;
  registered.add(font.id);
  const face = new FontFace(font.family, `url("${asset_url(font.path)}")`);
  face.load().then(
    (loaded) => document.fonts.add(loaded),
    // a font the page can't read stays in the list (exports still use it); a later list tries again
    () => registered.delete(font.id),
  );
}

function set_fonts(next: unknown): void {
  const list = Array.isArray(next) ? (next as UserFont[]) : [];
  for (const font of list) register(font);
  fonts = list;
  listeners.tell();
}

/** The shared load: asked once per page; a failure leaves the list empty. */
export function load_user_fonts(): Promise<UserFont[]> {
  if (!load) {
    load = invoke_command<UserFont[]>("list_user_fonts").then(
      (list) => {
        set_fonts(list);
        return fonts;
      },
      () => fonts,
    );
  }
  return load;
}

export function current_user_fonts(): UserFont[] {
  return fonts;
}

export function use_user_fonts(): UserFont[] {
  useEffect(() => {
    void load_user_fonts();
  }, []);
  return useSyncExternalStore(listeners.subscribe, current_user_fonts, current_user_fonts);
}

/** The list with a font added (replacing one of the same id), by family in the page's locale order. */
export function with_font(list: readonly UserFont[], font: UserFont): UserFont[] {
  return [...list.filter((f) => f.id !== font.id), font].sort((a, b) => a.family.localeCompare(b.family));
}

/** Asks for a font file and adds it; none when the user cancelled. */
export async function add_font_file(): Promise<UserFont | null> {
  const picked = await shell_op<string | string[] | null>("dialog|open", {
    multiple: false,
    directory: false,
    filters: [{ name: "Fonts", extensions: ["ttf", "otf"] }],
  });
  const path = Array.isArray(picked) ? (picked.length === 1 ? picked[0] : null) : picked;
  if (typeof path !== "string" || !path) return null;
  const font = await invoke_command<UserFont>("add_user_font", { path });
  await load_user_fonts();
  set_fonts(with_font(fonts, font));
  return font;
}

/** "Add a font file" under a font picker; the owner selects the new font by id. */
export function AddFontButton({ onAdded }: { onAdded: (id: string) => void }) {
  const [busy, setBusy] = useState(false);
  const add = async () => {
    setBusy(true);
    try {
      const font = await add_font_file();
      if (font) {
        onAdded(font.id);
        notify({ tone: "success", text: `Added ${font.family}. ${FONT_RIGHTS_NOTE}` });
      }
    } catch (error) {
      notify({ tone: "danger", text: error_text(error) });
    } finally {
      setBusy(false);
    }
  };
  return (
    <div>
      <Button variant="ghost" icon="import" disabled={busy} onClick={() => void add()}>
        Add a font file
      </Button>
      <p className="cap-note">{FONT_RIGHTS_NOTE}</p>
    </div>
  );
}

/** Forgets the list and the load (tests). */
export function reset_user_fonts_for_tests(): void {
  fonts = [];
  registered.clear();
  load = null;
}
