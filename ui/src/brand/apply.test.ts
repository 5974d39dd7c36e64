import { beforeEach, describe, expect, it } from "vitest";
import { apply_brand } from "../graphics/catalogue";
import { media, project, spans } from "../project/fixture";
import type { ProjectDocument, TimelineClip } from "../project/types";
import { apply_brand_kit, remove_brand } from "./apply";
import { BRAND_KITS_KEY, load_brand_kits, new_brand_kit, save_brand_kits, type BrandKit } from "./kits";

const intro = { path: "/brand/intro.mp4", fileName: "intro.mp4", durationSec: 3, hasVideo: true, hasAudio: true };
const outro = { path: "/brand/outro.mp4", fileName: "outro.mp4", durationSec: 4, hasVideo: true, hasAudio: false };

function kit(extra: Partial<BrandKit> = {}): BrandKit {
  return { ...new_brand_kit("Chai Talk"), logo: { path: "/brand/logo.png" }, accent: "#2FD4A3", textColor: "#FFE2B8", handle: "chaitalk", ...extra };
}

function episode(): ProjectDocument {
  const texts: TimelineClip[] = [
    { id: "t1", label: "Hi", text: "Hi", start: 1, end: 3, style: { preset: "title", color: "#F5F4F0" } },
    { id: "t2", label: "Boxed", text: "Boxed", start: 4, end: 6, style: { preset: "boxed", color: "#F5F4F0" } },
    { id: "g1", label: "Graphic", start: 7, end: 9, graphic: { id: "lt-name-role" } },
  ];
  const words = [{ text: "hi", start: 2, end: 2.5 }];
  return project(
    { text: texts, captions: [{ id: "c1", label: "hi", start: 2, end: 2.5, words }], video: [media("v1", 0, 20, { linkId: "l1" })], audio: [media("a1", 0, 20, { linkId: "l1" })] },
    { markers: [5], captionStyle: "bold-pop" },
  );
}

const roles = (doc: ProjectDocument) => doc.tracks.flatMap((t) => t.clips.filter((c) => c.brandRole).map((c) => [t.kind, c.brandRole, c.start, c.end]));
const text_style = (doc: ProjectDocument, id: string) => doc.tracks.flatMap((t) => t.clips).find((c) => c.id === id)!.style;

beforeEach(() => localStorage.clear());

describe("apply_brand_kit", () => {
  it("adds the intro and outro once when applied twice, and recolours the texts both times", () => {
    const once = apply_brand_kit(episode(), kit({ intro, outro }));
    // The intro pushes everything 3 s later: clips, caption words and markers.
    expect(spans(once, "video")).toEqual([[0, 3], [3, 23], [23, 27]]);
    expect(spans(once, "audio")).toEqual([[0, 3], [3, 23]]);
    expect(once.tracks.find((t) => t.kind === "captions")!.clips[0].words).toEqual([{ text: "hi", start: 5, end: 5.5 }]);
    expect(once.markers).toEqual([8]);
    expect(roles(once)).toEqual([["video", "intro", 0, 3], ["video", "outro", 23, 27], ["audio", "intro", 0, 3]]);
    const [video_intro] = once.tracks.find((t) => t.kind === "video")!.clips;
    const [sound_intro] = once.tracks.find((t) => t.kind === "audio")!.clips;
    expect(video_intro).toMatchObject({ label: "intro", inPoint: 0, source: intro });
    expect(sound_intro).toMatchObject({ label: "intro · sound", volume: 1, linkId: video_intro.linkId });
    expect(video_intro.id).toMatch(/^v/);
    expect(video_intro.linkId).toMatch(/^l/);

    const recoloured = { ...once, tracks: once.tracks.map((t) => (t.kind === "text" ? { ...t, clips: t.clips.map((c) => (c.style ? { ...c, style: { ...c.style, color: "#000001" } } : c)) } : t)) };
    const twice = apply_brand_kit(recoloured, kit({ intro, outro, textColor: "#FF4A2B" }));
    expect(roles(twice)).toEqual(roles(once));
    expect(spans(twice, "video")).toEqual(spans(once, "video"));
    expect(text_style(twice, "t1")).toMatchObject({ color: "#FF4A2B", boxColor: "#2FD4A3" });
  });

  it("gives boxed texts dark letters on the accent, the others the kit's text colour", () => {
    const out = apply_brand_kit(episode(), kit());
    expect(text_style(out, "t1")).toEqual({ preset: "title", color: "#FFE2B8", boxColor: "#2FD4A3" });
    expect(text_style(out, "t2")).toEqual({ preset: "boxed", color: "#0B0B0F", boxColor: "#2FD4A3" });
    expect(text_style(out, "g1")).toBeUndefined();
  });

  it.each([
    [undefined, "bold-pop"],
    ["karaoke", "karaoke"],
  ])("with captionStyleId %s the caption style is %s", (captionStyleId, want) => {
    expect(apply_brand_kit(episode(), kit({ captionStyleId })).captionStyle).toBe(want);
  });

  it("copies the kit into brand, which the graphics then read, and remove_brand takes it away", () => {
    save_brand_kits([kit({ id: "bk1" })]);
    const out = apply_brand_kit(episode(), kit({ id: "bk1" }));
    expect(out.brand).toEqual({
      kitId: "bk1", logo: { path: "/brand/logo.png" }, logoCorner: "top-right", logoOpacity: 0.9, logoSize: 0.16,
      accent: "#2FD4A3", textColor: "#FFE2B8", handle: "chaitalk",
    });
    expect(apply_brand(out, { id: "lt-social" }).fields!.handle).toBe("@chaitalk");
    expect(apply_brand(out, { id: "intro-ember" }).colors).toEqual({ accent: "#2FD4A3", text: "#FFE2B8" });
    const removed = remove_brand(out);
    expect("brand" in removed).toBe(false);
    expect(removed.tracks).toBe(out.tracks);
    expect(remove_brand(removed)).toBe(removed);
  });

  it("sends only a picked logo file, never a logo made of text", () => {
    expect(apply_brand_kit(episode(), kit({ logo: "/etc/passwd" as unknown as BrandKit["logo"] })).brand).toMatchObject({ logo: null });
  });
});

describe("brand kits in storage", () => {
  it("start as a new kit and round-trip", () => {
    expect(new_brand_kit()).toMatchObject({ name: "My channel", logoCorner: "top-right", logoOpacity: 0.9, logoSize: 0.16, accent: "#FFB547", textColor: "#F5F4F0" });
    expect(new_brand_kit().id).toMatch(/^bk/);
    save_brand_kits([kit({ id: "bk1" })]);
    expect(load_brand_kits().map((k) => k.id)).toEqual(["bk1"]);
  });

  it("keep an unreadable list aside before the first save", () => {
    localStorage.setItem(BRAND_KITS_KEY, "[{broken");
    expect(load_brand_kits()).toEqual([]);
    save_brand_kits([kit({ id: "bk2" })]);
    expect(localStorage.getItem(`${BRAND_KITS_KEY}.damaged`)).toBe("[{broken");
  });
});
