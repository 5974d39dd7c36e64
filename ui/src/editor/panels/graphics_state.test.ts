import { afterEach, describe, expect, it } from "vitest";
import { media, project } from "../../project/fixture";
import {
  DEFAULT_TRANSITION_KEY,
  TAB_KEY,
  apply_all,
  graphic_card_sub,
  graphic_drop,
  graphic_time,
  graphics_of_tab,
  read_default_transition,
  read_tab,
  search_cards,
  tapped_default,
} from "./graphics_state";
import { graphic_def } from "../../graphics/catalogue";
import { transition_def } from "../../graphics/transitions";
import { default_transition } from "../screen/cuts";

afterEach(() => localStorage.clear());

describe("the stored default transition", () => {
  it.each([
    ["a duration of 7 loads as 3", { kind: "flash", duration: 7, ease: "in" }, { kind: "flash", duration: 3, ease: "in" }],
    ["a kind that no longer exists loads the catalogue default", { kind: "gone", duration: 1 }, { kind: "cross-dissolve", duration: 1, ease: "inOut" }],
    ["a missing duration takes the kind's own", { kind: "film-burn" }, { kind: "film-burn", duration: 0.9, ease: "inOut" }],
    ["unreadable JSON gives the default", "{oops", { kind: "cross-dissolve", duration: 0.5, ease: "inOut" }],
  ])("%s", (_name, stored, expected) => {
    localStorage.setItem(DEFAULT_TRANSITION_KEY, typeof stored === "string" ? stored : JSON.stringify(stored));
    expect(read_default_transition()).toEqual(expected);
    expect(default_transition()).toEqual({ ...expected, name: transition_def(expected.kind).name });
  });

  it("tapping keeps the duration for the same kind and takes the card's own otherwise", () => {
    const current = { kind: "flash", duration: 1.2, ease: "linear" };
    expect(tapped_default(current, transition_def("flash"))).toEqual({ kind: "flash", duration: 1.2, ease: "out" });
    expect(tapped_default(current, transition_def("spin"))).toEqual({ kind: "spin", duration: 0.5, ease: "inOut" });
  });

  it("remembers the tab and falls back to transitions", () => {
    expect(read_tab()).toBe("transitions");
    localStorage.setItem(TAB_KEY, "element");
    expect(read_tab()).toBe("element");
    localStorage.setItem(TAB_KEY, "nope");
    expect(read_tab()).toBe("transitions");
  });
});

describe("cards", () => {
  it("searches transitions and graphics but never fx", () => {
    const found = search_cards("glitch");
    expect(found.transitions.map((d) => d.id)).toEqual(["glitch"]);
    expect(found.graphics.map((d) => d.id)).toEqual(["title-glitch", "intro-glitch"]);
    expect(search_cards("WIPE").transitions.length).toBe(7);
    expect(search_cards("zzz")).toEqual({ transitions: [], graphics: [] });
    expect(graphics_of_tab("intros")).toHaveLength(20);
    expect(graphic_card_sub(graphic_def("outro-next")!)).toBe("End card \u00B7 4 s");
    expect(graphic_card_sub(graphic_def("intro-countdown")!)).toBe("Intro \u00B7 3 s");
    expect(graphic_time(9.9, 10)).toBe(9.5);
  });

  const doc = () => project({ video: [media("a", 0, 3), media("b", 3, 6), media("c", 6, 9)] });

  it("apply to all cuts says how many", () => {
    expect(apply_all(doc(), { kind: "flash", duration: 0.3, ease: "out" }).text).toBe("Flash on 2 cuts.");
    const one = project({ video: [media("a", 0, 3), media("b", 3, 6)] });
    expect(apply_all(one, { kind: "flash", duration: 0.3, ease: "out" }).text).toBe("Flash on 1 cut.");
  });

  it("a dropped transition goes on the cut of the clip under the pointer, else the nearest", () => {
    const card = { kind: "transition" as const, id: "spin", name: "Spin" };
    const under = graphic_drop(doc(), { card, x: 0, y: 0, clipId: "a" }, 0.5);
    expect(under.kind).toBe("transition");
    const video = (r: typeof under) => (r.kind === "none" ? [] : r.document.tracks.find((t) => t.kind === "video")!.clips);
    expect(video(under).find((c) => c.id === "b")!.transitionIn).toEqual({ kind: "spin", duration: 0.5, ease: "inOut" });
    const nearest = graphic_drop(doc(), { card, x: 0, y: 0, clipId: null }, 5.8);
    expect(video(nearest).find((c) => c.id === "c")!.transitionIn).toMatchObject({ kind: "spin" });
    const alone = graphic_drop(project({ video: [media("a", 0, 3)] }), { card, x: 0, y: 0, clipId: null }, 1);
    expect(alone).toEqual({ kind: "none", text: "Drop a transition between two clips." });
  });

  it("a dropped graphic is added at the drop time", () => {
    const result = graphic_drop(doc(), { card: { kind: "graphic", id: "lt-news", name: "News" }, x: 0, y: 0, clipId: null }, 2.5);
    expect(result.kind).toBe("graphic");
    if (result.kind !== "graphic") return;
    expect(result.text).toBe("News added.");
    const added = result.document.tracks.find((t) => t.kind === "text")!.clips.find((c) => c.id === result.id)!;
    expect([added.start, added.end]).toEqual([2.5, 6.5]);
  });
});
