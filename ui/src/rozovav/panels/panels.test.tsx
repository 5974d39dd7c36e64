import type { ComponentType } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { update_settings } from "../../app/stores/settings";
import type { ToastMessage } from "../../app/kit/Toast";
import { project } from "../../project/fixture";
import type { ProjectDocument } from "../../project/types";
import { EditorContext, EditorStore } from "../../editor/screen/store";
import { add_mic_tracks, left_out_mics_text } from "../mics";
import { rows_are_people } from "../switching";
import { rozovav_state, update_rozovav } from "../multicam";
import { studio_episode } from "../test_episode";
import { do_it_all } from "./AutoEditPanel";
import { CamerasPanel, set_camera_person } from "./CamerasPanel";
import { LineUpPanel } from "./LineUpPanel";
import { TranscriptPanel } from "./TranscriptPanel";
import { episode_caption_lines } from "../../captions/CaptionsTab";
import { captions_to_track } from "../../captions/track";
import { duration } from "../../project/document";

afterEach(cleanup);
beforeEach(() => {
  localStorage.clear();
  update_settings({ mode: "craft" });
});

function mount(doc: ProjectDocument, View: ComponentType) {
  const toasts: ToastMessage[] = [];
  const store = new EditorStore(doc, { notify: (m) => toasts.push(m) }, "cameras");
  render(
    <EditorContext.Provider value={store}>
      <View />
    </EditorContext.Provider>,
  );
  return { store, toasts };
}

const people = [
  { id: "pp1", name: "Host", role: "Host", angle: 0 },
  { id: "pp2", name: "Guest", role: "Guest", angle: 1 },
];

describe("the studio panels", () => {
  it("ask for cameras first", () => {
    mount(project({}), LineUpPanel);
    expect(screen.getByText("Add your cameras first")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Add cameras and mics" })).toBeTruthy();
  });

  it("offer the wide shot of everyone only once a camera is marked Wide", () => {
    const doc = update_rozovav(studio_episode([0, 1, 2]), { people });
    const { store, toasts } = mount(doc, CamerasPanel);
    const both = () => screen.getByRole("radio", { name: /Both speakers/ }) as HTMLButtonElement;
    expect(both().disabled).toBe(true);
    expect(both().getAttribute("data-tip")).toBe("Mark a camera as Wide below first");
    act(() => store.apply_project((p) => set_camera_person(p, 2, "everyone")));
    expect(both().disabled).toBe(false);
    act(() => fireEvent.click(both()));
    expect(toasts.at(-1)!.text).toBe("Showing the wide shot of everyone.");
    const [clip] = store.project().tracks.find((t) => t.kind === "video")!.clips;
    expect((clip.multi as { angle: number }).angle).toBe(2);
  });

  it("flag a mic that didn't clearly match by sound", () => {
    const mic = (id: string, confidence: number, personId: string) => ({ id, source: { path: `/m/${id}.wav`, durationSec: 100, hasAudio: true }, offset: 0, confidence, personId });
    const doc = add_mic_tracks(update_rozovav(studio_episode([0, 1]), { people }), [mic("m1", 1.29, "pp1"), mic("m2", 1.3, "pp2")]);
    mount(doc, LineUpPanel);
    const row = (name: string) => screen.getByRole("group", { name });
    expect(row("Mic · Host").textContent).toContain("Didn't clearly match. Check it by ear.");
    expect(row("Mic · Guest").textContent).toContain("Lined up by sound");
    expect(screen.queryByRole("button", { name: "Camera 1: +1 frame" })).toBeNull();
  });

  it("leave a flagged mic out of auto edit until it is checked or moved, and say so", async () => {
    const mic = (id: string, confidence: number, personId: string) => ({ id, source: { path: `/m/${id}.wav`, durationSec: 100, hasAudio: true }, offset: 0, confidence, personId });
    const doc = add_mic_tracks(update_rozovav(studio_episode([0, 1]), { people }), [mic("m1", 4, "pp1"), mic("m2", 0.4, "pp2")]);
    expect(rows_are_people(doc)).toBe(false);
    const sentence = "Mic · Guest didn't clearly match by sound, so auto edit goes by the cameras' sound instead until you check it in Line up.";
    const none = { follow: false, ums: false, pauses: false, minHold: 1.5, wideShots: false };
    expect((await do_it_all(doc, none, () => {})).message).toBe(`Nothing to change. ${sentence}`);

    const { store, toasts } = mount(doc, LineUpPanel);
    const offset = () => rozovav_state(store.project()).mics.find((m) => m.id === "m2")!.offset;
    const typed = screen.getByRole("spinbutton", { name: "Mic · Guest: move by milliseconds" });
    act(() => fireEvent.change(typed, { target: { value: "-250" } }));
    act(() => fireEvent.keyDown(typed, { key: "Enter" }));
    expect(offset()).toBeCloseTo(-0.25, 6);
    expect(toasts.at(-1)!.text).toBe("Moved 250 ms earlier.");
    expect(store.project().tracks.find((t) => t.micId === "m2")!.clips[0].inPoint).toBe(0);
    // a move by hand is the user's own line-up: the mic decides who talks again
    expect(rows_are_people(store.project())).toBe(true);
    expect(left_out_mics_text(store.project())).toBeNull();

    act(() => store.undo());
    expect(rows_are_people(store.project())).toBe(false);
    act(() => fireEvent.click(screen.getByRole("button", { name: "It lines up" })));
    expect(offset()).toBe(0);
    expect(rows_are_people(store.project())).toBe(true);
    expect(screen.getByRole("group", { name: "Mic · Guest" }).textContent).toContain("Checked by you");
  });
});

describe("the transcript", () => {
  const said = (text: string, start: number, speaker: string) => text.split(" ").map((t, k) => ({ text: t, start: start + k * 0.4, end: start + k * 0.4 + 0.3, speaker }));
  const episode = () =>
    update_rozovav(studio_episode([0, 1], 100, people), { transcript: [...said("Welcome to the show.", 1, "pp1"), ...said("Thanks for having me", 4, "pp2")] });

  it("asks to write it, then shows who said what; a time moves the playhead there", () => {
    mount(studio_episode([0, 1], 100, people), TranscriptPanel);
    expect(screen.getByRole("button", { name: "Write the transcript" })).toBeTruthy();
    cleanup();
    const { store } = mount(episode(), TranscriptPanel);
    expect(screen.getByRole("button", { name: "Write it again" })).toBeTruthy();
    const turns = screen.getAllByRole("listitem").map((li) => li.textContent);
    expect(turns).toEqual(["0:01HostWelcome to the show.", "0:04GuestThanks for having me"]);
    act(() => fireEvent.click(screen.getByRole("button", { name: "Go to 0:04" })));
    expect(store.playhead.get()).toBeCloseTo(4, 1);
  });

  it("gives the Captions tab lines named by speaker, and adding them leaves the timeline as long as it was", () => {
    const doc = episode();
    expect(episode_caption_lines(studio_episode([0, 1], 100, people))).toBeNull();
    const lines = episode_caption_lines(doc)!;
    expect(lines.map((l) => l.label)).toEqual(["Host: Welcome to the show.", "Guest: Thanks for having me"]);
    const next = captions_to_track(doc, lines);
    expect(next.tracks.find((t) => t.kind === "captions")!.clips.map((c) => [c.label, c.text])).toEqual([
      ["Host: Welcome to the show.", "Welcome to the show."],
      ["Guest: Thanks for having me", "Thanks for having me"],
    ]);
    expect(duration(next)).toBe(duration(doc));
  });
});

describe("who is on each camera", () => {
  it("moves a person to a camera, and takes the wide role from a camera given to someone", () => {
    let doc = update_rozovav(studio_episode([0, 1, 2]), { people, wideAngle: 2 });
    doc = set_camera_person(doc, 2, "pp1");
    expect(rozovav_state(doc).people.map((p) => p.angle)).toEqual([2, 1]);
    expect(rozovav_state(doc).wideAngle).toBeUndefined();
    doc = set_camera_person(doc, 1, "nobody");
    expect(rozovav_state(doc).people.map((p) => p.angle)).toEqual([2, undefined]);
  });
});

it("auto edit with nothing chosen changes nothing and says so", async () => {
  const doc = studio_episode([0, 1]);
  const out = await do_it_all(doc, { follow: false, ums: false, pauses: false, minHold: 1.5, wideShots: false }, () => {});
  expect(out.project).toBe(doc);
  expect(out.message).toBe("Nothing to change.");
});
