import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { media, project } from "../project/fixture";
import {
  TRANSITIONS,
  ease_at,
  hash01,
  main_cuts,
  nearest_cut,
  preroll_clip,
  recipe_state,
  set_all_transitions,
  set_transitions,
  transition_at,
  transition_def,
  transition_frames,
  transition_lengths,
  transition_timing,
  type RecipeState,
} from "./transitions";

const GOLDEN = JSON.parse(readFileSync(resolve(process.cwd(), "../tests/fixtures/shared_formulas.json"), "utf8"));
const TOL = 1e-9;

function close_tree(actual: unknown, expected: unknown, path = ""): void {
  if (typeof expected === "number") {
    expect(typeof actual, path).toBe("number");
    expect(Math.abs((actual as number) - expected), path).toBeLessThan(TOL);
  } else if (expected && typeof expected === "object") {
    for (const [k, v] of Object.entries(expected)) close_tree((actual as Record<string, unknown>)?.[k], v, `${path}.${k}`);
  } else expect(actual, path).toEqual(expected);
}

const cut_doc = (kind: string, duration: number, a_end = 5, b_len = 5, extra_b = {}) =>
  project({
    video: [
      media("a", 0, a_end),
      media("b", a_end, a_end + b_len, { inPoint: 10, transitionIn: { kind, duration, ease: "inOut" }, ...extra_b }),
    ],
  });

describe("shared formulas match the export's golden values", () => {
  it("hash, ease and transition_frames", () => {
    for (const g of GOLDEN.hash) expect(Math.abs(hash01(g.x) - g.value)).toBeLessThan(TOL);
    for (const g of GOLDEN.ease) expect(Math.abs(ease_at(g.name, g.p) - g.value)).toBeLessThan(TOL);
    for (const g of GOLDEN.transition_frames) expect(transition_frames(g.duration, g.fps)).toBe(g.frames);
  });

  it("transition_at at and around its edges", () => {
    for (const g of GOLDEN.transition_at) {
      const at = transition_timing(g.bStart, g.duration, g.t, g.fps);
      if (g.result === null) expect(at, `t=${g.t}`).toBeUndefined();
      else {
        expect(at, `t=${g.t}`).toBeDefined();
        expect(at!.frame).toBe(g.result.frame);
        expect(at!.frames).toBe(g.result.frames);
        expect(Math.abs(at!.u - g.result.u)).toBeLessThan(TOL);
      }
    }
  });

  it("recipe_state samples", () => {
    expect(GOLDEN.recipe_state.length).toBeGreaterThan(0);
    for (const g of GOLDEN.recipe_state) {
      const d = transition_def(g.kind);
      expect(d.id).toBe(g.kind);
      expect(d.ease).toBe(g.ease);
      const state: RecipeState = recipe_state(d.recipe, d.ease, g.u, g.frame);
      close_tree(state, g.state, `${g.kind}@${g.u}`);
      for (const extra of ["mask", "dip", "blur", "rgb"] as const) expect(extra in state, `${g.kind} ${extra}`).toBe(extra in g.state);
    }
  });
});

describe("the catalogue", () => {
  it("holds 33 recipes with unique ids, known eases and overlays of the fx programs", () => {
    expect(TRANSITIONS).toHaveLength(33);
    expect(new Set(TRANSITIONS.map((d) => d.id)).size).toBe(33);
    expect(TRANSITIONS[0].id).toBe("cross-dissolve");
    for (const d of TRANSITIONS) {
      expect(["inOut", "out", "in", "linear"]).toContain(d.ease);
      expect(d.duration).toBeGreaterThanOrEqual(0.3);
      expect(d.duration).toBeLessThanOrEqual(0.9);
      if (d.recipe.overlay) expect(d.recipe.overlay).toMatch(/^fx-(glitch|light-leak|film-burn)$/);
    }
    expect(TRANSITIONS.map((d) => d.group).join(",")).toMatch(/^(Dissolve,){6}(Motion,){15}(Wipe,){7}(Effect,){4}Effect$/);
  });

  it.each([
    ["slide", "push-left"],
    ["nope", "cross-dissolve"],
    [undefined, "cross-dissolve"],
    ["fade", "fade"],
    ["dissolve", "cross-dissolve"],
    ["zoom", "zoom-in"],
  ])("transition_def(%s) is %s", (kind, id) => expect(transition_def(kind).id).toBe(id));

  it("push-left moves both pictures a frame left; slide-left drifts the outgoing 30 %", () => {
    const push = recipe_state(transition_def("push-left").recipe, "linear", 1);
    expect(push.a.x).toBe(-1);
    expect(recipe_state(transition_def("push-left").recipe, "linear", 0).b.x).toBe(1);
    expect(recipe_state(transition_def("slide-left").recipe, "linear", 1).a.x).toBeCloseTo(-0.3, 12);
  });

  it("half-way with inOut: cut shows b, fade is half, dip is full", () => {
    const at = (id: string) => recipe_state(transition_def(id).recipe, "inOut", 0.5);
    expect(at("dip-black").bOpacity).toBe(1);
    expect(at("dip-black").dip!.opacity).toBe(1);
    expect(at("cross-dissolve").bOpacity).toBe(0.5);
    expect(recipe_state(transition_def("dip-black").recipe, "inOut", 0.45).bOpacity).toBe(0);
  });

  it("glitch jitter keeps one direction for two frames", () => {
    const rgb = (frame: number) => recipe_state(transition_def("glitch").recipe, "linear", 0.5, frame).rgb!;
    expect(rgb(4)).toBe(rgb(5));
    expect(Math.abs(rgb(4))).toBeLessThanOrEqual(0.03);
  });
});

describe("transitions on the timeline", () => {
  it.each([
    ["limited by the shorter clip", 1.0, 1, 5, 0.9],
    ["limited to 3 s", 5, 20, 20, 3],
    ["rounded to frames", 0.51, 10, 10, 0.5],
  ])("%s", (_name, wanted, a_len, b_len, expected) => {
    const doc = cut_doc("cross-dissolve", wanted, a_len, b_len);
    expect(transition_lengths(doc, 30).get("b")).toBeCloseTo(expected, 9);
  });

  it("ignores a transition rounding to 0.03 s and clips that do not touch", () => {
    expect(transition_lengths(cut_doc("cross-dissolve", 0.03), 30).has("b")).toBe(false);
    const apart = project({ video: [media("a", 0, 5), media("b", 5.06, 9, { transitionIn: { kind: "cross-dissolve", duration: 0.5, ease: "inOut" } })] });
    expect(transition_lengths(apart, 30).size).toBe(0);
    expect(transition_at(apart, 4.8, 30)).toBeUndefined();
  });

  it("transition_at answers the timing of the effective length", () => {
    const doc = cut_doc("cross-dissolve", 1, 5, 10);
    for (const t of [4, 4.5, 5]) expect(transition_at(doc, t, 30)).toMatchObject(transition_timing(5, 1, t, 30)!);
    expect(transition_at(doc, 3.9, 30)).toBeUndefined();
    expect(transition_at(doc, 5.1, 30)).toBeUndefined();
  });

  it("a 0.5 s transition at 30 fps has 15 frames and its last has u = 14/15", () => {
    const at = transition_at(cut_doc("dip-black", 0.5), 4.9999, 30)!;
    expect(at.frames).toBe(15);
    expect(at.u).toBeCloseTo(14 / 15, 12);
    expect(at.a.id).toBe("a");
    expect(at.b.id).toBe("b");
    expect(at.def.id).toBe("dip-black");
  });

  it("preroll_clip reaches back as far as the source allows", () => {
    const doc = cut_doc("cross-dissolve", 0.5);
    const b = doc.tracks.find((t) => t.kind === "video")!.clips[1];
    expect(preroll_clip(b, 0.5)).toMatchObject({ start: 4.5, inPoint: 9.5 });
    expect(preroll_clip({ ...b, inPoint: 0.2 }, 0.5)).toMatchObject({ start: 4.8, inPoint: 0 });
    expect(preroll_clip({ ...b, speed: 2, inPoint: 0.6 }, 0.5)).toMatchObject({ start: 4.7, inPoint: 0 });
    const ramped = { ...b, speedRamp: [{ t: 0, speed: 1 }, { t: 1, speed: 2 }] };
    expect(preroll_clip(ramped, 0.5)).toBe(ramped);
  });

  it("set, set all and remove, and the nearest cut", () => {
    const doc = project({ video: [media("a", 0, 2), media("b", 2, 4), media("c", 4, 6), media("d", 7, 9)] });
    expect(main_cuts(doc).map((c) => c.id)).toEqual(["b", "c"]);
    expect(nearest_cut(doc, 3.5)!.id).toBe("c");
    expect(nearest_cut(doc, 9, 1)).toBeUndefined();
    const all = set_all_transitions(doc, "slide", 0.4);
    const video = (d: typeof doc) => d.tracks.find((t) => t.kind === "video")!.clips;
    expect(video(all)[1].transitionIn).toEqual({ kind: "push-left", duration: 0.4, ease: "inOut" });
    expect(video(all)[2].transitionIn).toEqual({ kind: "push-left", duration: 0.4, ease: "inOut" });
    expect(video(all)[3].transitionIn).toBeUndefined();
    const removed = set_transitions(all, ["b"], undefined);
    expect("transitionIn" in video(removed)[1]).toBe(false);
    expect(set_transitions(doc, ["nobody"], "flash")).toBe(doc);
  });
});
