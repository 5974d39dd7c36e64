// The Scopes panel's drawing rule, kept apart from React so it can be checked
// pixel by pixel: each canvas pixel is painted in the canvas's own colour with
// the alpha round(sqrt(value / m) * 255), m being the largest cell (at least 1).

/** The answer of `frame_scopes`. */
export interface FrameScopes {
  histogram: number[]; // 256 bins by brightness
  waveform: number[]; // `width` columns x 64 levels, index column * 64 + level (0 darkest)
  vectorscope: number[]; // 64 x 64, index row * 64 + column
  width: number; // waveform columns
}

export type ScopeKind = "waveform" | "vectorscope" | "histogram";

export interface ScopeImage {
  width: number;
  height: number;
  rgba: Uint8ClampedArray; // width * height * 4
}

const COLOURS: Record<ScopeKind, [number, number, number]> = {
  waveform: [185, 255, 214],
  vectorscope: [255, 180, 140],
  histogram: [220, 220, 230],
};

/** The value of each pixel of one canvas, row by row from the top. */
function pixel_values(kind: ScopeKind, s: FrameScopes): { width: number; height: number; values: Float64Array } {
  if (kind === "waveform") {
    const width = s.width;
    const values = new Float64Array(width * 64);
    // Bright levels at the top.
    for (let y = 0; y < 64; y++) for (let x = 0; x < width; x++) values[y * width + x] = s.waveform[x * 64 + (63 - y)] ?? 0;
    return { width, height: 64, values };
  }
  if (kind === "vectorscope") {
    return { width: 64, height: 64, values: Float64Array.from({ length: 64 * 64 }, (_, i) => s.vectorscope[i] ?? 0) };
  }
  // Solid bars scaled to the tallest bin.
  const tallest = Math.max(0, ...s.histogram);
  const values = new Float64Array(256 * 64);
  for (let y = 0; y < 64; y++)
    for (let x = 0; x < 256; x++) values[y * 256 + x] = (s.histogram[x] ?? 0) >= ((64 - y) / 64) * tallest ? 1 : 0;
  return { width: 256, height: 64, values };
}

export function scope_image(kind: ScopeKind, scopes: FrameScopes): ScopeImage {
  const { width, height, values } = pixel_values(kind, scopes);
  let m = 1;
  for (const v of values) if (v > m) m = v;
  const [r, g, b] = COLOURS[kind];
  const rgba = new Uint8ClampedArray(width * height * 4);
  values.forEach((v, i) => {
    rgba[i * 4] = r;
    rgba[i * 4 + 1] = g;
    rgba[i * 4 + 2] = b;
    rgba[i * 4 + 3] = Math.round(Math.sqrt(v / m) * 255);
  });
  return { width, height, rgba };
}
