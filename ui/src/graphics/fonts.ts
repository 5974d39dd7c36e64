// Faces the motion graphics draw with, from the pinned font packages (SIL Open
// Font License; the notices ship in the licences folder). They are registered
// under the program's own family names, so a face installed on the machine
// with the same name never stands in. Canvas text needs the faces loaded
// before it draws, so loading is started once and a version number changes
// when it finishes; canvases redraw on that change.

import anton from "@fontsource/anton/files/anton-latin-400-normal.woff2?url";
import caveat from "@fontsource-variable/caveat/files/caveat-latin-wght-normal.woff2?url";
import fraunces from "@fontsource-variable/fraunces/files/fraunces-latin-wght-normal.woff2?url";
import fraunces_italic from "@fontsource-variable/fraunces/files/fraunces-latin-wght-italic.woff2?url";
import devanagari from "@fontsource-variable/noto-sans-devanagari/files/noto-sans-devanagari-devanagari-wght-normal.woff2?url";

const FACES: [string, string, FontFaceDescriptors][] = [
  ["Kavra Anton", anton, { weight: "100 900" }],
  ["Kavra Caveat", caveat, { weight: "400 700" }],
  ["Kavra Fraunces", fraunces, { weight: "100 900" }],
  ["Kavra Fraunces", fraunces_italic, { weight: "100 900", style: "italic" }],
  ["Kavra Devanagari", devanagari, { weight: "100 900" }],
];

let version = 0;
let started: Promise<void> | null = null;
const listeners = new Set<() => void>();

export function fonts_version(): number {
  return version;
}

export function subscribe_fonts(listener: () => void): () => void {
  listeners.add(listener);
  load_graphic_fonts();
  return () => listeners.delete(listener);
}

/** Registers and loads the graphic faces once; resolves when they are ready (or failed). */
export function load_graphic_fonts(): Promise<void> {
  if (started) return started;
  if (typeof FontFace === "undefined" || typeof document === "undefined" || !document.fonts) {
    started = Promise.resolve();
    return started;
  }
  const faces = FACES.map(([family, url, descriptors]) => new FontFace(family, `url("${url}")`, descriptors));
  for (const face of faces) document.fonts.add(face);
  // Manrope comes from the interface's own stylesheet; wait for it too.
  const manrope = document.fonts.load('800 16px "Manrope Variable"').catch(() => []);
  started = Promise.allSettled([...faces.map((f) => f.load()), manrope]).then(() => {
    version += 1;
    for (const l of [...listeners]) l();
  });
  return started;
}
