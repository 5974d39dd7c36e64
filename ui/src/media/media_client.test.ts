import { afterEach, describe, expect, it, vi } from "vitest";
import { format_file_size, probe_media_file } from "./media_client";

describe("probe_media_file", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("asks probe_media for the path and passes its sentence on", async () => {
    const fetch = vi.fn(async (_url: string, init: RequestInit) =>
      JSON.parse(String(init.body)).path === "/v/a.mp4"
        ? new Response(JSON.stringify({ path: "/v/a.mp4", hasVideo: true }), { status: 200 })
        : new Response(JSON.stringify("That file has no video or sound we can use."), { status: 400 }),
    );
    vi.stubGlobal("fetch", fetch);
    await expect(probe_media_file("/v/a.mp4")).resolves.toMatchObject({ path: "/v/a.mp4" });
    await expect(probe_media_file("/v/notes.txt")).rejects.toBe("That file has no video or sound we can use.");
    expect(String(fetch.mock.calls[0][0])).toMatch(/\/ipc\/probe_media$/);
  });
});

describe("format_file_size", () => {
  it.each([
    [1_500_000_000, "1.5 GB"], [1_000_000_000, "1.0 GB"], [12_400_000, "12 MB"], [999_999, "1000 KB"], [10, "1 KB"],
    [0, "1 KB"],
  ])("%s bytes is %s", (bytes, text) => expect(format_file_size(bytes)).toBe(text));
});
