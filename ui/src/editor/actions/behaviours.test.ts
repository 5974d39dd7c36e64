import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { reload_settings_for_tests, update_settings } from "../../app/stores/settings";
import type { ToastMessage } from "../../app/kit/Toast";
import { clip, get, media, project, spans } from "../../project/fixture";
import type { ProjectDocument } from "../../project/types";
import { EditorStore } from "../screen/store";
import { leave_nest, open_nest } from "./behaviours";
import { run_action } from "./table";
import { handle_key } from "./dispatch";
import { studio_episode } from "../../rozovav/test_episode";

let toasts: ToastMessage[];

function editor(doc: ProjectDocument): EditorStore {
  toasts = [];
  return new EditorStore(doc, { notify: (m) => toasts.push(m) });
}

const last_text = () => toasts[toasts.length - 1]?.text;

beforeEach(() => {
  localStorage.clear();
  reload_settings_for_tests();
  update_settings({ mode: "craft", keys: { preset: "premiere", custom: {} } });
});

afterEach(() => {
  localStorage.clear();
  reload_settings_for_tests();
  document.body.innerHTML = "";
});

describe("splitting and deleting", () => {
  it("a playhead exactly on a cut splits nothing and says so", () => {
    const store = editor(project({ video: [media("a", 0, 5), media("b", 5, 10)] }));
    store.select(null);
    store.seek(5);
    run_action(store, "edit.split");
    expect(store.history.canUndo).toBe(false);
    expect(last_text()).toBe("Move the playhead over a clip to split it.");
  });

  it("splits the selected clip and selects its right piece as one undo step", () => {
    const store = editor(project({ video: [media("a", 0, 10)] }));
    store.select("a");
    store.seek(4);
    run_action(store, "edit.split");
    expect(spans(store.visible(), "video")).toEqual([
      [0, 4],
      [4, 10],
    ]);
    expect(store.ui().selectedId).not.toBe("a");
    run_action(store, "edit.undo");
    expect(spans(store.visible(), "video")).toEqual([[0, 10]]);
  });

  it.each([
    [false, "Clip deleted.", [[5, 10]]],
    [true, "Clip deleted and the gap closed.", [[0, 5]]],
  ])("deleting with ripple %s: %s", (ripple, text, left) => {
    const store = editor(project({ video: [media("a", 0, 5), media("b", 5, 10)] }));
    store.select("a");
    run_action(store, ripple ? "edit.rippleDelete" : "edit.delete");
    expect(spans(store.visible(), "video")).toEqual(left);
    expect(last_text()).toBe(text);
    expect(toasts[toasts.length - 1].action?.label).toBe("Undo");
    expect(store.selection()).toEqual([]);
  });

  it("a ripple that can't close the whole gap says so, from the menu and from a ripple drag", () => {
    // The music bed crosses the deleted clip's end and stays, so the music after it can't close up.
    const doc = project({ video: [media("v", 0, 5), media("x", 5, 10), media("w", 10, 15)], music: [media("bed", 0, 12), media("m", 12, 20)] });
    const store = editor(doc);
    store.select("x");
    run_action(store, "edit.rippleDelete");
    expect(spans(store.visible(), "video")).toEqual([[0, 5], [5, 10]]);
    expect(last_text()).toBe("Clip deleted. Part of the gap stays open: closing it all would run clips into others.");

    const dragged = editor(doc);
    dragged.live({ type: "ripple", id: "v", edge: "end", time: 3 });
    dragged.live({ type: "ripple", id: "v", edge: "end", time: 2 });
    expect(toasts).toEqual([]);
    dragged.live({ type: "end" });
    expect(spans(dragged.visible(), "video")).toEqual([[0, 2], [2, 7], [7, 12]]);
    expect(last_text()).toBe("Part of the gap stays open: closing it all would run clips into others.");
    // A ripple drag that closes everything says nothing.
    const clean = editor(project({ video: [media("v", 0, 5), media("w", 5, 8)] }));
    clean.live({ type: "ripple", id: "v", edge: "end", time: 3 });
    clean.live({ type: "end" });
    expect(toasts).toEqual([]);
  });

  it("nudging a selection on a locked track changes nothing and says why", () => {
    const doc = project({ video: [media("a", 1, 5)] });
    const locked = { ...doc, tracks: doc.tracks.map((t) => (t.kind === "video" ? { ...t, locked: true } : t)) };
    const store = editor(locked);
    store.select("a");
    run_action(store, "edit.nudgeRight");
    expect(store.project()).toBe(locked);
    expect(last_text()).toBe("That track is locked. Unlock it in the track header to change it.");
  });
});

describe("marks and markers", () => {
  it("I, O and ' take the marked span out and leave the playhead at In", () => {
    const store = editor(project({ video: [media("a", 0, 10)] }));
    const key = (code: string) => handle_key(store, new KeyboardEvent("keydown", { code, cancelable: true }));
    store.seek(2);
    key("KeyI");
    store.seek(5);
    key("KeyO");
    key("Quote");
    expect(spans(store.visible(), "video")).toEqual([
      [0, 2],
      [2, 7],
    ]);
    expect(store.playhead.get()).toBe(2);
    expect(last_text()).toBe("In to Out taken out and the gap closed.");
  });

  it("lift without both marks names the keys", () => {
    const store = editor(project({ video: [media("a", 0, 10)] }));
    run_action(store, "edit.lift");
    expect(last_text()).toBe("Mark In (I) and Out (O) first.");
  });

  it("adding a marker where one sits removes it", () => {
    const store = editor(project({ video: [media("a", 0, 10)] }));
    store.seek(3);
    run_action(store, "marker.add");
    expect(store.project().markers).toEqual([3]);
    store.set_time(3 + 1 / 90);
    run_action(store, "marker.add");
    expect(store.project().markers).toEqual([]);
  });
});

describe("nests", () => {
  it("opening a nest converts the playhead inward and leaving brings it back", () => {
    const inner = [clip("t", 0, 8, { text: "hi" })];
    const doc = project({ video: [clip("n", 4, 10, { inPoint: 1, nest: { tracks: [{ kind: "text", label: "Text", clips: inner }] } })] });
    const store = editor(doc);
    store.set_time(10);
    open_nest(store, "n");
    expect(store.ui().nestPath).toEqual(["n"]);
    expect(store.playhead.get()).toBeCloseTo(7, 9);
    expect(store.visible().tracks.find((t) => t.kind === "text")?.clips[0].id).toBe("t");
    leave_nest(store, 1);
    expect(store.ui().nestPath).toEqual([]);
    expect(store.playhead.get()).toBeCloseTo(10, 9);
  });

  it("an edit inside a nest is written back into the project as one step", () => {
    const doc = project({ video: [clip("n", 0, 10, { nest: { tracks: [{ kind: "video", label: "Video", clips: [media("v", 0, 10)] }] } })] });
    const store = editor(doc);
    open_nest(store, "n");
    store.select("v");
    store.seek(4);
    run_action(store, "edit.split");
    const nest = get(store.project(), "n").nest!;
    expect(nest.tracks.find((t) => t.kind === "video")!.clips).toHaveLength(2);
    run_action(store, "edit.undo");
    expect(store.project()).toBe(doc);
  });

  it("nesting the selection makes one clip and selects it", () => {
    const store = editor(project({ text: [clip("t", 5, 7, { text: "Title" })], music: [media("m", 6, 9)] }));
    store.select_ids(["t", "m"], "t");
    run_action(store, "edit.nest");
    const id = store.ui().selectedId!;
    expect(get(store.project(), id)).toMatchObject({ label: "Nested sequence", start: 5, end: 9 });
  });
});

describe("attributes", () => {
  it("pastes the text style only onto text clips", () => {
    const style = { preset: "title", color: "#FF0000" };
    const store = editor(
      project({ text: [clip("t1", 0, 2, { text: "a", style, opacity: 0.5 }), clip("t2", 3, 5, { text: "b" })], video: [media("v", 0, 5)] }),
    );
    store.select("t1");
    run_action(store, "edit.copy");
    store.select_ids(["t2", "v"], "t2");
    run_action(store, "edit.pasteAttributes");
    expect(get(store.project(), "t2")).toMatchObject({ style, opacity: 0.5 });
    expect(get(store.project(), "v").style).toBeUndefined();
    expect(get(store.project(), "v").opacity).toBe(0.5);
    expect(last_text()).toBe("Pasted onto 2 clips.");
  });
});

describe("keys and playback", () => {
  it("typing in a text field runs no action except saving", () => {
    const store = editor(project({ video: [media("a", 0, 10)] }));
    const field = document.createElement("input");
    document.body.append(field);
    field.focus();
    const split = new KeyboardEvent("keydown", { code: "KeyK", ctrlKey: true, cancelable: true });
    handle_key(store, split);
    expect(split.defaultPrevented).toBe(false);
    const save = new KeyboardEvent("keydown", { code: "KeyS", ctrlKey: true, cancelable: true });
    handle_key(store, save);
    expect(save.defaultPrevented).toBe(true);
  });

  it("a key does nothing while a modal dialog is open", () => {
    const store = editor(project({ video: [media("a", 0, 10)] }));
    document.body.innerHTML = '<div role="dialog" aria-modal="true"></div>';
    handle_key(store, new KeyboardEvent("keydown", { code: "KeyT", cancelable: true }));
    expect(store.history.canUndo).toBe(false);
  });

  it("starting playback at the very end restarts from 0", () => {
    vi.stubGlobal("requestAnimationFrame", () => 1);
    vi.stubGlobal("cancelAnimationFrame", () => {});
    try {
      const store = editor(project({ video: [media("a", 0, 10)] }));
      store.seek(10);
      run_action(store, "play.toggle");
      expect(store.ui().playing).toBe(true);
      expect(store.playhead.get()).toBe(0);
      store.stop();
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe("playback's clock", () => {
  // Frames run by hand: each step is one animation frame at the time given (ms since play).
  function playing_with(host: { clock?: (ms: number) => number | undefined; starting?: (ms: number) => boolean }) {
    let frame: FrameRequestCallback | null = null;
    let now = 0;
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => ((frame = f), 1));
    vi.stubGlobal("cancelAnimationFrame", () => (frame = null));
    vi.spyOn(performance, "now").mockImplementation(() => now);
    const store = editor(project({ video: [media("a", 0, 10)] }));
    store.host.mediaClock = host.clock && (() => host.clock!(now));
    store.host.mediaStarting = host.starting && (() => host.starting!(now));
    store.seek(0);
    store.play();
    return (at: number) => {
      now = at;
      frame?.(at);
      return store.playhead.get();
    };
  }

  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it("waits for the sound to start and then follows it, never stepping back", () => {
    // The sound starts 120 ms after play, from the start of the file.
    const step = playing_with({ clock: (ms) => (ms < 120 ? undefined : (ms - 120) / 1000), starting: (ms) => ms < 120 });
    const seen = [17, 33, 50, 67, 83, 100, 117, 133, 150, 167].map(step);
    expect(seen.slice(0, 7)).toEqual([0, 0, 0, 0, 0, 0, 0]);
    expect(seen[9]).toBeCloseTo(0.047);
    for (let i = 1; i < seen.length; i++) expect(seen[i]).toBeGreaterThanOrEqual(seen[i - 1]);
  });

  it.each([
    ["nothing to wait for (a project of titles)", {}, 0.1, 0.49, 0.6],
    ["media that never starts, after half a second", { starting: () => true }, 0, 0, 0.11],
  ])("goes by the wall clock with %s", (_, host, at_100, at_490, at_600) => {
    const step = playing_with(host);
    expect(step(100)).toBeCloseTo(at_100);
    expect(step(490)).toBeCloseTo(at_490);
    expect(step(600)).toBeCloseTo(at_600);
  });
});

describe("camera keys", () => {
  it("a number key cuts to that camera like the Cameras card: new label, no crop or processed copy of the old camera, sound kept", () => {
    const episode = studio_episode([0, 2]);
    const video = episode.tracks.find((t) => t.kind === "video")!.clips[0];
    const framed = {
      ...episode,
      tracks: episode.tracks.map((t) =>
        t.kind === "video"
          ? { ...t, clips: [{ ...video, cropPath: { aspect: "9:16", keys: [] }, videoOverride: { path: "/media/cam1-cut.mp4", start: 0, end: 98 } }] }
          : t,
      ),
    };
    const store = editor(framed);
    store.seek(10);
    handle_key(store, new KeyboardEvent("keydown", { code: "Digit2", cancelable: true }));
    const [left, right] = store.project().tracks.find((t) => t.kind === "video")!.clips;
    expect([left.end, left.label, left.source!.path, left.cropPath !== undefined]).toEqual([10, "Camera 1 \u00b7 cam1", "/media/cam1.mp4", true]);
    expect([right.start, right.label, right.source!.path, right.inPoint, right.multi]).toEqual([10, "Camera 2 \u00b7 cam2", "/media/cam2.mp4", 12, { id: (video.multi as { id: string }).id, angle: 1 }]);
    expect(right.cropPath).toBeUndefined();
    expect(right.videoOverride).toBeUndefined();
    const sound = store.project().tracks.find((t) => t.kind === "audio")!.clips;
    expect(sound.every((c) => c.source!.path === "/media/cam1.mp4")).toBe(true);

    handle_key(store, new KeyboardEvent("keydown", { code: "Digit2", cancelable: true }));
    expect(store.project().tracks.find((t) => t.kind === "video")!.clips).toHaveLength(2);
  });
});
