import { afterEach, describe, expect, it, vi } from "vitest";
import { base_scale, centred_offset, clamp_offset, key_offset, zoom_offset } from "./crop";
import { prepare_photo, PREPARE_FAILED } from "./prepare_photo";
import { time_ago } from "./time_ago";

describe("time_ago", () => {
  const now = Date.UTC(2026, 0, 10, 12);
  it.each([
    [30 * 1000, "just now"],
    [5 * 60 * 1000, "5 min ago"],
    [90 * 60 * 1000, "1 hours ago"],
    [36 * 3600 * 1000, "yesterday"],
    [4 * 86400 * 1000 + 5, "4 days ago"],
    [-60 * 1000, "just now"],
  ])("%i ms ago reads %s", (ago, text) => {
    expect(time_ago(now - ago, now)).toBe(text);
  });
});

describe("framing", () => {
  const wide = { width: 1000, height: 500 };

  it("centres a wide picture with its height filling the view, fixed vertically at zoom 1", () => {
    expect(base_scale(wide)).toBeCloseTo(0.48);
    expect(centred_offset(wide)).toEqual({ x: -120, y: 0 });
    const scale = base_scale(wide);
    expect(key_offset("ArrowUp", false, { x: -120, y: 0 }, wide, scale)).toEqual({ x: -120, y: 0 });
    expect(key_offset("ArrowDown", true, { x: -120, y: 0 }, wide, scale)).toEqual({ x: -120, y: 0 });
  });

  it("zooms about the view's centre and clamps on the way back", () => {
    const at2 = zoom_offset({ x: -120, y: 0 }, wide, 1, 2);
    expect(at2).toEqual({ x: -360, y: -120 });
    const panned = clamp_offset({ x: at2.x - 200, y: at2.y - 200 }, wide, base_scale(wide) * 2);
    expect(panned).toEqual({ x: -560, y: -240 });
    // y would be -60 unclamped: back at zoom 1 the height fills the view exactly.
    expect(zoom_offset(panned, wide, 2, 1)).toEqual({ x: -220, y: 0 });
  });

  it("moves 5 px per arrow, 20 with Shift, and holds at every edge", () => {
    const scale = base_scale(wide);
    expect(key_offset("ArrowRight", true, { x: -120, y: 0 }, wide, scale)).toEqual({ x: -140, y: 0 });
    expect(key_offset("ArrowLeft", false, { x: -120, y: 0 }, wide, scale)).toEqual({ x: -115, y: 0 });
    expect(key_offset("ArrowLeft", true, { x: -10, y: 0 }, wide, scale)).toEqual({ x: 0, y: 0 });
    expect(key_offset("ArrowRight", true, { x: -230, y: 0 }, wide, scale)).toEqual({ x: -240, y: 0 });
    const tall = { width: 500, height: 1000 };
    const tall_scale = base_scale(tall);
    expect(key_offset("ArrowUp", true, { x: 0, y: -5 }, tall, tall_scale)).toEqual({ x: 0, y: 0 });
    expect(key_offset("ArrowDown", true, { x: 0, y: -235 }, tall, tall_scale)).toEqual({ x: 0, y: -240 });
    expect(key_offset("Enter", false, { x: 0, y: 0 }, tall, tall_scale)).toBeNull();
  });
});

describe("prepare_photo", () => {
  afterEach(() => vi.restoreAllMocks());

  function stub_encoder(answer: (type: string) => Blob | null) {
    const drawn: unknown[][] = [];
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue({
      drawImage: (...args: unknown[]) => drawn.push(args),
    } as unknown as CanvasRenderingContext2D);
    vi.spyOn(HTMLCanvasElement.prototype, "toBlob").mockImplementation(function (done, type) {
      done(answer(type ?? ""));
    });
    return drawn;
  }

  it("falls back to JPEG when the web view answers WebP with another type", async () => {
    const drawn = stub_encoder((type) => new Blob(["x"], { type: type === "image/webp" ? "image/png" : type }));
    const photo = await prepare_photo({} as CanvasImageSource, { x: -120, y: -24 }, 0.48);
    expect(photo.type).toBe("image/jpeg");
    expect(drawn[0].slice(1)).toEqual([250, 50, 500, 500, 0, 0, 256, 256]);
  });

  it("keeps WebP when it is written, and fails with one sentence when nothing is", async () => {
    stub_encoder((type) => new Blob(["x"], { type }));
    expect((await prepare_photo({} as CanvasImageSource, { x: 0, y: 0 }, 1)).type).toBe("image/webp");
    stub_encoder(() => null);
    await expect(prepare_photo({} as CanvasImageSource, { x: 0, y: 0 }, 1)).rejects.toThrow(PREPARE_FAILED);
  });
});
