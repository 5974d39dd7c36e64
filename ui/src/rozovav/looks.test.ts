import { beforeEach, describe, expect, it } from "vitest";
import { CURVE_LOOKS } from "../colour/model";
import { EPISODE_LOOK_IDS } from "../templates/previews";
import { media, project } from "../project/fixture";
import type { ProjectDocument, TimelineClip } from "../project/types";
import { apply_episode_look, apply_look_to_episode, episode_look, EPISODE_LOOKS, LOOK_TEXT_ID, type KitTexts } from "./looks";
import { rozovav_multicam, rozovav_state, update_rozovav } from "./multicam";
import { kit_texts, save_show_kit, new_show_kit } from "./show_kits";
import { studio_episode } from "./test_episode";

const texts: KitTexts = { showName: "Chai Talk", episode: "Episode 9", outroLine: "See you next week" };
const people = [
  { id: "a", name: "Asha", role: "Host" },
  { id: "b", name: "Ravi", role: "Guest" },
];
const look = (id: string) => episode_look(id)!;
const text_clips = (doc: ProjectDocument) => doc.tracks.find((t) => t.kind === "text")!.clips;
const video_clips = (doc: ProjectDocument) => doc.tracks.filter((t) => t.kind === "video").flatMap((t) => t.clips);

/** A single-camera episode, 60 s, with a user's own title and two people. */
function plain_episode(): ProjectDocument {
  const own: TimelineClip = { id: "mine", label: "Mine", text: "Mine", start: 20, end: 22, style: { preset: "title" } };
  return update_rozovav(project({ text: [own], video: [media("v1", 0, 30), media("v2", 30, 60)] }), { people });
}

beforeEach(() => localStorage.clear());

describe("apply_episode_look", () => {
  it("has the twelve looks, each with the still and loop the preview build makes", () => {
    expect(EPISODE_LOOKS.map((l) => l.id)).toEqual([
      "two-person", "solo-host", "interview", "panel", "warm-lounge", "clean-corporate",
      "minimal", "bold-captions", "studio-dark", "news-desk", "cinematic", "late-night",
    ]);
    expect(EPISODE_LOOK_IDS).toEqual(EPISODE_LOOKS.map((l) => l.id));
  });

  it("sets the intro, name cards and outro, and leaves the cuts and the user's own texts alone", () => {
    const doc = plain_episode();
    const out = apply_episode_look(doc, look("news-desk"), texts);
    const added = text_clips(out).filter((c) => c.templateTextId === LOOK_TEXT_ID);
    expect(added.map((c) => [c.text, c.start, c.end])).toEqual([
      ["Chai Talk", 0, 4],
      ["Episode 9", 0.3, 4],
      ["Asha\nHost", 2, 7],
      ["Ravi\nGuest", 8, 13],
      ["See you next week", 55, 60],
      ["Chai Talk", 55.3, 60],
    ]);
    // The look's colour on the show name, the names and the outro line; names where the look puts them.
    expect(added.map((c) => c.style!.color)).toEqual(["#8DB4FF", "#B9B7BF", "#8DB4FF", "#8DB4FF", "#8DB4FF", "#B9B7BF"]);
    expect(added[2].style).toMatchObject({ align: "center", y: 0.62 });
    expect(text_clips(out).some((c) => c.id === "mine")).toBe(true);
    expect(video_clips(out).map((c) => [c.id, c.start, c.end])).toEqual([["v1", 0, 30], ["v2", 30, 60]]);
    expect(rozovav_state(out).lookId).toBe("news-desk");
  });

  it("leaves only the second look's texts after two looks in a row", () => {
    const once = apply_episode_look(plain_episode(), look("studio-dark"), texts);
    const twice = apply_episode_look(once, look("minimal"), { ...texts, showName: "Second" });
    const added = text_clips(twice).filter((c) => c.templateTextId === LOOK_TEXT_ID);
    expect(added).toHaveLength(6);
    expect(added.filter((c) => c.text === "Chai Talk")).toHaveLength(0);
    expect(added.every((c) => c.style!.color !== "#8DB4FF")).toBe(true);
  });

  it.each([
    ["studio-dark", "karaoke", { vignette: 0.35, letterbox: null }],
    ["cinematic", "clean", { letterbox: "2.39", vignette: 0.3, grain: 0.15 }],
    ["late-night", "bold-pop", { vignette: 0.25, grain: 0.1, letterbox: null }],
    ["solo-host", "boxed", { letterbox: null }],
  ])("%s gives caption style %s and its picture effects", (id, caption, picture) => {
    // A look before leaves nothing of its own; a light leak of the user's stays.
    const before = apply_episode_look({ ...plain_episode(), look: { leak: { style: "warm" } } }, look("cinematic"), texts);
    const out = apply_episode_look(before, look(id), texts);
    expect(out.captionStyle).toBe(caption);
    expect(out.look).toEqual({ leak: { style: "warm" }, ...picture });
  });

  it.each([
    ["warm-lounge", "look-warm", CURVE_LOOKS.warm],
    ["studio-dark", "look-night", CURVE_LOOKS.night],
    ["minimal", undefined, undefined],
  ])("%s grades every clip of a single-camera episode with %s", (id, preset, curve) => {
    const graded = apply_episode_look(plain_episode(), look("cinematic"), texts);
    for (const c of video_clips(apply_episode_look(graded, look(id), texts))) {
      expect((c.color as { preset?: string } | undefined)?.preset).toBe(preset);
      expect((c.color as { curve?: unknown } | undefined)?.curve).toEqual(curve);
    }
  });

  it("on a multicam episode keeps the clip colours and changes the group's shared colour", () => {
    const episode = update_rozovav(studio_episode([0, 1], 60), { people });
    const clip_colours = video_clips(episode).map((c) => c.color);
    const plain = apply_episode_look(episode, look("studio-dark"), texts);
    expect(video_clips(plain).map((c) => c.color)).toEqual(clip_colours);

    const dark = apply_look_to_episode(episode, look("studio-dark"), texts);
    expect(rozovav_multicam(dark)!.sharedColor).toMatchObject({ preset: "look-night", curve: CURVE_LOOKS.night });
    // The cameras are recoloured from the shared colour, as the Look tab does.
    expect(video_clips(dark).every((c) => (c.color as { preset?: string }).preset === "look-night")).toBe(true);
    const minimal = apply_look_to_episode(dark, look("minimal"), texts);
    expect(rozovav_multicam(minimal)!.sharedColor!.preset).toBeUndefined();
    expect(rozovav_multicam(minimal)!.sharedColor!.curve).toBeUndefined();
  });

  it("ends the outro at 5 s on an empty episode", () => {
    const out = apply_episode_look(project({}), look("minimal"), texts);
    expect(text_clips(out).filter((c) => c.text === "See you next week").map((c) => [c.start, c.end])).toEqual([[0, 5]]);
  });
});

describe("the Templates panel's kit texts", () => {
  const doc = update_rozovav(project({}, { name: "Ep 12: Monsoon" }), {});
  it.each([
    ["a saved kit of the episode", { showName: "Chai Talk", outroLine: "Bye for now" }, true, { showName: "Chai Talk", episode: "Ep 12: Monsoon", outroLine: "Bye for now" }],
    ["a saved kit without a show name", { showName: "", outroLine: "" }, true, { showName: "Ep 12: Monsoon", episode: "", outroLine: "Thanks for watching" }],
    ["a kit the episode doesn't use", { showName: "Other", outroLine: "x" }, false, { showName: "Ep 12: Monsoon", episode: "", outroLine: "Thanks for watching" }],
    ["no kit", null, false, { showName: "Ep 12: Monsoon", episode: "", outroLine: "Thanks for watching" }],
  ])("%s", (_, fields, used, want) => {
    let episode = doc;
    if (fields) {
      const kit = { ...new_show_kit(), ...fields };
      save_show_kit(kit);
      if (used) episode = update_rozovav(doc, { showKitId: kit.id });
    }
    expect(kit_texts(episode, JSON.parse(localStorage.getItem("kavra.rozovav.showKits") ?? "[]"))).toEqual(want);
  });
});
