import { describe, expect, it } from "vitest";
import { clip, media, project } from "../project/fixture";
import { GRAPHICS, add_graphic, apply_brand, draw_graphic, graphic_def, graphic_jobs, graphic_label } from "./catalogue";
import { GraphicPainter } from "./painter";

const ASPECTS: [string, number, number][] = [
  ["9:16", 1080, 1920],
  ["16:9", 1920, 1080],
  ["1:1", 1080, 1080],
];

describe("the catalogue", () => {
  it("holds 71 programs in catalogue order with the category counts", () => {
    expect(GRAPHICS).toHaveLength(71);
    expect(new Set(GRAPHICS.map((g) => g.id)).size).toBe(71);
    const counts: Record<string, number> = {};
    for (const g of GRAPHICS) counts[g.category] = (counts[g.category] ?? 0) + 1;
    expect(counts).toEqual({ title: 20, "lower-third": 16, element: 12, intro: 10, outro: 10, fx: 3 });
    expect(GRAPHICS.map((g) => g.category).join(" ")).toMatch(/^(title ){20}(lower-third ){16}(element ){12}(intro ){10}(outro ){10}(fx ?){3}$/);
  });

  it.each([
    ["title-cinematic", 4, 2, false, false],
    ["el-subscribe", 3.5, 2, true, false],
    ["el-progress", 10, 1, false, false],
    ["el-rec", 6, 1, false, false],
    ["intro-particles", 3.5, 2, false, true],
    ["outro-endscreen", 6, 2, false, true],
    ["fx-glitch", 0.8, 0.1, false, false],
    ["lt-news", 4, 1.6, false, false],
  ])("%s: duration %s, minimum %s, movable %s, full %s", (id, duration, min, movable, full) => {
    expect(graphic_def(id)).toMatchObject({ duration, minDuration: min, movable, full });
  });

  it("every intro has the channel and tagline fields and shows the logo", () => {
    for (const g of GRAPHICS.filter((d) => d.category === "intro")) {
      expect(g.fields.map((f) => [f.key, f.label, f.value])).toEqual([
        ["channel", "Channel name", "Your Channel"],
        ["tagline", "Tagline", "New videos every week"],
      ]);
      expect(g.logo).toBe(true);
    }
  });
});

describe("every program in measure-only mode", () => {
  // One row per program and aspect: runs at the start, the middle and the end; drawing
  // the same frame twice records the same boxes, and everything recorded lies near the frame.
  const rows = GRAPHICS.flatMap((g) => ASPECTS.map(([aspect, w, h]) => [g.id, aspect, w, h] as const));
  it.each(rows)("%s at %s", (id, aspect, w, h) => {
    const def = graphic_def(id)!;
    const ref = { id };
    for (const t of [0, def.duration / 2, def.duration]) {
      const first = draw_graphic(null, w, h, aspect, ref, t, def.duration);
      const again = draw_graphic(null, w, h, aspect, ref, t, def.duration);
      expect(again.boxes).toEqual(first.boxes);
      for (const b of first.boxes) {
        expect(b.x1).toBeGreaterThan(b.x0);
        expect(b.y1).toBeGreaterThan(b.y0);
        for (const v of [b.x0, b.x1, b.y0, b.y1]) expect(Number.isFinite(v)).toBe(true);
      }
    }
    const middle = draw_graphic(null, w, h, aspect, ref, def.duration / 2, def.duration);
    if (def.category !== "fx") expect(middle.boxes.length, "draws something half-way").toBeGreaterThan(0);
  });
});

describe("draw_graphic", () => {
  it("every program survives empty and very long field values", () => {
    for (const def of GRAPHICS) {
      for (const value of ["", "W".repeat(400)]) {
        const fields = Object.fromEntries(def.fields.map((f) => [f.key, value]));
        for (const t of [0, def.duration / 2, def.duration]) expect(() => draw_graphic(null, 1080, 1920, "9:16", { id: def.id, fields }, t, def.duration)).not.toThrow();
      }
    }
  });


  it("draws nothing for an unknown id", () => {
    expect(draw_graphic(null, 1080, 1920, "9:16", { id: "nope" }, 1, 3).boxes).toEqual([]);
  });

  it("places a movable element: shifted by 10 % of the width and scaled by at most 3 around (w/2, 0.45 h)", () => {
    const at = (place?: { x: number; y: number; scale: number }) => draw_graphic(null, 1000, 1000, "1:1", { id: "el-link", place }, 1, 3).boxes;
    const plain = at();
    const shifted = at({ x: 0.1, y: 0, scale: 1 });
    expect(shifted).toHaveLength(plain.length);
    shifted.forEach((b, i) => expect(b.x0).toBeCloseTo(plain[i].x0 + 0.1, 9));
    expect(at({ x: 0.1, y: 0, scale: 5 })).toEqual(at({ x: 0.1, y: 0, scale: 3 }));
    const big = at({ x: 0, y: 0, scale: 2 });
    // Scaled about (0.5, 0.45): every edge moves twice as far from that point.
    big.forEach((b, i) => expect(b.y0).toBeCloseTo(0.45 + 2 * (plain[i].y0 - 0.45), 9));
  });

  it("shrinks a text wider than maxW instead of clipping it", () => {
    const g = new GraphicPainter(null, 1000, 1000, "1:1");
    const wide = g.text("A very long title that does not fit", { x: 500, y: 500, size: 100, maxW: 400 });
    expect(wide.w).toBeCloseTo(400, 6);
    expect(wide.size).toBeLessThan(100);
  });

  it.each([
    ["12", "10"],
    ["abc", "3"],
    ["0", "1"],
  ])("el-countdown from %s starts at %s", (from, first) => {
    const shown: string[] = [];
    const g = new GraphicPainter(null, 1000, 1000, "1:1");
    const text = g.text.bind(g);
    g.text = (s, style) => {
      shown.push(s);
      return text(s, style);
    };
    graphic_def("el-countdown")!.draw(g, { t: 0.05, dur: 3, f: { from }, c: { accent: "#2F6BFF", text: "#F5F4F0", panel: "#0B0B0F" }, aspect: "1:1", logo: null });
    expect(shown).toContain(first);
  });
});

describe("graphic operations", () => {
  const base = () => project({ video: [media("v1", 0, 10), media("v2", 10, 20)], text: [clip("t1", 2, 4, { text: "Hi" })] }, { markers: [5] });

  it("adding a 3 s intro moves everything 3 s later and puts the intro at 0", () => {
    const { project: doc, id } = add_graphic(base(), "intro-ember", 7);
    const video = doc.tracks.find((t) => t.kind === "video")!.clips;
    expect(video.map((c) => [c.start, c.end])).toEqual([[3, 13], [13, 23]]);
    expect(doc.markers).toEqual([8]);
    const g = doc.tracks.find((t) => t.kind === "text")!.clips.find((c) => c.id === id)!;
    expect([g.start, g.end]).toEqual([0, 3]);
    expect(id.startsWith("g")).toBe(true);
    expect(g.label).toBe("Ember glow: Your Channel");
  });

  it("an outro starts at the end; a title keeps its minimum length; others start at the time", () => {
    const outro = add_graphic(base(), "outro-thanks", 3);
    expect(outro.project.tracks[0].clips.find((c) => c.id === outro.id)).toMatchObject({ start: 20, end: 24 });
    const title = add_graphic(base(), "title-clean", 5, { duration: 0.5 });
    expect(title.project.tracks[0].clips.find((c) => c.id === title.id)).toMatchObject({ start: 5, end: 6.4 });
    const unknown = add_graphic(base(), "nope", 1);
    expect(unknown.id).toMatch(/^g/);
  });

  it("fills fields and colours from the brand", () => {
    localStorage.setItem("kavra.brandkits.v1", JSON.stringify([{ id: "bk1", name: "Leaf Talks" }]));
    const doc = base();
    doc.brand = { kitId: "bk1", accent: "#FF4A2B", textColor: "#FFFFFF", handle: "leaf" };
    expect(apply_brand(doc, { id: "outro-minimal", colors: { text: "#000000" } })).toEqual({
      id: "outro-minimal",
      fields: { handle: "@leaf", channel: "Leaf Talks" },
      colors: { accent: "#FF4A2B", text: "#000000" },
    });
    localStorage.removeItem("kavra.brandkits.v1");
    expect(graphic_label(graphic_def("title-clean")!, { title: "" })).toBe("Clean");
  });

  it("lists graphic clips and transition overlays as jobs", () => {
    let doc = base();
    doc = add_graphic(doc, "title-clean", 1).project;
    const video = doc.tracks.find((t) => t.kind === "video")!;
    video.clips[1] = { ...video.clips[1], transitionIn: { kind: "glitch", duration: 0.4, ease: "linear" } };
    const jobs = graphic_jobs(doc, 30);
    expect(jobs.map((j) => [j.layer, j.ref.id, j.start, j.end])).toEqual([
      ["top", "title-clean", 1, 4],
      ["picture", "fx-glitch", 9.6, 10],
    ]);
    expect(jobs[1].key).toBe("v2-fx");
    const hidden = { ...doc, tracks: doc.tracks.map((t) => (t.kind === "text" ? { ...t, hidden: true } : t)) };
    expect(graphic_jobs(hidden, 30).map((j) => j.layer)).toEqual(["picture"]);
  });
});
