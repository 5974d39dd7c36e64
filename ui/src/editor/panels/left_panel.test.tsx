import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { update_settings } from "../../app/stores/settings";
import type { ToastMessage } from "../../app/kit/Toast";
import { project } from "../../project/fixture";
import { EditorContext, EditorStore } from "../screen/store";
import { mode_settings } from "../layout";
import { has_panel_view } from "../screen/panels";
import { LeftPanel, open_tab } from "./Workspace";

afterEach(cleanup);
beforeEach(() => localStorage.clear());

function mount(mode: "quick" | "craft" | "studio", tab = "media") {
  update_settings({ mode });
  const toasts: ToastMessage[] = [];
  const store = new EditorStore(project({}), { notify: (m) => toasts.push(m) }, tab);
  render(
    <EditorContext.Provider value={store}>
      <LeftPanel />
    </EditorContext.Provider>,
  );
  return { store, toasts };
}

describe("tabs", () => {
  it("every tab a mode lists has a view", () => {
    for (const mode of ["quick", "craft", "studio"] as const)
      for (const tab of mode_settings(mode).tabs) expect(has_panel_view(tab), `${mode}: ${tab}`).toBe(true);
  });

  it("on the rail Music and Text open their panels", () => {
    const { store } = mount("craft");
    const rail = screen.getByRole("navigation", { name: "Tools" });
    const music = [...rail.querySelectorAll("button")].find((b) => b.textContent === "Music")!;
    expect(music.getAttribute("aria-disabled")).not.toBe("true");
    act(() => fireEvent.click(music));
    expect(store.ui().tab).toBe("audio");
    act(() => fireEvent.click([...rail.querySelectorAll("button")].find((b) => b.textContent === "Text")!));
    expect(screen.getByRole("region", { name: "Text" })).toBeTruthy();
  });

  it("Quick's step cards open their panels, and a tab opened any other way opens too", () => {
    const { store, toasts } = mount("quick");
    const card = screen.getByRole("button", { name: /Pick a template/ }) as HTMLButtonElement;
    expect(card.disabled).toBe(false);
    expect((screen.getByRole("button", { name: /Auto edit/ }) as HTMLButtonElement).disabled).toBe(false);
    act(() => open_tab(store, "audio"));
    expect(store.ui().tab).toBe("audio");
    expect(toasts).toEqual([]);
  });
});
