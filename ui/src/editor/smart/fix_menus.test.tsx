import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { reload_settings_for_tests, update_settings } from "../../app/stores/settings";
import type { ToastMessage } from "../../app/kit/Toast";
import { track_key } from "../../project/document";
import { clip, get, media, project } from "../../project/fixture";
import type { ProjectDocument, TimelineClip } from "../../project/types";
import { EditorMenus } from "../screen/EditorMenus";
import { EditorContext, EditorStore } from "../screen/store";
import { one_tap_runner } from "../onetap/runner";
import { run_all_fixes } from "./fix_menus";
import { QuickAutoEdit } from "./QuickAutoEdit";
import { fix_by_id, register_fix_run } from "./fixes";

const wide = (id: string, start: number, end: number, extra: Partial<TimelineClip> = {}) =>
  media(id, start, end, { source: { path: `/m/${id}.mp4`, durationSec: 600, hasVideo: true, hasAudio: true, width: 1920, height: 1080 }, ...extra });
const song = (id: string, start: number, end: number) => clip(id, start, end, { source: { path: `/m/${id}.mp3`, durationSec: 200, hasAudio: true, hasVideo: false } });

let toasts: ToastMessage[];
let undo: (() => void)[] = [];

beforeEach(() => {
  localStorage.clear();
  reload_settings_for_tests();
  update_settings({ mode: "craft", keys: { preset: "premiere", custom: {} } });
});
afterEach(() => {
  cleanup();
  for (const u of undo) u();
  undo = [];
});

function mount(doc: ProjectDocument, body: "menus" | "aside" = "menus", mode: "quick" | "craft" = "craft") {
  toasts = [];
  const store = new EditorStore(doc, { notify: (m) => toasts.push(m) });
  render(<EditorContext.Provider value={store}>{body === "menus" ? <EditorMenus mode={mode} /> : <QuickAutoEdit />}</EditorContext.Provider>);
  return store;
}

const items = () => [...document.querySelectorAll(".context-menu__label")].map((el) => el.textContent);

describe("the clip menu's quick fixes", () => {
  it("offers the clip's one-tap edits and its speaker views, and Mute is one undo step", async () => {
    const store = mount(project({ video: [wide("a", 0, 5), wide("b", 5, 9, { volume: 0.8 })] }));
    act(() => store.set_ui({ menu: { kind: "clip", id: "b", x: 10, y: 10 } }));
    const labels = items();
    for (const label of ["Split at playhead", "Speaker view", "Remove pauses", "Split at scene changes", "Punch-ins", "Mute"]) expect(labels).toContain(label);
    // the clip's "Speaker view" submenu frames it; no second way to follow the speaker here
    expect(labels).not.toContain("Follow the speaker");
    expect(labels).not.toContain("Switch cameras automatically");
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: "Mute" })));
    await act(async () => {});
    expect(get(store.project(), "b").volume).toBe(0);
    expect(toasts.at(-1)).toMatchObject({ text: "Muted.", action: { label: "Undo" } });
    act(() => store.undo());
    expect(get(store.project(), "b").volume).toBe(0.8);
  });

  it("the speaker view submenu checks the clip's view; Centre takes its crop path away", () => {
    const framed = wide("a", 0, 5, { cropPath: { mode: "active_speaker", layout: "single", aspect: "9:16", keyframes: [{ t: 0, rects: [{ x: 0.3, y: 0, w: 0.3, h: 1 }] }] } });
    const store = mount(project({ video: [framed] }));
    act(() => store.set_ui({ menu: { kind: "clip", id: "a", x: 10, y: 10 } }));
    act(() => fireEvent.click(screen.getByRole("menuitem", { name: "Speaker view" })));
    const views = screen.getAllByRole("menuitemcheckbox");
    expect(views.map((v) => [v.textContent, v.getAttribute("aria-checked")])).toEqual([
      ["Who's talking", "true"],
      ["Follow one", "false"],
      ["Both speakers", "false"],
      ["Centre", "false"],
    ]);
    act(() => fireEvent.click(screen.getByRole("menuitemcheckbox", { name: "Centre" })));
    expect(get(store.project(), "a").cropPath).toBeUndefined();
  });

  it("fixes are disabled while another one-tap edit runs; a sound clip has no speaker view", () => {
    let finish!: () => void;
    undo.push(register_fix_run("warm-look", ({ project }) => new Promise((resolve) => (finish = () => resolve(project)))));
    const store = mount(project({ video: [wide("a", 0, 5)], audio: [song("s", 0, 5)] }));
    void one_tap_runner(store).run(fix_by_id("warm-look")!);
    act(() => store.set_ui({ menu: { kind: "clip", id: "s", x: 10, y: 10 } }));
    expect(items()).not.toContain("Speaker view");
    expect(screen.getByRole("menuitem", { name: "Mute" }).getAttribute("aria-disabled")).toBe("true");
    finish();
  });
});

describe("the track menu's quick fixes", () => {
  it("a music track offers its fixes for the whole project, without the one-clip Mute", () => {
    const store = mount(project({ video: [wide("a", 0, 5), wide("b", 5, 9)], music: [song("m", 0, 9)] }));
    const key = track_key(store.visible().tracks.find((t) => t.kind === "music")!);
    act(() => store.set_ui({ menu: { kind: "track", key, x: 10, y: 10 } }));
    act(() => fireEvent.click(screen.getByRole("menuitem", { name: "Quick fixes" })));
    expect(items()).toEqual(["‹ Quick fixes", "Cut to beat", "Fit music to the reel", "Loudness fix"]);
  });
});

describe("running fixes in a row", () => {
  it("each fix is its own step; blocked or done ones are passed over; a cancel stops the rest", async () => {
    const store = mount(project({ video: [media("v", 0, 10, { volume: 0.5 })] }, { aspect: "16:9" }));
    const order = [fix_by_id("fit-9-16")!, fix_by_id("loudness")!, fix_by_id("cut-to-beat")!, fix_by_id("fit-9-16")!];
    await act(() => run_all_fixes(store, order));
    // cut to beat needs music (blocked); the second fit is done by then
    expect(store.project().aspect).toBe("9:16");
    expect(toasts.map((t) => t.text)).toEqual(["Switched to full-screen vertical.", "Voice and music levels balanced."]);
    act(() => store.undo());
    expect([store.project().aspect, get(store.project(), "v").volume]).toEqual(["9:16", 0.5]);
    act(() => store.undo());
    expect(store.project().aspect).toBe("16:9");

    let finish!: () => void;
    undo.push(register_fix_run("warm-look", ({ project }) => new Promise((resolve) => (finish = () => resolve({ ...project, name: "warm" })))));
    const again = mount(project({ video: [media("v", 0, 10)] }, { aspect: "16:9" }));
    const all = run_all_fixes(again, [fix_by_id("warm-look")!, fix_by_id("fit-9-16")!]);
    await act(async () => {});
    act(() => one_tap_runner(again).cancel());
    finish();
    await act(() => all);
    expect(again.project().aspect).toBe("16:9");
    expect(again.project().name).not.toBe("warm");
  });
});

describe("Quick's Auto edit aside", () => {
  it("recommends the fixes for a talking-head video and runs one with a tap", async () => {
    update_settings({ mode: "quick" });
    const store = mount(project({ video: [media("v", 0, 30)] }, { aspect: "16:9" }), "aside");
    const aside = screen.getByRole("complementary", { name: "Auto edit" });
    const fixes = within(aside).getByRole("region", { name: "Recommended fixes" });
    expect(within(fixes).getByText("This looks like talking to camera. These fixes suit it:")).toBeTruthy();
    expect(within(fixes).getAllByRole("button").map((b) => b.textContent)).toEqual([
      "Auto captions",
      "Remove pauses",
      "Punch-ins",
      "Add hook title",
      "Loudness fix",
      "Fit to 9:16",
      "Do all 6",
    ]);
    // The rest of Quick's list, each with its reason when it can't run.
    const more = within(aside).getByRole("region", { name: "More fixes" });
    expect(within(more).getAllByRole("button").map((b) => [b.textContent, (b as HTMLButtonElement).disabled])).toEqual([
      ["Cut to beat", true],
      ["Add end card", false],
      ["Smooth transitions", true],
    ]);
    await act(async () => fireEvent.click(within(fixes).getByRole("button", { name: "Fit to 9:16" })));
    expect(store.project().aspect).toBe("9:16");
    expect(within(fixes).queryByRole("button", { name: "Fit to 9:16" })).toBeNull();
    // the podcast studio's auto edit sits below, unless the left panel shows it as its step
    expect(within(aside).getByText("Add your cameras first")).toBeTruthy();
    act(() => store.set_ui({ tab: "autoedit", stepsShown: false }));
    expect(within(aside).queryByText("Add your cameras first")).toBeNull();
  });

  it("asks for a video first on an empty timeline", () => {
    mount(project({}), "aside");
    expect(screen.getByText("Add a video and we'll suggest the fixes that suit it.")).toBeTruthy();
  });
});
