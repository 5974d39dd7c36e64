import { describe, expect, it } from "vitest";
import { grade_color } from "../colour/model";
import { first_track, new_project } from "../project/document";
import type { MediaInfo, ProjectDocument, TimelineClip } from "../project/types";
import { apply_template, switch_template_language } from "./apply";
import { all_templates } from "./catalogue";
import { slot, template, text } from "./fixture";
import { normalize_template } from "./normalize";
import { replace_slot_media, slide_slot } from "./slots";

const video = (name: string, seconds: number, sound = true): MediaInfo => ({ path: `/m/${name}.mp4`, fileName: `${name}.mp4`, durationSec: seconds, hasVideo: true, hasAudio: sound });
const photo = (name: string): MediaInfo => ({ path: `/m/${name}.jpg`, fileName: `${name}.jpg`, hasVideo: true });
const clips = (doc: ProjectDocument, kind: "text" | "video" | "audio") => first_track(doc, kind)!.clips;
const five = [0, 3, 6, 9, 12].map((s, i) => slot(String(i), s, s + 3));

describe("apply_template: media into slots", () => {
  it("deals videos round the slots: two videos over five slots are 1, 2, 1, 2, 1", () => {
    const doc = apply_template(template({ slots: five }), [video("one", 100), video("two", 100)]);
    expect(clips(doc, "video").map((c) => c.label)).toEqual(["one", "two", "one", "two", "one"]);
  });

  it("starts a long video 5 % in and then continues where the last slot stopped", () => {
    const doc = apply_template(template({ slots: five }), [video("long", 60)]);
    expect(clips(doc, "video").map((c) => c.inPoint)).toEqual([3, 6, 9, 12, 15]);
    expect(clips(doc, "audio").map((c) => c.inPoint)).toEqual([3, 6, 9, 12, 15]);
  });

  it("starts again from the top when the rest of a short file can't fill a slot", () => {
    const doc = apply_template(template({ slots: five }), [video("short", 7)]);
    // 7 s is not more than three slots, so no 5 % skip; the third slot would run past the end.
    expect(clips(doc, "video").map((c) => c.inPoint)).toEqual([0, 3, 0, 3, 0]);
  });

  it.each([
    [1.5, 1.5],
    [0.05, 0.2],
  ])("ends a clip early when its %d s file is shorter than the slot (at %d s)", (seconds, length) => {
    const doc = apply_template(template({ slots: [slot("a", 0, 3)] }), [video("short", seconds)]);
    const [c] = clips(doc, "video");
    expect(c.end - c.start).toBeCloseTo(length, 9);
  });

  it("fills a slot with a picture to its end, as a still without speed", () => {
    const doc = apply_template(template({ slots: [slot("a", 0, 2.5, { speed: 2, ramp: [{ t: 0, speed: 2 }] })] }), [photo("pic")]);
    const [c] = clips(doc, "video");
    expect(c).toMatchObject({ start: 0, end: 2.5, still: { path: "/m/pic.jpg" }, slotId: "test:a" });
    expect(c.speed).toBeUndefined();
    expect(c.speedRamp).toBeUndefined();
    expect(c.source).toBeUndefined();
    expect(clips(doc, "audio")).toEqual([]);
  });

  it("leaves placeholders named by the hint when there is no media", () => {
    const doc = apply_template(template(), []);
    expect(clips(doc, "video").map((c) => [c.label, c.source, c.end - c.start])).toEqual([["Shot a", undefined, 2], ["Shot b", undefined, 2]]);
  });

  it("gives free slots speed, ramp and punches, and sacred slots none", () => {
    const hints = { speed: 1.5, ramp: [{ t: 0.5, speed: 0.5 }, { t: 4, speed: 2 }], punch: [0.5], punchZoom: 1.3, crop: { x: 0.5, y: 0.4, zoom: 1.1 }, push: 0.05, motion: [{ t: 0, zoom: 1 }], fit: "blur" as const, transition: { kind: "slide" as const, duration: 0.3 } };
    const doc = apply_template(template({ slots: [slot("free", 0, 2, hints), slot("sacred", 2, 4, { ...hints, sacred: true })] }), [video("v", 100)]);
    const [free, sacred] = clips(doc, "video");
    expect(free).toMatchObject({ speed: 1.5, speedRamp: [{ t: 0.25, speed: 0.5 }, { t: 1, speed: 2 }], zoomKeys: [{ t: 0.5, zoom: 1.3 }], zoom: 1.1, fx: { push: 0.05 }, fit: "blur", transitionIn: { kind: "slide", duration: 0.3 } });
    expect([sacred.speed, sacred.speedRamp, sacred.zoomKeys]).toEqual([undefined, undefined, undefined]);
    expect(sacred).toMatchObject({ zoom: 1.1, fx: { push: 0.05 }, motion: [{ t: 0, zoom: 1 }] });
  });

  it("makes one clip per segment, the transition on the first only, the in point following the piece", () => {
    const doc = apply_template(template({ slots: [slot("s", 0, 6, { segments: [[0, 2], [4, 6]], transition: { kind: "fade", duration: 0.5 } })] }), [video("v", 10)]);
    expect(clips(doc, "video").map((c) => [c.start, c.end, c.inPoint, !!c.transitionIn])).toEqual([[0, 2, 0, true], [4, 6, 4, false]]);
  });

  it("colours every video clip with the look's grade at its amount", () => {
    const doc = apply_template(template({ look: { grade: "warm-film", gradeAmount: 0.5 } }), [video("v", 100)]);
    for (const c of clips(doc, "video")) expect(c.color).toEqual(grade_color("warm-film", 0.5));
  });
});

describe("apply_template: j-cuts", () => {
  // Slot b's own 2 s file is more than three times its 0.5 s, so it starts 5 % (0.1 s) in.
  const jt = (jcut: number) => template({ slots: [slot("a", 0, 2), slot("b", 2, 2.5, { jcut })] });
  const sound = (doc: ProjectDocument) => clips(doc, "audio").map((c) => [c.slotId, +c.start.toFixed(6), +c.end.toFixed(6), +(c.inPoint ?? 0).toFixed(6)]);

  it("moves a 0.4 s j-cut back only as far as the in point (0.1 s) and cuts the sound before it", () => {
    const doc = apply_template(jt(0.4), [video("a", 2), video("b", 2)]);
    expect(clips(doc, "video")[1].inPoint).toBeCloseTo(0.1, 9);
    expect(sound(doc)).toEqual([["test:a", 0, 1.9, 0], ["test:b", 1.9, 2.5, 0]]);
  });

  it("moves the full j-cut when the source allows it", () => {
    const doc = apply_template(template({ slots: five.map((s, i) => (i === 1 ? { ...s, jcut: 0.4 } : s)) }), [video("long", 60)]);
    expect(sound(doc).slice(0, 2)).toEqual([["test:0", 0, 2.6, 3], ["test:1", 2.6, 6, 5.6]]);
  });

  it("skips a j-cut under 0.02 s", () => {
    const doc = apply_template(jt(0.01), [video("a", 100), video("b", 100)]);
    expect(sound(doc).map((s) => s[1])).toEqual([0, 2]);
  });
});

describe("apply_template: cues, shapes, texts and the document", () => {
  const t = template({
    duck: -12,
    captionStyle: "karaoke",
    look: { grade: "clean-pop" },
    sfx: [{ at: 0, kind: "pop" }, { at: 1, kind: "hit", gain: 0.9 }, { at: 2, kind: "ding" }, { at: 3, kind: "riser" }, { at: 4, kind: "whoosh" }],
    shapes: [{ id: "s1", kind: "band", start: 0, end: 3, x: 0, y: 0.7, w: 1, h: 0.1, color: "#111111", opacity: 0.8 }],
    texts: [
      text("t1", 0, 2, { preset: "title" }),
      text("t2", 1, 3, { preset: "boxed" }),
      text("t3", 2, 4, { preset: "neon", color: "#00FFAA", size: 0.09, align: "left", animation: "pop" }),
      text("t4", 3, 5, { preset: "body", hi: "Aaj ka din", regional: { hd: "आज का दिन" } }),
      text("t5", 4, 6, { preset: "subtitle" }),
    ],
  });
  const doc = apply_template(t, [video("v", 100)]);

  it("lays sound cues with their lengths and volumes", () => {
    const cues = clips(doc, "audio").filter((c) => c.sfx);
    expect(cues.map((c) => [c.label, c.start, +(c.end - c.start).toFixed(6), c.volume])).toEqual([
      ["Sound effect · pop", 0, 0.15, 0.6],
      ["Sound effect · hit", 1, 0.9, 0.9],
      ["Sound effect · ding", 2, 1.4, 0.6],
      ["Sound effect · riser", 3, 1.5, 0.6],
      ["Sound effect · whoosh", 4, 0.7, 0.6],
    ]);
  });

  it("puts shapes on the text track", () => {
    const shape = clips(doc, "text").find((c) => c.shape)!;
    expect(shape).toMatchObject({ label: "Shape · band", start: 0, end: 3, shape: { kind: "band", x: 0, y: 0.7, w: 1, h: 0.1, color: "#111111", opacity: 0.8 } });
  });

  it("sizes and colours texts by preset, boxed and neon taking the first accent", () => {
    const texts = clips(doc, "text").filter((c) => c.templateTextId);
    expect(texts.map((c) => [c.templateTextId, c.text, c.style?.size, c.style?.color, c.style?.align])).toEqual([
      ["t1", "Line t1", 0.065, "#F5F4F0", "center"],
      ["t2", "Line t2", 0.045, "#FF5A36", "center"],
      ["t3", "Line t3", 0.09, "#00FFAA", "left"],
      ["t4", "Line t4", 0.032, "#F5F4F0", "center"],
      ["t5", "Line t5", 0.045, "#F5F4F0", "center"],
    ]);
    expect(texts[2].style?.animation).toBe("pop");
  });

  it("writes texts in the chosen language, raised to that script's floor", () => {
    const hindi = apply_template(t, [], undefined, "hd");
    const t4 = clips(hindi, "text").find((c) => c.templateTextId === "t4")!;
    expect([t4.text, t4.style?.size]).toEqual(["आज का दिन", 64 / 1920]);
  });

  it("records the template on a new project named after it", () => {
    expect(doc).toMatchObject({ name: "Test", aspect: "9:16", captionStyle: "karaoke", templateId: "tr-test", duck: -12, safeLock: true, look: { grade: "clean-pop" } });
  });

  it("replaces only the clips of the base text, video and sound tracks of a base document", () => {
    const base = new_project("Mine");
    const music: TimelineClip = { id: "m1", label: "song", start: 0, end: 30 };
    const mic: TimelineClip = { id: "x1", label: "mic", start: 0, end: 9 };
    base.tracks = base.tracks.map((tr) => (tr.kind === "music" ? { ...tr, clips: [music] } : tr));
    base.tracks.push({ kind: "audio", label: "Mic 1", micId: "mic1", clips: [mic] }, { kind: "video", label: "B-roll", id: "trk1", clips: [] });
    const out = apply_template(t, [video("v", 100)], base);
    expect(out.name).toBe("Mine");
    expect(first_track(out, "music")!.clips).toEqual([music]);
    expect(out.tracks.find((tr) => tr.micId)!.clips).toEqual([mic]);
    expect(out.tracks.find((tr) => tr.id === "trk1")!.clips).toEqual([]);
    expect(clips(out, "video")).toHaveLength(2);
  });
});

describe("a template project afterwards", () => {
  const t = template({ slots: [slot("a", 0, 2, { crop: { x: 0.5, y: 0.5, zoom: 1.2 }, push: 0.1, punch: [0.5] }), slot("b", 2, 4)] });
  const doc = apply_template(t, [video("first", 100)]);
  const a = () => clips(doc, "video")[0];

  it("replace_slot_media keeps the clip's id, effects and motion, takes the new media and replaces its sound", () => {
    const marked = { ...doc, tracks: doc.tracks.map((tr) => (tr.kind === "video" ? { ...tr, clips: tr.clips.map((c, i) => (i === 0 ? { ...c, cropPath: [{ t: 0 }], speed: 1.25 } : c)) } : tr)) };
    const out = replace_slot_media(marked, "test:a", video("second", 50));
    const c = clips(out, "video")[0];
    expect(c).toMatchObject({ id: a().id, label: "second", inPoint: 0, fx: { push: 0.1 }, zoom: 1.2, speed: 1.25, source: { fileName: "second.mp4" } });
    expect(c.cropPath).toBeUndefined();
    expect(c.zoomKeys).toBeUndefined();
    const sounds = clips(out, "audio");
    expect(sounds.map((s) => s.label)).toEqual(["second · sound", "first · sound"]);
    expect(sounds[0].linkId).toBe(c.linkId);
    expect(sounds[0].linkId).not.toBe(a().linkId);
  });

  it("replace_slot_media with a picture drops speed and sound", () => {
    const out = replace_slot_media(doc, "test:a", photo("pic"));
    const c = clips(out, "video")[0];
    expect(c).toMatchObject({ still: { path: "/m/pic.jpg" }, start: 0, end: 2 });
    expect([c.source, c.speed, c.speedRamp, c.linkId]).toEqual([undefined, undefined, undefined, undefined]);
    expect(clips(out, "audio").map((s) => s.slotId)).toEqual(["test:b"]);
  });

  it.each([
    ["an unknown slot", "test:zz", video("x", 10)],
    ["media without video", "test:a", { path: "/m/song.mp3", durationSec: 100, hasAudio: true }],
  ])("replace_slot_media changes nothing for %s", (_, id, media) => {
    expect(replace_slot_media(doc, id, media as MediaInfo)).toBe(doc);
  });

  it.each([
    [20, 20],
    [-4, 0],
    [99, 98],
  ])("slide_slot by %d shows the source from %d, with its sound", (offset, want) => {
    const out = slide_slot(doc, "test:a", offset);
    expect(clips(out, "video")[0].inPoint).toBe(want);
    expect(clips(out, "audio")[0].inPoint).toBe(want);
    expect(clips(out, "video")[1].inPoint).toBe(clips(doc, "video")[1].inPoint);
  });
});

describe("switch_template_language", () => {
  const texts = (d: ProjectDocument) => clips(d, "text").filter((c) => c.templateTextId);

  it("switches untouched texts, keeps edited ones and raises sizes to the new floor", () => {
    const catalogued = all_templates.find((t) => t.texts.filter((x) => x.regional?.hd).length > 1)!;
    const doc = apply_template(catalogued, []);
    const [edited, ...rest] = texts(doc);
    const typed = { ...doc, tracks: doc.tracks.map((tr) => (tr.kind === "text" ? { ...tr, clips: tr.clips.map((c) => (c.id === edited.id ? { ...c, text: "My own words" } : c.templateTextId ? { ...c, style: { ...c.style, size: 0.02 } } : c)) } : tr)) };
    const out = switch_template_language(typed, "hd");
    const after = texts(out);
    expect(after[0].text).toBe("My own words");
    for (const [i, c] of after.slice(1).entries()) {
      const source = catalogued.texts.find((x) => x.id === rest[i].templateTextId)!;
      const want = source.regional?.hd || source.hi || source.text;
      expect([c.text, c.label]).toEqual([want, want]);
      expect(c.style?.size).toBeCloseTo(/[\u0900-\u097F]/.test(want) ? 64 / 1920 : 56 / 1920, 12);
    }
    expect(switch_template_language(out, "en").tracks).not.toBe(out.tracks);
  });

  it("changes nothing on a document from no template", () => {
    const plain = new_project();
    expect(switch_template_language(plain, "hd")).toBe(plain);
  });
});

it("a normalised template keeps what apply_template needs", () => {
  expect(normalize_template(template()).slots.every((s) => s.minClip !== undefined)).toBe(true);
});
