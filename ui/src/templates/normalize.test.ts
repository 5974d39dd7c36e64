import { describe, expect, it } from "vitest";
import { normalize_template } from "./normalize";
import { clamp_text_y, languages_of, template_text_in, text_size_floor } from "./text";
import { slot, template, text } from "./fixture";
import type { TemplateLook } from "./types";

describe("normalize_template: slots", () => {
  it("splits a long opening slot at 3 s, sharing out its punches and dropping ramp and transition from the tail", () => {
    const first = slot("hook", 0, 5, { punch: [1, 4], ramp: [{ t: 0, speed: 2 }], transition: { kind: "zoom", duration: 0.3 }, crop: { x: 0.4, y: 0.3, zoom: 1.2 } });
    const out = normalize_template(template({ slots: [first, slot("b", 5, 8)] }));
    expect(out.slots.map((s) => [s.id, s.start, s.end, s.punch])).toEqual([
      ["test:hook", 0, 3, [1]],
      ["test:hook-b", 3, 5, [1]],
      ["test:b", 5, 8, undefined],
    ]);
    const [head, tail] = out.slots;
    expect(head.ramp).toBeUndefined();
    expect(head.transition).toEqual({ kind: "zoom", duration: 0.3 });
    expect(tail).toMatchObject({ hint: "Shot hook (continued)", crop: { zoom: 1.2 } });
    expect(tail.transition).toBeUndefined();
    expect(tail.ramp).toBeUndefined();
    // Normalising again changes nothing: the opening slot is now 3 s.
    expect(normalize_template(out).slots).toEqual(out.slots);
  });

  it.each([
    ["3 s exactly", slot("a", 0, 3)],
    ["with segments", slot("a", 0, 6, { segments: [[0, 2], [4, 6]] })],
  ])("leaves an opening slot %s whole", (_, first) => {
    expect(normalize_template(template({ slots: [first] })).slots).toHaveLength(1);
  });

  it.each([
    [slot("a", 0, 2), 2],
    [slot("a", 0, 2.04), 2.1],
    [slot("a", 0, 2, { speed: 1.5 }), 3],
    [slot("a", 0, 2, { speed: 0.5 }), 1],
    [slot("a", 0, 2, { minClip: 5 }), 5],
  ])("gives %j the minimum clip %d", (s, min) => {
    expect(normalize_template(template({ slots: [s] })).slots[0].minClip).toBe(min);
  });
});

describe("normalize_template: look", () => {
  const slots = [slot("a", 0, 2), slot("b", 2, 4), slot("c", 4, 6, { transition: { kind: "fade", duration: 0.4 } }), slot("d", 6, 8)];
  const look = (l: TemplateLook, s = slots) => normalize_template(template({ slots: s, look: l })).look;

  it.each<[string, TemplateLook, boolean]>([
    ["all three", { grain: 0.1, vignette: 0.3, letterbox: "2.39" }, false],
    ["grain and vignette", { grain: 0.1, vignette: 0.3 }, true],
    ["vignette and letterbox", { vignette: 0.3, letterbox: "1.85" }, true],
  ])("keeps the vignette with %s: %j", (_, l, kept) => {
    expect(look(l).vignette !== undefined).toBe(kept);
  });

  it.each<[string, number[] | undefined, number[]]>([
    ["two times stay", [1, 5], [1, 5]],
    ["one time stays", [3], [3]],
    ["more than two are cut to the first two", [1, 2, 3], [1, 2]],
    ["none: the starts of the first two slots with a transition", undefined, [4, 6]],
  ])("leak.at: %s", (_, at, want) => {
    const s = at === undefined ? [...slots.slice(0, 3), { ...slots[3], transition: { kind: "slide" as const, duration: 0.2 } }] : slots;
    expect(look({ leak: { style: "warm", strength: 0.4, at } }, s).leak?.at).toEqual(want);
  });

  it("leak.at without times or transitions takes the second and third slot starts", () => {
    const plain = [slot("a", 0, 2), slot("b", 2, 4), slot("c", 4, 6)];
    expect(look({ leak: { style: "warm", strength: 0.4 } }, plain).leak?.at).toEqual([2, 4]);
  });

  it.each([[0.6, 0.25], [0.2, 0.2]])("caps dip %d at %d", (dip, want) => {
    expect(look({ dip }).dip).toBe(want);
  });
});

describe("normalize_template: texts", () => {
  it("moves the earliest texts to 0, clamps heights into the safe zone and names the roles", () => {
    const out = normalize_template(
      template({ texts: [text("a", 0.4, 2, { y: 0.9 }), text("b", 0.4, 3, { y: 0.05 }), text("c", 2, 4, { role: "headline" }), text("d", 3, 5)] }),
    ).texts;
    expect(out.map((t) => [t.id, t.start, t.y, t.role])).toEqual([
      ["a", 0, 0.78, "headline"],
      ["b", 0, 0.12, "point"],
      ["c", 2, 0.5, "headline"],
      ["d", 3, 0.5, "cta"],
    ]);
  });

  it("clamp_text_y keeps 0.12..0.78", () => {
    expect([0.9, 0.05, 0.5, 0.12, 0.78].map(clamp_text_y)).toEqual([0.78, 0.12, 0.5, 0.12, 0.78]);
  });
});

describe("template texts across languages", () => {
  const only_hi = text("x", 0, 1, { text: "Big news", hi: "Badi khabar" });
  const full = text("y", 0, 1, { text: "Big news", hi: "Badi khabar", regional: { hd: "बड़ी ख़बर", bn: "বড় খবর" } });
  it.each([
    [only_hi, "en", "Big news"],
    [only_hi, "hi", "Badi khabar"],
    [only_hi, "bn", "Badi khabar"],
    [full, "bn", "বড় খবর"],
    [full, "en", "Big news"],
    [text("z", 0, 1, { text: "Only English" }), "ta", "Only English"],
    [text("z", 0, 1, { text: "Only English" }), "hi", "Only English"],
  ])("template_text_in(%j, %s) is %s", (t, lang, want) => {
    expect(template_text_in(t, lang)).toBe(want);
  });

  it("lists English, then Hinglish, then regional codes in order of first appearance", () => {
    const t = template({ texts: [text("a", 0, 1, { regional: { ta: "x" } }), text("b", 0, 1, { hi: "y", regional: { hd: "z", ta: "w" } })] });
    expect(languages_of(t)).toEqual(["en", "hi", "ta", "hd"]);
    expect(languages_of(template({ texts: [text("a", 0, 1)] }))).toEqual(["en"]);
  });

  it.each([
    ["Sale today", 56 / 1920],
    ["आज सेल", 64 / 1920],
    ["Aaj ki sale ✨ आज", 64 / 1920],
    ["আজ সেল", 56 / 1920],
  ])("text_size_floor(%s) is %d", (s, want) => {
    expect(text_size_floor(s)).toBeCloseTo(want, 12);
  });
});
