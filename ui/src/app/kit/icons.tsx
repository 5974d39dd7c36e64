// The icon set: outline drawings on a 24-unit frame that take the colour of the
// surrounding text. The drawings are the lucide set's, drawn from its icon font: a
// glyph is one run of text to the browser, where an inline drawing is a small document
// of its own (with its own scale and clip) that every frame had to lay out and paint.

import { memo } from "react";
import "./icons.css";

/** Each icon's drawing in the lucide set and the font's character for it. */
export const ICON_SET: Record<string, readonly [drawing: string, codepoint: number]> = {
  add: ["plus", 0xe13d],
  adjust: ["sliders-horizontal", 0xe29a],
  alert: ["triangle-exclamation-point", 0xe193],
  "auto-cut": ["scissors", 0xe14e],
  "auto-reel": ["sparkles", 0xe412],
  boost: ["zap", 0xe1b4],
  captions: ["case-sensitive", 0xe3d9],
  chapters: ["list-ordered", 0xe1d1],
  "check-circle": ["circle-check", 0xe226],
  check: ["check", 0xe06c],
  "chevron-down": ["chevron-down", 0xe06d],
  "chevron-left": ["chevron-left", 0xe06e],
  "chevron-right": ["chevron-right", 0xe06f],
  close: ["x", 0xe1b2],
  compare: ["columns-2", 0xe098],
  copy: ["copy", 0xe09e],
  crop: ["crop", 0xe0ab],
  cursor: ["mouse-pointer-2", 0xe1c3],
  delete: ["trash", 0xe18d],
  effects: ["wand-sparkles", 0xe357],
  export: ["upload", 0xe19e],
  "eye-off": ["eye-off", 0xe0bb],
  eye: ["eye", 0xe0ba],
  filters: ["funnel", 0xe0dc],
  folder: ["folder-open", 0xe247],
  follow: ["scan-face", 0xe371],
  fullscreen: ["maximize", 0xe112],
  hand: ["hand", 0xe1d7],
  headphones: ["headphones", 0xe0f1],
  help: ["circle-question-mark", 0xe082],
  import: ["import", 0xe22f],
  info: ["info", 0xe0f9],
  layers: ["layers", 0xe529],
  link: ["link", 0xe102],
  lock: ["lock", 0xe10b],
  loop: ["repeat", 0xe146],
  magnet: ["magnet", 0xe2b5],
  marker: ["map-pin", 0xe111],
  mic: ["mic", 0xe118],
  "more-horizontal": ["ellipsis", 0xe0b6],
  music: ["eighth-notes", 0xe122],
  "one-click": ["mouse-pointer-click", 0xe120],
  pause: ["pause", 0xe12e],
  play: ["play", 0xe13c],
  rate: ["star", 0xe176],
  record: ["circle-dot", 0xe345],
  redo: ["redo-2", 0xe2a0],
  reframe: ["focus", 0xe29e],
  reset: ["rotate-ccw", 0xe148],
  ripple: ["move-horizontal", 0xe1c6],
  roll: ["git-compare-arrows", 0xe553],
  "safe-zone": ["square-dashed", 0xe1cb],
  save: ["save", 0xe14d],
  screen: ["monitor", 0xe11d],
  search: ["search", 0xe151],
  settings: ["settings", 0xe154],
  share: ["share-2", 0xe156],
  "skip-end": ["skip-forward", 0xe160],
  "skip-start": ["skip-back", 0xe15f],
  slide: ["gallery-horizontal", 0xe4ce],
  slip: ["arrow-right-left", 0xe417],
  speaker: ["speaker", 0xe166],
  speed: ["gauge", 0xe1bf],
  split: ["split", 0xe440],
  "step-back": ["step-back", 0xe3e9],
  "step-forward": ["step-forward", 0xe3ea],
  "subject-track": ["user-search", 0xe579],
  sync: ["audio-lines", 0xe55a],
  target: ["crosshair", 0xe0ac],
  templates: ["layout-template", 0xe207],
  text: ["type", 0xe198],
  thirds: ["grid-3x3", 0xe0e9],
  timeline: ["chart-no-axes-gantt", 0xe4c4],
  "track-backward": ["rewind", 0xe147],
  "track-forward": ["fast-forward", 0xe0bd],
  transcript: ["file-text", 0xe0cc],
  transitions: ["blend", 0xe59c],
  trim: ["chevrons-left-right", 0xe293],
  undo: ["undo-2", 0xe2a1],
  unlock: ["lock-open", 0xe10c],
  user: ["user", 0xe19f],
  vertical: ["rectangle-vertical", 0xe377],
  video: ["video", 0xe1a5],
  voiceover: ["mic-vocal", 0xe349],
  "volume-off": ["volume-x", 0xe1ac],
  volume: ["volume-2", 0xe1ab],
  "window-maximise": ["square", 0xe167],
  "window-minimise": ["minus", 0xe11c],
  "window-restore": ["copy", 0xe09e],
  "zoom-fit": ["shrink", 0xe220],
  "zoom-in": ["zoom-in", 0xe1b6],
  "zoom-out": ["zoom-out", 0xe1b7],
};

export interface IconProps {
  name: string;
  size?: number;
  className?: string;
}

// Its props are plain values, so a redraw of the bar or row around it (every
// edit redraws toolbars and track headers) leaves the drawing alone. The glyph is
// drawn from its data attribute, so it stays out of the element's text.
export const Icon = memo(function Icon({ name, size = 20, className }: IconProps) {
  const glyph = ICON_SET[name];
  const classes = className ? `kav-icon ${className}` : "kav-icon";
  return (
    <span
      className={classes}
      aria-hidden="true"
      data-glyph={glyph ? String.fromCodePoint(glyph[1]) : undefined}
      style={{ width: size, height: size, fontSize: size }}
    />
  );
});
