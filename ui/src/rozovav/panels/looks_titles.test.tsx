import type { ComponentType } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { update_settings } from "../../app/stores/settings";
import type { ToastMessage } from "../../app/kit/Toast";
import { EditorContext, EditorStore } from "../../editor/screen/store";
import { project } from "../../project/fixture";
import type { ProjectDocument } from "../../project/types";
import { LOOK_TEXT_ID } from "../looks";
import { rozovav_state, update_rozovav } from "../multicam";
import { load_show_kits, SHOW_KITS_KEY } from "../show_kits";
import { studio_episode } from "../test_episode";
import { TemplatesPanel } from "./TemplatesPanel";
import { KIT_SAVED, TitlesPanel } from "./TitlesPanel";

afterEach(cleanup);
beforeEach(() => {
  localStorage.clear();
  update_settings({ mode: "craft" });
});

const people = [
  { id: "pp1", name: "Asha", role: "Host", angle: 0 },
  { id: "pp2", name: "Ravi", role: "Guest", angle: 1 },
];

function mount(doc: ProjectDocument, View: ComponentType) {
  const toasts: ToastMessage[] = [];
  const store = new EditorStore(doc, { notify: (m) => toasts.push(m) }, "templates");
  render(
    <EditorContext.Provider value={store}>
      <View />
    </EditorContext.Provider>,
  );
  return { store, toasts };
}

const card = (name: string) => screen.getByRole("button", { name: new RegExp(`^${name}`) });
const look_texts = (doc: ProjectDocument) => doc.tracks.flatMap((t) => t.clips).filter((c) => c.templateTextId === LOOK_TEXT_ID);

describe("the Templates panel", () => {
  it("previews a look while pointed at without touching the document or its history, and applies it in one step", () => {
    const episode = update_rozovav({ ...studio_episode([0, 1], 40, people), name: "Ep 1" }, {});
    const { store, toasts } = mount(episode, TemplatesPanel);
    const before = store.history.snapshot();
    act(() => fireEvent.pointerEnter(card("Studio dark")));
    const hover = store.ui().hover!;
    expect(hover.base).toBe(episode);
    expect(hover.edit(episode).captionStyle).toBe("karaoke");
    expect(store.history.snapshot()).toBe(before);
    act(() => fireEvent.pointerLeave(card("Studio dark")));
    expect(store.ui().hover).toBeNull();
    expect(store.project()).toBe(episode);

    act(() => fireEvent.click(card("Studio dark")));
    expect(toasts.at(-1)).toMatchObject({ tone: "success", text: "Studio dark template on your episode." });
    expect(store.history.snapshot().past).toHaveLength(1);
    expect(look_texts(store.project()).map((c) => c.text)).toEqual(["Ep 1", "Asha\nHost", "Ravi\nGuest", "Thanks for watching", "Ep 1"]);
    expect(card("Studio dark").getAttribute("aria-pressed")).toBe("true");
    expect(card("Minimal").getAttribute("aria-pressed")).toBe("false");
    act(() => store.undo());
    expect(store.project()).toBe(episode);
  });

  it("asks for cameras on an empty episode and keeps the looks off", () => {
    const { store } = mount(project({}), TemplatesPanel);
    expect(screen.getByText("Add your cameras first")).toBeTruthy();
    expect((card("Cinematic") as HTMLButtonElement).disabled).toBe(true);
    act(() => fireEvent.click(screen.getByRole("button", { name: "Add cameras and mics" })));
    expect(store.ui().tab).toBe("cameras");
  });

  it("shows a look's name card where its still is missing, and drops a loop that won't load", () => {
    mount(studio_episode([0, 1], 40, people), TemplatesPanel);
    const media = card("Cinematic").querySelector(".look-card__media")!;
    expect(media.querySelector("img")!.getAttribute("src")).toBe("template-previews/rozovav/cinematic.webp");
    expect(media.querySelector("video")!.getAttribute("preload")).toBe("none");
    act(() => fireEvent.error(media.querySelector("img")!));
    act(() => fireEvent.error(media.querySelector("video")!));
    expect(media.querySelector("img")).toBeNull();
    expect(media.querySelector("video")).toBeNull();
    expect(media.querySelector('[data-fallback="name-card"]')!.textContent).toBe("Cinematic");
  });
});

describe("the Titles panel", () => {
  it("adds name cards, an intro and an outro, each one undo step", () => {
    const { store, toasts } = mount({ ...studio_episode([0, 1], 40, people), name: "Ep 7" }, TitlesPanel);
    act(() => fireEvent.change(screen.getByRole("textbox", { name: "Show name" }), { target: { value: "Chai Talk" } }));
    act(() => fireEvent.click(screen.getByRole("button", { name: "Add name cards" })));
    expect(toasts.at(-1)!.text).toBe("Name cards added where each person first speaks.");
    act(() => fireEvent.click(screen.getByRole("button", { name: /^Intro/ })));
    expect(toasts.at(-1)!.text).toBe("Intro added.");
    act(() => fireEvent.click(screen.getByRole("button", { name: /^Outro/ })));
    expect(toasts.at(-1)!.text).toBe("Outro added.");
    const texts = store.project().tracks.find((t) => t.kind === "text")!.clips.map((c) => [c.text, c.start]);
    expect(texts).toEqual([["Chai Talk", 0], ["Ep 7", 0.3], ["Asha\nHost", 2], ["Ravi\nGuest", 8], ["Thanks for watching", 34], ["Chai Talk", 34.3]]);
    expect(store.history.snapshot().past).toHaveLength(3);
  });

  it("keeps name cards off without people", () => {
    mount(studio_episode([0, 1], 40), TitlesPanel);
    expect((screen.getByRole("button", { name: "Add name cards" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("saves the show kit with the episode's people and marks the episode as using it", () => {
    const { store, toasts } = mount(studio_episode([0, 1], 40, people), TitlesPanel);
    act(() => fireEvent.change(screen.getByRole("textbox", { name: "Show name" }), { target: { value: "Chai Talk" } }));
    act(() => fireEvent.click(screen.getByRole("button", { name: "More settings" })));
    act(() => fireEvent.change(screen.getByRole("textbox", { name: "Outro line" }), { target: { value: "Bye!" } }));
    act(() => fireEvent.click(screen.getByRole("button", { name: "Save show kit" })));
    expect(toasts.at(-1)!.text).toBe(KIT_SAVED);
    const [kit] = load_show_kits();
    expect(kit).toMatchObject({ showName: "Chai Talk", outroLine: "Bye!", people: [{ name: "Asha", role: "Host" }, { name: "Ravi", role: "Guest" }] });
    expect(rozovav_state(store.project()).showKitId).toBe(kit.id);
    expect(JSON.parse(localStorage.getItem(SHOW_KITS_KEY)!)).toHaveLength(1);
  });
});
