import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import type { MediaInfo } from "../../app/media";
import { apply_setup_status, reset_setup_for_tests } from "../../app/setup_store";
import { set_keyed_value } from "../../app/stores/session";
import { reload_settings_for_tests, update_settings } from "../../app/stores/settings";
import { project } from "../../project/fixture";
import type { ProjectDocument } from "../../project/types";
import { LeftPanel } from "../panels/Workspace";
import { EditorContext, EditorStore, type EditorAppLinks } from "../screen/store";
import type { Moment } from "./moments";

const video: MediaInfo = {
  path: "/videos/talk.mp4",
  fileName: "talk.mp4",
  durationSec: 1200,
  hasVideo: true,
  hasAudio: true,
  width: 1920,
  height: 1080,
} as MediaInfo;

const moment = (id: string, start: number, title: string): Moment => ({ id, title, start, end: start + 30, hookScore: 40, reasons: [], sentences: [] });

function mount(opened: ProjectDocument[]) {
  const store = new EditorStore(project({}), { notify: () => {} }, "media");
  store.app = {
    media: [video],
    importing: false,
    onImport: async () => ({ items: [], errors: [] }),
    onAddMedia: () => {},
    onHome: () => {},
    onAbout: () => {},
    onOpenProject: (p) => opened.push(p),
  } as EditorAppLinks;
  render(
    <EditorContext.Provider value={store}>
      <LeftPanel />
    </EditorContext.Provider>,
  );
  return store;
}

beforeEach(() => {
  localStorage.clear();
  reload_settings_for_tests();
  update_settings({ mode: "quick" });
});
afterEach(() => {
  cleanup();
  reset_setup_for_tests();
  set_keyed_value(`autocut:${video.path}`, { kind: "idle" }, { kind: "idle" });
  set_keyed_value("autocut:view", "centre", "centre");
});

describe("Moments in Quick", () => {
  it("is a step card; its list makes a reel that carries the chosen speaker view", () => {
    const opened: ProjectDocument[] = [];
    mount(opened);
    act(() => fireEvent.click(screen.getByRole("button", { name: /Find moments in this video/ })));
    expect(screen.getByRole("button", { name: "Find my best moments" })).toBeTruthy();
    // Quick's form of a result: picture, title, length and "Make this reel", no scores.
    act(() => {
      set_keyed_value("autocut:view", "centre", "both");
      set_keyed_value(`autocut:${video.path}`, { kind: "idle" }, { kind: "done", moments: [moment("m1", 60, "The big idea"), moment("m2", 300, "Why it works")] });
    });
    const list = screen.getByRole("list", { name: "Moments" });
    expect(within(list).queryByText(/Hook score/)).toBeNull();
    const makes = within(list).getAllByRole("button", { name: "Make this reel" });
    expect(makes).toHaveLength(2);
    act(() => fireEvent.click(makes[1]));
    expect(opened).toHaveLength(1);
    expect(opened[0].pendingSpeakerView).toBe("both");
  });

  it("says the captions engine is still being set up while the setup fetches the speech model", () => {
    apply_setup_status({
      items: [{ key: "captions", state: "active", doneBytes: 1, totalBytes: 10 }],
      doneBytes: 1,
      totalBytes: 10,
      speedBps: 0,
      etaSec: null,
      phase: "downloading",
      retryIn: null,
      note: null,
    });
    mount([]);
    act(() => fireEvent.click(screen.getByRole("button", { name: /Find moments in this video/ })));
    expect(screen.getByText("The on-device captions engine is still being set up.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Find my best moments" })).toBeNull();
    act(() =>
      apply_setup_status({
        items: [{ key: "captions", state: "done", doneBytes: 10, totalBytes: 10 }],
        doneBytes: 10,
        totalBytes: 10,
        speedBps: 0,
        etaSec: null,
        phase: "done",
        retryIn: null,
        note: null,
      }),
    );
    expect(screen.getByRole("button", { name: "Find my best moments" })).toBeTruthy();
  });
});
