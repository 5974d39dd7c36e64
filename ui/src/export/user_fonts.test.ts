import { afterEach, describe, expect, it, vi } from "vitest";
import { add_font_file, current_user_fonts, load_user_fonts, reset_user_fonts_for_tests, with_font } from "./user_fonts";

/** The back end's answers by route: the open dialog, list_user_fonts and add_user_font. */
function fake_backend(dialog: unknown) {
  const calls: string[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) => {
      const route = decodeURIComponent(String(url).split("/ipc/")[1]);
      calls.push(route);
      const answer =
        route === "plugin:dialog|open"
          ? dialog
          : route === "list_user_fonts"
            ? [{ id: "b", path: "/f/b.ttf", family: "Bravo" }]
            : { id: "a", path: "/f/a.ttf", family: "alpha" };
      return new Response(JSON.stringify(answer), { status: 200 });
    }),
  );
  return calls;
}

describe("user fonts", () => {
  afterEach(() => {
    reset_user_fonts_for_tests();
    vi.unstubAllGlobals();
  });

  it("loads the list once, adds a font once per id, in locale order", async () => {
    const calls = fake_backend("/f/a.ttf");
    await Promise.all([load_user_fonts(), load_user_fonts()]);
    expect(calls.filter((c) => c === "list_user_fonts")).toHaveLength(1);
    await add_font_file();
    await add_font_file();
    // lower-case "alpha" sorts before "Bravo", and the second add replaced the first
    expect(current_user_fonts().map((f) => f.family)).toEqual(["alpha", "Bravo"]);
  });

  it("does nothing when the dialog is cancelled", async () => {
    const calls = fake_backend(null);
    expect(await add_font_file()).toBeNull();
    expect(calls).toEqual(["plugin:dialog|open"]);
    expect(current_user_fonts()).toEqual([]);
  });

  it("sorts by family with locale comparison", () => {
    const list = with_font([{ id: "1", path: "", family: "Zed" }], { id: "2", path: "", family: "émile" });
    expect(list.map((f) => f.family)).toEqual(["émile", "Zed"]);
  });
});
