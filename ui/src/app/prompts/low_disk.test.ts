import { afterEach, describe, expect, it, vi } from "vitest";
import { disk_banner_text, poll_free_disk } from "./low_disk";

function fake_disk(answers: Record<string, unknown>, failing: string[] = []) {
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      const route = decodeURIComponent(String(url).split("/ipc/")[1]);
      const key = route === "disk_space" ? JSON.parse(String(init.body)).path : route;
      if (failing.includes(key)) return new Response(JSON.stringify("no"), { status: 400 });
      return new Response(JSON.stringify(answers[key] ?? null), { status: 200 });
    }),
  );
}

describe("the low-disk banner", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("takes the smaller free figure of the data and export drives", async () => {
    fake_disk({ app_data_path: "/data", "/data": { freeBytes: 80e9, totalBytes: 1e12 }, "/exports": { freeBytes: 2.4e9, totalBytes: 1e12 } });
    const free = await poll_free_disk("/exports");
    expect(free).toBe(2.4e9);
    expect(disk_banner_text(free ?? null)).toBe(
      "Your disk is almost full: 2.4 GB left. Exports and auto-saves may fail. Free some space, or export to another drive.",
    );
  });

  it("drops failed answers, and keeps the last value when the data folder is unknown", async () => {
    fake_disk({ app_data_path: "/data", "/data": { freeBytes: 80e9, totalBytes: 1e12 } }, ["/exports"]);
    expect(await poll_free_disk("/exports")).toBe(80e9);
    fake_disk({ app_data_path: "/data" });
    expect(await poll_free_disk("")).toBeNull();
    fake_disk({}, ["app_data_path"]);
    expect(await poll_free_disk("/exports")).toBeUndefined();
  });

  it.each([
    [null, null],
    [5_000_000_000, null],
    [4_999_999_999, "5.0 GB"],
    [0, "0.0 GB"],
  ])("%s free bytes warn: %s", (free, shown) => {
    const text = disk_banner_text(free);
    if (shown === null) expect(text).toBeNull();
    else expect(text).toContain(`${shown} left`);
  });
});
