import { describe, expect, it } from "vitest";
import { CAPTION_STYLES } from "../captions/catalogue";
import { NAMED_GRADES } from "../colour/model";
import { LEAK_PALETTES } from "../colour/preview";
import { all_templates, find_template, PACK_BEAT_SNAP, template_beat_snap, template_languages, template_packs } from "./catalogue";
import { template } from "./fixture";
import { preview_listing, preview_pair, template_loop, template_poster } from "./previews";
import { BUSINESS } from "./packs/business";
import { CINEMATIC } from "./packs/cinematic";
import { CREATOR } from "./packs/creator";
import { FESTIVE } from "./packs/festive";
import { ROZOVAV } from "./packs/rozovav";
import { TRENDING } from "./packs/trending";
import { new_project } from "../project/document";

const PREFIXES: Record<string, string[]> = {
  trending: ["tr-"],
  cinematic: ["ci-", "cine-"],
  rozovav: ["pc-", "podcast-"],
  creator: ["cb-", "creator-"],
  festive: ["fe-", "festive-"],
  business: ["bz-", "biz-"],
};

const sum = (f: (t: (typeof all_templates)[number]) => number) => all_templates.reduce((n, t) => n + f(t), 0);

describe("the template catalogue", () => {
  it("has six packs in order, with their names", () => {
    expect(template_packs.map((p) => [p.id, p.name])).toEqual([
      ["trending", "Trending"],
      ["cinematic", "Cinematic"],
      ["rozovav", "Rozovav"],
      ["creator", "Creator basics"],
      ["festive", "Festive India"],
      ["business", "Business"],
    ]);
  });

  it("keeps ids unique, prefixed by their pack, with durations of 5 to 45 s", () => {
    expect(new Set(all_templates.map((t) => t.id)).size).toBe(all_templates.length);
    for (const pack of template_packs) {
      for (const t of pack.templates) {
        expect(t.pack, t.id).toBe(pack.id);
        expect(PREFIXES[pack.id].some((p) => t.id.startsWith(p)), t.id).toBe(true);
        expect(t.duration >= 5 && t.duration <= 45, t.id).toBe(true);
      }
    }
  });

  it("keeps every slot, text, shape and cue inside its template, slot ids named by the template", () => {
    for (const t of all_templates) {
      for (const s of t.slots) {
        expect(s.id.startsWith(`${t.id}:`), s.id).toBe(true);
        expect(s.start >= 0 && s.start < s.end && s.end <= t.duration + 1e-9, s.id).toBe(true);
        for (const [a, b] of s.segments ?? []) expect(a >= s.start && a < b && b <= s.end, s.id).toBe(true);
      }
      expect(new Set(t.slots.map((s) => s.id)).size, t.id).toBe(t.slots.length);
      for (const x of [...t.texts, ...t.shapes]) expect(x.start >= 0 && x.start < x.end && x.end <= t.duration + 1e-9, `${t.id} ${x.id}`).toBe(true);
      for (const cue of t.sfx) expect(cue.at >= 0 && cue.at < t.duration, t.id).toBe(true);
      expect(new Set(t.texts.map((x) => x.id)).size, t.id).toBe(t.texts.length);
    }
  });

  it("names only caption styles, grades, light leaks and sound cues the editor knows", () => {
    const styles = new Set(CAPTION_STYLES.map((s) => s.id));
    const grades = new Set(NAMED_GRADES.map((g) => g.id));
    for (const t of all_templates) {
      expect(styles.has(t.captionStyle), `${t.id} ${t.captionStyle}`).toBe(true);
      if (t.look.grade) expect(grades.has(t.look.grade), `${t.id} ${t.look.grade}`).toBe(true);
      if (t.look.leak) expect(Object.keys(LEAK_PALETTES), t.id).toContain(t.look.leak.style);
      for (const cue of t.sfx) expect(["pop", "hit", "whoosh", "ding", "riser"]).toContain(cue.kind);
    }
  });

  it("has a poster and a loop for every template among the files the preview build writes", () => {
    const listed = new Set(preview_listing());
    for (const t of all_templates) {
      expect(listed.has(template_poster(t)), t.id).toBe(true);
      expect(listed.has(template_loop(t)!), t.id).toBe(true);
      expect(preview_pair(t.id)).toEqual({ poster: template_poster(t), loop: template_loop(t) });
    }
    expect(template_poster(template({ id: "tr-unknown" }))).toBe("samples/fashion-walk.webp");
    expect(preview_pair("creator-day-in-life").loop).toBe("template-previews/creator-day-in-life.webm");
  });

  it("snaps beats by the template's own window, else by its pack's", () => {
    for (const t of all_templates) expect(template_beat_snap(t), t.id).toBe(t.beatSnap ?? PACK_BEAT_SNAP[t.pack]);
    expect(template_beat_snap(template({ pack: "rozovav" }))).toBe(0.25);
    expect(template_beat_snap(template({ pack: "cinematic", beatSnap: 0.2 }))).toBe(0.2);
    const doc = { ...new_project(), templateId: all_templates[0].id };
    expect(template_beat_snap(doc)).toBe(template_beat_snap(all_templates[0]));
    expect(template_languages(doc)).toEqual(template_languages(all_templates[0]));
    expect([template_beat_snap(new_project()), template_languages({ ...new_project(), templateId: "nope" })]).toEqual([undefined, []]);
    expect(find_template("nope")).toBeUndefined();
  });

  it("carries texts in English, Hinglish and five Indian scripts", () => {
    expect(new Set(all_templates.flatMap((t) => template_languages(t)))).toEqual(new Set(["en", "hi", "hd", "ml", "ta", "bn", "mr"]));
    expect(template_languages(find_template("fe-ganesh-arrival")!)).toEqual(["en", "hi", "mr", "hd"]);
  });
});

const NAMES: Record<string, string[]> = {
  trending: ["One-Liner", "Twenty Seconds", "Drop Walk", "Three-Second Promise", "POV Window", "Side-by-Side Take", "Beat Typist", "Swipe Deck", "Five to One", "Myth Buster Board", "Then / Now Reveal", "Day in Ten Frames", "Three-Step Fix", "Lessons Ledger", "Three-Panel Recap", "Price Ladder"],
  cinematic: ["Hero Frame", "Print Stock", "Night Lights", "Scope Opening", "Sunlit Reel", "Silver Stakes", "Neon Hours", "Coming Soon Cut", "Ramp & Hold", "Slow Push Portrait", "Chapter Cards", "Monsoon Frames", "Wide Frame Story", "Film Memories", "Travel Montage"],
  rozovav: ["Cinema Cut", "Night Mood", "Clip Countdown", "Wide Shot Fit", "Mic Drop Clip", "Two Chairs", "Waveform Card", "Hot Take Opener", "Pull Quote Moment", "Guest Spotlight", "Hook + Quote", "Two Speakers", "Big Number Stat", "Episode in Three Beats"],
  creator: ["Clip Frame", "Mistakes to Avoid", "Hello, I'm", "Clean Talker", "Quote Card", "Voice Over Visuals", "End Card", "Photo Dump Beat", "Day in My Life", "Three Tips", "Before / After", "Product Drop", "Get Ready With Me", "Your Questions, Answered"],
  festive: ["Festive Wish", "The Right Gift", "Diwali Photo Reel", "Festive Film", "Festival Prep Diary", "Festive Title + Outro", "Rangoli Lights", "Colour Burst", "Eid Moonlight", "Onam Morning", "Harvest Sun", "Durga Puja Beats", "Ganesh Arrival", "Star & Plum Cake", "Diwali Greeting", "Grand Opening Offer", "Wedding Teaser", "Fitness Challenge", "Quick Recipe", "Navratri Nights", "Raksha Bandhan"],
  business: ["Five Reasons", "Founder Note", "Studio Cut", "Signature Walk", "Shelf to Spotlight", "Offer Countdown", "Customer Says", "Behind the Counter", "Menu Walk", "Find Us", "Launch Day Drop", "Event Countdown", "Service Before / After"],
};

describe("the catalogue's totals", () => {
  it("holds every pack's templates by name, in catalogue order", () => {
    for (const pack of template_packs) expect(pack.templates.map((t) => t.name), pack.id).toEqual(NAMES[pack.id]);
  });

  it("holds 93 templates: 390 slots (318 video, 72 photo), 282 texts, 33 shapes, 62 cues; 89 reels, 4 squares; 80 new", () => {
    expect(all_templates).toHaveLength(93);
    expect(sum((t) => t.slots.length)).toBe(390);
    expect(sum((t) => t.slots.filter((s) => s.kind === "video").length)).toBe(318);
    expect(sum((t) => t.slots.filter((s) => s.kind === "photo").length)).toBe(72);
    expect(sum((t) => t.texts.length)).toBe(282);
    expect(sum((t) => t.shapes.length)).toBe(33);
    expect(sum((t) => t.sfx.length)).toBe(62);
    expect(sum((t) => (t.aspect === "9:16" ? 1 : 0))).toBe(89);
    expect(sum((t) => (t.aspect === "1:1" ? 1 : 0))).toBe(4);
    expect(sum((t) => (t.isNew ? 1 : 0))).toBe(80);
  });

  it("counts slots after long opening slots are split: the records as written hold 383", () => {
    const written = [TRENDING, CINEMATIC, ROZOVAV, CREATOR, FESTIVE, BUSINESS].flat();
    expect(written.reduce((n, t) => n + t.slots.length, 0)).toBe(383);
    expect(written.reduce((n, t) => n + t.slots.filter((s) => s.kind === "photo").length, 0)).toBe(71);
  });
});
