import { afterEach, describe, expect, it, vi } from "vitest";
import { format_clock, format_file_size, import_media_files, is_photo, type OpenDialogOptions } from "./media_client";

const info = (path: string) => ({ path, fileName: path.split("/").pop(), hasVideo: true });

describe("import_media_files", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("probes every chosen file and splits answers from failures in the chosen order", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async (_url: string, init: RequestInit) => {
        const { path } = JSON.parse(String(init.body));
        return path.endsWith(".txt")
          ? new Response(JSON.stringify("That file has no video or sound we can use."), { status: 400 })
          : new Response(JSON.stringify(info(path)), { status: 200 });
      }),
    );
    let asked: OpenDialogOptions | undefined;
    const result = await import_media_files(undefined, async (options) => {
      asked = options;
      return ["/v/b.mp4", "/v/notes.txt", "/v/a.mp3"];
    });
    expect(asked?.title).toBe("Import video");
    expect(asked?.multiple).toBe(true);
    expect(asked?.filters.map((f) => f.name)).toEqual(["Videos, photos and audio", "Videos", "Photos", "Audio"]);
    expect(asked?.filters[0].extensions).toEqual([
      "mp4", "mov", "m4v", "mkv", "webm", "avi", "jpg", "jpeg", "png", "webp", "mp3", "wav", "m4a", "aac", "flac", "ogg",
    ]);
    expect(result.items.map((i) => i.path)).toEqual(["/v/b.mp4", "/v/a.mp3"]);
    expect(result.errors).toEqual([{ path: "/v/notes.txt", message: "That file has no video or sound we can use." }]);
  });

  it("answers two empty lists when the dialog is cancelled", async () => {
    const fetch = vi.fn();
    vi.stubGlobal("fetch", fetch);
    await expect(import_media_files("Add sound", async () => null)).resolves.toEqual({ items: [], errors: [] });
    expect(fetch).not.toHaveBeenCalled();
  });
});

describe("display texts", () => {
  it.each([
    [3725, "1:02:05"], [65.4, "1:05"], [59.5, "1:00"], [0, "0:00"], [-3, "0:00"], [3600, "1:00:00"], [NaN, "0:00"],
  ])("format_clock(%s) is %s", (seconds, text) => expect(format_clock(seconds)).toBe(text));

  it.each([
    [1_500_000_000, "1.5 GB"], [1_000_000_000, "1.0 GB"], [12_400_000, "12 MB"], [999_999, "1000 KB"], [10, "1 KB"],
    [0, "1 KB"],
  ])("format_file_size(%s) is %s", (bytes, text) => expect(format_file_size(bytes)).toBe(text));

  it("tells photos by the extension after the last dot", () => {
    expect(["/a/b.JPG", "/a/c.webp", "x.jpeg"].every((path) => is_photo({ path }))).toBe(true);
    expect(["/a/b.mp4", "/a.png/b", "png", "/a/b.png.mp4"].some((path) => is_photo({ path }))).toBe(false);
  });
});
