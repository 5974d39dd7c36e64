// Stickers: emoji and small drawings added as text clips at the playhead.

import { make_id } from "../../project/ids";
import { by_start, with_tracks } from "../../project/model";
import type { ProjectDocument, TimelineClip } from "../../project/types";

export const EMOJI_STICKERS = [..."🔥 😂 😍 🤯 👀 💯 ✨ 🙌 👉 👇 ❤️ 💡 ✅ ❌ ⭐ 🎉 🙏 🪔 🎊 🌸 📈 💰 🎧 🎬 📍 ⏰ 🤝 🚀 😎 🥳 🤔 📢".split(" ")];

const svg = (body: string) => `data:image/svg+xml;utf8,${encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">${body}</svg>`)}`;

export interface DrawnSticker {
  id: string;
  label: string;
  svg: string;
}

export const DRAWN_STICKERS: readonly DrawnSticker[] = [
  { id: "arrow", label: "Arrow", svg: svg('<path d="M12 58 L62 58 L62 74 L90 48 L62 22 L62 38 L12 38 Z" fill="#ffb547"/>') },
  { id: "circle", label: "Circle", svg: svg('<ellipse cx="50" cy="50" rx="42" ry="28" transform="rotate(-8 50 50)" fill="none" stroke="#f472b6" stroke-width="5" stroke-dasharray="10 6"/>') },
  { id: "burst", label: "Burst", svg: svg('<polygon points="50,4 60,34 92,26 68,50 92,74 60,66 50,96 40,66 8,74 32,50 8,26 40,34" fill="#ffb547"/>') },
  { id: "bubble", label: "Speech bubble", svg: svg('<path d="M14 16 H86 a8 8 0 0 1 8 8 V62 a8 8 0 0 1 -8 8 H42 L24 88 L28 70 H14 a8 8 0 0 1 -8 -8 V24 a8 8 0 0 1 8 -8 Z" fill="#f5f4f0"/>') },
  { id: "underline", label: "Underline", svg: svg('<path d="M8 66 C30 56 60 54 92 60" fill="none" stroke="#2fd4a3" stroke-width="8" stroke-linecap="round"/>') },
  { id: "follow", label: "Follow pill", svg: svg('<rect x="6" y="34" width="88" height="32" rx="16" fill="#60a5fa"/><path d="M24 42 V58 M16 50 H32" stroke="#fff" stroke-width="5" stroke-linecap="round"/><circle cx="76" cy="50" r="5" fill="#fff"/>') },
  { id: "spark", label: "Sparkle", svg: svg('<path d="M50 6 C54 38 62 46 94 50 C62 54 54 62 50 94 C46 62 38 54 6 50 C38 46 46 38 50 6 Z" fill="#c084fc"/>') },
  { id: "check", label: "Check", svg: svg('<circle cx="50" cy="50" r="42" fill="#2fd4a3"/><path d="M30 52 L44 66 L72 36" fill="none" stroke="#0b0b0f" stroke-width="9" stroke-linecap="round" stroke-linejoin="round"/>') },
];

/** A sticker as a 2.5 s text clip at t on the text track. */
export function add_sticker(doc: ProjectDocument, t: number, sticker: string | DrawnSticker): ProjectDocument {
  const drawn = typeof sticker !== "string";
  const clip: TimelineClip = {
    id: make_id("s"),
    label: drawn ? sticker.label : sticker,
    text: drawn ? "" : sticker,
    start: t,
    end: t + 2.5,
    style: { preset: "title", y: 0.32, size: drawn ? 0.14 : 0.09, color: "#F5F4F0", align: "center", animation: "pop" },
  };
  if (drawn) clip.sticker = { svg: sticker.svg };
  const index = doc.tracks.findIndex((track) => track.kind === "text");
  if (index < 0) return doc;
  const tracks = doc.tracks.slice();
  tracks[index] = { ...tracks[index], clips: [...tracks[index].clips, clip].sort(by_start) };
  return with_tracks(doc, tracks);
}
