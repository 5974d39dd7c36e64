import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { update_settings } from "../../app/stores/settings";
import type { ToastMessage } from "../../app/kit/Toast";
import { clip, media, project, round } from "../../project/fixture";
import type { ProjectDocument } from "../../project/types";
import { EditorContext, EditorStore } from "../screen/store";
import { BoostPanel } from "./BoostPanel";
import { MagicPanel } from "./MagicPanel";
import { spoken } from "./test_words";

afterEach(cleanup);
beforeEach(() => {
  localStorage.clear();
  update_settings({ mode: "craft" });
});

function mount(doc: ProjectDocument, View: () => React.ReactNode, tab: string) {
  const toasts: ToastMessage[] = [];
  const store = new EditorStore(doc, { notify: (m) => toasts.push(m) }, tab);
  render(
    <EditorContext.Provider value={store}>
      <View />
    </EditorContext.Provider>,
  );
  return { store, toasts };
}

const card = (title: string) => screen.getByRole("heading", { name: title }).closest("section") as HTMLElement;

describe("Magic panel", () => {
  it("says what each card needs when the reel lacks it", () => {
    const { store } = mount(project({ video: [media("v", 0, 5, { source: { path: "/m/v.mp4", hasVideo: true, hasAudio: false } })] }), MagicPanel, "magic");
    expect(within(card("Remove pauses")).getByText("Add a video with sound to use this.")).toBeTruthy();
    expect(within(card("Cut to the beat")).getByText("Add music to your reel first.")).toBeTruthy();
    fireEvent.click(within(card("Remove filler words")).getByRole("button", { name: "Write captions first" }));
    expect(store.ui().tab).toBe("captions");
    cleanup();
    mount(project({ video: [media("v", 0, 5)], music: [media("m", 0, 5)] }), MagicPanel, "magic");
    expect(within(card("Cut to the beat")).getByText("Split your video into a few clips so there are cuts to move.")).toBeTruthy();
  });

  it("lists the filler kinds found, checked by default, and removes the checked ones as one step", () => {
    const words = spoken("so um we went, like, there and actually the the end", 0, 0.5, 0.3);
    const { store, toasts } = mount(project({ video: [media("v", 0, 8)], captions: [clip("c", 0, 8, { words })] }), MagicPanel, "magic");
    const fillers = card("Remove filler words");
    const rows = within(fillers).getAllByRole("checkbox").map((box) => [box.closest("label")!.textContent, (box as HTMLInputElement).checked]);
    expect(rows).toEqual([["Um / hmm1", true], ["Like1", true], ["Actually1", false], ["Repeated words1", true]]);
    within(fillers).getByRole("button", { name: "Remove 3 words" });
    act(() => fireEvent.click(within(fillers).getByRole("checkbox", { name: /Like/ })));
    act(() => fireEvent.click(within(fillers).getByRole("button", { name: "Remove 2 words" })));
    expect(toasts.at(-1)).toMatchObject({ tone: "success", text: "Removed 2 filler words.", action: { label: "Undo" } });
    const video = store.visible().tracks.find((t) => t.kind === "video")!.clips;
    expect(video.length).toBe(3);
    act(() => store.undo());
    expect(store.visible().tracks.find((t) => t.kind === "video")!.clips.length).toBe(1);
  });
});

describe("Boost panel", () => {
  it("scores the reel, fixes the shape, puts a hook idea on screen and opens the panel a fix needs", () => {
    const words = spoken("Why did 3 startups fail?", 2, 0.5, 0.4);
    const doc = project({ video: [media("v", 0, 20, { source: { path: "/m/v.mp4", hasVideo: true, hasAudio: false } })], captions: [clip("c", 2, 4.5, { words })] }, { aspect: "16:9" });
    const { store, toasts } = mount(doc, BoostPanel, "boost");
    // passes: a strong first line, length, no pauses, a closing question (56 of 100)
    expect(screen.getByText("Almost there")).toBeTruthy();
    act(() => fireEvent.click(screen.getByRole("button", { name: "Fix: Not vertical" })));
    expect(store.visible().aspect).toBe("9:16");
    expect(toasts.at(-1)!.text).toBe("Switched to full-screen vertical.");
    act(() => fireEvent.click(screen.getByRole("button", { name: "Fix: No captions" })));
    expect(store.ui().tab).toBe("captions");
    const idea = screen.getByText("Why did 3 startups fail?", { selector: "strong" }).closest("li") as HTMLElement;
    act(() => fireEvent.click(within(idea).getByRole("button", { name: "Open on this line" })));
    expect(toasts.at(-1)!.text).toBe("Your reel now opens on its strongest line.");
    expect(store.visible().tracks.find((t) => t.kind === "video")!.clips.map((c) => [round(c.start), c.inPoint])).toEqual([[0, 2], [2.4, 0]]);
    act(() => fireEvent.click(screen.getAllByRole("button", { name: "Use as title" })[0]));
    expect(toasts.at(-1)!.text).toBe("Title added to the first 3 seconds.");
    expect(store.visible().tracks.find((t) => t.kind === "text")!.clips[0]).toMatchObject({ text: "Why did 3 startups fail", start: 0 });
  });
});
