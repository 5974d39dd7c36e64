import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { update_settings } from "../../app/stores/settings";
import type { ToastMessage } from "../../app/kit/Toast";
import { media, project } from "../../project/fixture";
import type { ProjectDocument } from "../../project/types";
import { EditorContext, EditorStore } from "../screen/store";
import { GraphicsPanel } from "./GraphicsPanel";

afterEach(cleanup);
beforeEach(() => {
  localStorage.clear();
  update_settings({ mode: "craft" });
});

function mount(doc: ProjectDocument) {
  const toasts: ToastMessage[] = [];
  const store = new EditorStore(doc, { notify: (m) => toasts.push(m) }, "graphics");
  render(
    <EditorContext.Provider value={store}>
      <GraphicsPanel />
    </EditorContext.Provider>,
  );
  return { store, toasts };
}

const two_clips = () => project({ video: [media("a", 0, 3), media("b", 3, 6)] });
const card = (id: string) => document.querySelector(`[data-card-id="${id}"]`) as HTMLElement;

describe("GraphicsPanel", () => {
  it("tapping a transition card makes it the default and puts it on the cut", () => {
    const { store, toasts } = mount(two_clips());
    act(() => fireEvent.click(card("dip-black")));
    const b = store.visible().tracks.find((t) => t.kind === "video")!.clips[1];
    expect(b.transitionIn).toEqual({ kind: "dip-black", duration: 0.6, ease: "inOut" });
    expect(toasts.at(-1)!.text).toBe("Dip to black added at the cut.");
    expect(JSON.parse(localStorage.getItem("kavra.graphics.transition.v1")!)).toEqual({ kind: "dip-black", duration: 0.6, ease: "inOut" });
    expect(card("dip-black").getAttribute("aria-pressed")).toBe("true");
  });

  it("without a cut the tap only sets the default; apply to all is disabled with its reason", () => {
    const { toasts } = mount(project({ video: [media("a", 0, 3)] }));
    act(() => fireEvent.click(card("flash")));
    expect(toasts.at(-1)!.text).toBe("Flash is your default transition. Add two clips side by side to use it.");
    const apply = screen.getByRole("button", { name: "Apply to all cuts" }) as HTMLButtonElement;
    expect(apply.disabled).toBe(true);
    expect(apply.parentElement!.getAttribute("data-tip")).toBe("Add clips side by side first");
  });

  it("a graphic card adds its clip at the playhead; search hides the tabs and says when nothing matches", () => {
    const { store, toasts } = mount(two_clips());
    act(() => store.seek(2));
    act(() => fireEvent.click(screen.getByRole("button", { name: "Lower thirds" })));
    act(() => fireEvent.click(card("lt-news")));
    expect(toasts.at(-1)!.text).toBe("News added at the playhead. Edit its words in the inspector.");
    const added = store.visible().tracks.find((t) => t.kind === "text")!.clips[0];
    expect([added.start, added.end, added.label]).toEqual([2, 6, "News: Live"]);
    fireEvent.change(screen.getByRole("searchbox", { name: "Search graphics" }), { target: { value: "zzz" } });
    expect(screen.getByText("Nothing matches \u201Czzz\u201D. Try another word.")).toBeTruthy();
    expect(screen.queryByRole("navigation", { name: "Graphics sections" })).toBeNull();
  });

  it("Quick shows the one-tap cards first and the rest after See all graphics", () => {
    update_settings({ mode: "quick" });
    mount(two_clips());
    expect(screen.queryByRole("navigation", { name: "Graphics sections" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "See all graphics" }));
    expect(screen.getByRole("navigation", { name: "Graphics sections" })).toBeTruthy();
  });

  it("Quick's one-tap cards run their edits, each one undo step; a blocked card says why", async () => {
    update_settings({ mode: "quick" });
    const { store, toasts } = mount(two_clips());
    const smooth = screen.getByRole("button", { name: "Smooth transitions" }) as HTMLButtonElement;
    expect([smooth.disabled, smooth.getAttribute("data-tip")]).toEqual([false, "A soft dissolve on every cut."]);
    await act(async () => fireEvent.click(smooth));
    const b = store.visible().tracks.find((t) => t.kind === "video")!.clips[1];
    expect(b.transitionIn).toEqual({ kind: "cross-dissolve", duration: 0.4, ease: "inOut" });
    expect(toasts.at(-1)!.text).toBe("Every cut dissolves smoothly.");
    const graphics = () => store.visible().tracks.find((t) => t.kind === "text")?.clips.map((c) => [(c.graphic as { id: string }).id, c.start]) ?? [];
    for (const [name, message] of [
      ["Add intro", "Intro added at the start."],
      ["Add end card", "End card added after the last clip."],
      ["Add lower third", "Lower third added. Type your name in the inspector."],
    ]) {
      const button = screen.getByRole("button", { name }) as HTMLButtonElement;
      expect(button.disabled).toBe(false);
      await act(async () => fireEvent.click(button));
      expect(toasts.at(-1)!.text).toBe(message);
    }
    const intro = graphics().find(([id]) => id === "intro-ember")!;
    expect(intro[1]).toBe(0);
    expect(graphics().map(([id]) => id).sort()).toEqual(["intro-ember", "lt-name-role", "outro-follow"]);
    // each is its own step
    act(() => store.undo());
    expect(graphics().map(([id]) => id).sort()).toEqual(["intro-ember", "outro-follow"]);
    cleanup();

    mount(project({ video: [media("a", 0, 3)] }));
    const alone = screen.getByRole("button", { name: "Smooth transitions" }) as HTMLButtonElement;
    expect([alone.disabled, alone.getAttribute("data-tip")]).toEqual([true, "Add two clips side by side first."]);
  });
});
