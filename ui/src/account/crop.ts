// The framing arithmetic of the photo editor: a picture shown in a square
// view, always covering it, panned and zoomed about the view's centre.

export const VIEW_SIZE = 240;
export const OUTPUT_SIZE = 256;
export const MIN_ZOOM = 1;
export const MAX_ZOOM = 4;

export interface Size {
  width: number;
  height: number;
}
export interface Offset {
  x: number;
  y: number;
}

/** The scale at which the picture's shorter side exactly fills the view. */
export function base_scale(picture: Size): number {
  return VIEW_SIZE / Math.min(picture.width, picture.height);
}

/** Keeps the picture covering the whole view. */
export function clamp_offset(offset: Offset, picture: Size, scale: number): Offset {
  const limit = (value: number, shown: number) => Math.min(0, Math.max(VIEW_SIZE - shown, value));
  return { x: limit(offset.x, picture.width * scale), y: limit(offset.y, picture.height * scale) };
}

/** The picture centred in the view at zoom 1. */
export function centred_offset(picture: Size): Offset {
  const scale = base_scale(picture);
  return { x: (VIEW_SIZE - picture.width * scale) / 2, y: (VIEW_SIZE - picture.height * scale) / 2 };
}

/** The offset after a zoom change that keeps the point under the view's centre in place. */
export function zoom_offset(offset: Offset, picture: Size, old_zoom: number, new_zoom: number): Offset {
  const base = base_scale(picture);
  const old_scale = base * old_zoom;
  const new_scale = base * new_zoom;
  const half = VIEW_SIZE / 2;
  const point = { x: (half - offset.x) / old_scale, y: (half - offset.y) / old_scale };
  return clamp_offset({ x: half - point.x * new_scale, y: half - point.y * new_scale }, picture, new_scale);
}

/** The offset after an arrow key, or null for any other key. */
export function key_offset(key: string, shift: boolean, offset: Offset, picture: Size, scale: number): Offset | null {
  const step = shift ? 20 : 5;
  const moves: Record<string, Offset> = {
    ArrowLeft: { x: step, y: 0 },
    ArrowRight: { x: -step, y: 0 },
    ArrowUp: { x: 0, y: step },
    ArrowDown: { x: 0, y: -step },
  };
  const move = moves[key];
  if (!move) return null;
  return clamp_offset({ x: offset.x + move.x, y: offset.y + move.y }, picture, scale);
}
