// What the preview build draws for each output: a template from its own
// record, the sixteen sample stills and the twelve episode looks. Each scene
// is plain data (colour field, boxes, one line of text, picture effects) that
// render.ts turns into one FFmpeg filter graph.

import { episode_look } from "../../rozovav/look_records";
import type { ReelTemplate } from "../types";
import { EPISODE_LOOK_IDS, look_loop, look_still, loop_of, poster_of, sample_still, SAMPLE_NAMES } from "../previews";

export interface SceneBox {
  x: number;
  y: number;
  w: number;
  h: number;
  color: string;
  opacity?: number;
  /** When it shows, as fractions of the loop. */
  from?: number;
  to?: number;
}

export interface Scene {
  /** The asset path of the still, and of the loop when the scene moves. */
  still: string;
  loop?: string;
  width: number;
  height: number;
  colors: [string, string];
  boxes: SceneBox[];
  text?: { words: string; y: number; size: number; font: string; color: string; /** Centre of the line across the frame; 0.5 unless given. */ x?: number };
  picture?: { vignette?: number; grain?: number; letterbox?: string; tint?: "warm" | "cool" | "film" };
}

const LOOP_SIZE = { "9:16": [270, 480], "1:1": [360, 360] } as const;

/** Drops what the shipped Latin faces can't draw (emoji, pictographs), so no empty boxes show. */
export function drawable(text: string): string {
  return [...text].filter((ch) => { const c = ch.codePointAt(0)!; return c < 0x2100 || c === 0x20b9; }).join("").replace(/\s+/g, " ").trim();
}

function font_of(name: string | undefined): string {
  if (name === "Fraunces") return "Fraunces-SemiBold.ttf";
  if (name === "Caveat") return "Caveat-Bold.ttf";
  return "Manrope-ExtraBold.ttf";
}

export function template_scene(t: ReelTemplate): Scene {
  const [width, height] = LOOP_SIZE[t.aspect];
  const first = t.texts.find((x) => drawable(x.text));
  const look = t.look;
  return {
    still: poster_of(t.id),
    loop: loop_of(t.id),
    width,
    height,
    colors: [t.accents[0], t.accents[1]],
    boxes: t.shapes.map((s) => ({ x: s.x, y: s.y, w: s.w, h: s.h, color: s.color, opacity: s.opacity, from: s.start / t.duration, to: s.end / t.duration })),
    text: first && { words: drawable(first.text), y: first.y, size: Math.max(0.045, Math.min(first.size ?? 0.06, 0.08)), font: font_of(first.font), color: first.color ?? "#F5F4F0" },
    picture: { vignette: look.vignette, grain: look.grain, letterbox: look.letterbox },
  };
}

// Two colours and a few blocks that suggest each sample's scene.
const SAMPLES: Record<string, { colors: [string, string]; boxes: [number, number, number, number, string, number?][] }> = {
  "cafe-pour": { colors: ["#6F4E37", "#F3E9DC"], boxes: [[0.35, 0.58, 0.3, 0.18, "#FFFFFF"], [0.48, 0.2, 0.04, 0.38, "#C69C72"]] },
  "city-night": { colors: ["#0B1026", "#3A2E6E"], boxes: [[0.05, 0.5, 0.2, 0.5, "#1C1F3A"], [0.3, 0.35, 0.22, 0.65, "#242850"], [0.58, 0.45, 0.35, 0.55, "#1C1F3A"], [0.36, 0.42, 0.04, 0.03, "#FFD66B"]] },
  diwali: { colors: ["#3D0C02", "#F77F00"], boxes: [[0.15, 0.78, 0.1, 0.04, "#FFD166"], [0.45, 0.78, 0.1, 0.04, "#FFD166"], [0.75, 0.78, 0.1, 0.04, "#FFD166"]] },
  "fashion-walk": { colors: ["#E5989B", "#6D597A"], boxes: [[0.4, 0.25, 0.2, 0.6, "#22223B"], [0, 0.85, 1, 0.15, "#4A4E69"]] },
  fitness: { colors: ["#38B000", "#072010"], boxes: [[0.15, 0.5, 0.7, 0.03, "#D9D9D9"], [0.1, 0.44, 0.08, 0.15, "#333333"], [0.82, 0.44, 0.08, 0.15, "#333333"]] },
  food: { colors: ["#F77F00", "#FCBF49"], boxes: [[0.2, 0.4, 0.6, 0.3, "#FFFFFF"], [0.3, 0.47, 0.4, 0.16, "#9C2C13"]] },
  nature: { colors: ["#95D5B2", "#2D6A4F"], boxes: [[0, 0.7, 1, 0.3, "#1B4332"], [0.6, 0.15, 0.15, 0.08, "#FFF3B0"]] },
  "podcast-duo": { colors: ["#14161C", "#2B3A55"], boxes: [[0.1, 0.45, 0.3, 0.4, "#8DB4FF", 0.8], [0.6, 0.45, 0.3, 0.4, "#F5F4F0", 0.8], [0.46, 0.55, 0.08, 0.2, "#0A0A0A"]] },
  "product-table": { colors: ["#E9E4DA", "#B8A99A"], boxes: [[0, 0.7, 1, 0.3, "#8D7B68"], [0.38, 0.45, 0.24, 0.25, "#2A2A2A"]] },
  "shop-owner": { colors: ["#FEFAE0", "#BC6C25"], boxes: [[0, 0.65, 1, 0.12, "#603808"], [0.38, 0.3, 0.24, 0.35, "#283618"]] },
  "street-dance": { colors: ["#F72585", "#4CC9F0"], boxes: [[0.3, 0.3, 0.15, 0.5, "#111111"], [0.55, 0.35, 0.15, 0.45, "#111111"]] },
  "study-desk": { colors: ["#F4F1DE", "#3D405B"], boxes: [[0, 0.62, 1, 0.38, "#81B29A"], [0.25, 0.5, 0.5, 0.12, "#FFFFFF"]] },
  "talking-head": { colors: ["#264653", "#2A9D8F"], boxes: [[0.3, 0.25, 0.4, 0.3, "#E9C46A"], [0.2, 0.55, 0.6, 0.45, "#1D3557"]] },
  travel: { colors: ["#00B4D8", "#FFD60A"], boxes: [[0, 0.72, 1, 0.28, "#023E8A"], [0.1, 0.55, 0.35, 0.17, "#F4A261"]] },
  "vlog-selfie": { colors: ["#FFAFCC", "#A2D2FF"], boxes: [[0.25, 0.2, 0.5, 0.45, "#FFC8DD"], [0.15, 0.65, 0.7, 0.35, "#CDB4DB"]] },
  "wedding-gift": { colors: ["#E5989B", "#6D2E46"], boxes: [[0.3, 0.45, 0.4, 0.3, "#FFD6E0"], [0.47, 0.45, 0.06, 0.3, "#B5838D"], [0.3, 0.57, 0.4, 0.05, "#B5838D"]] },
};

export function sample_scenes(): Scene[] {
  return SAMPLE_NAMES.map((name) => ({
    still: sample_still(name),
    width: 270,
    height: 480,
    colors: SAMPLES[name].colors,
    boxes: SAMPLES[name].boxes.map(([x, y, w, h, color, opacity]) => ({ x, y, w, h, color, opacity })),
  }));
}

// The episode looks as the preview shows them, from the looks' own records:
// title colour, where the name card sits, the grade's tint and picture effects.
const TINTS: Record<string, "warm" | "cool" | "film"> = { warm: "warm", film: "film", night: "cool" };

function look_scene_record(id: string): { color: string; centred: boolean; tint?: "warm" | "cool" | "film"; vignette?: number; letterbox?: string; grain?: number; name: string } {
  const look = episode_look(id);
  if (!look) throw new Error(`no episode look ${id}`);
  return { name: look.name, color: look.color, centred: look.names.align === "center", tint: look.grade ? TINTS[look.grade] : undefined, ...look.picture };
}

export function look_scenes(): Scene[] {
  return EPISODE_LOOK_IDS.map((id) => {
    const l = look_scene_record(id);
    const card: SceneBox = l.centred ? { x: 0.15, y: 0.58, w: 0.7, h: 0.08, color: "#0A0A0A", opacity: 0.7 } : { x: 0.05, y: 0.72, w: 0.6, h: 0.08, color: "#0A0A0A", opacity: 0.7 };
    return {
      still: look_still(id),
      loop: look_loop(id),
      width: 270,
      height: 480,
      colors: ["#14161C", "#2B3A55"],
      boxes: [{ x: 0.18, y: 0.28, w: 0.64, h: 0.5, color: "#4A5A78" }, { ...card, from: 0.15, to: 1 }],
      text: { words: l.name, y: card.y + card.h / 2, x: card.x + card.w / 2, size: 0.04, font: "Manrope-ExtraBold.ttf", color: l.color },
      picture: { vignette: l.vignette, grain: l.grain, letterbox: l.letterbox, tint: l.tint },
    };
  });
}
