import { afterEach, describe, expect, it } from "vitest";
import { clip, media, project } from "../project/fixture";
import { build_export_request, export_frame_size, set_graphic_jobs_source, to_export_color, transition_id } from "./request";
import { frame_count, frame_name } from "./jobs";
import { graphic_jobs } from "../graphics/catalogue";
import { clean_file_name, progress_note, time_left_text } from "./ExportDialog";

const OPTIONS = { quality: "standard" as const, outputPath: "/out/a.mp4" };

describe("to_export_color", () => {
  afterEach(() => document.documentElement.style.removeProperty("--kav-test-paper"));
  it.each([
    ["#12abEF", "#12abEFFF"],
    ["#12345678", "#12345678"],
    [" transparent ", "#00000000"],
    ["red", "#FFFFFFFF"],
    ["rgb(1,2,3)", "#FFFFFFFF"],
    ["", "#FFFFFFFF"],
    [undefined, "#FFFFFFFF"],
  ])("%s gives %s", (text, expected) => {
    expect(to_export_color(text)).toBe(expected);
  });
  it("reads a variable, and a colour mix of it takes the percentage as opacity", () => {
    document.documentElement.style.setProperty("--kav-test-paper", "#F5F4F0");
    expect(to_export_color("var(--kav-test-paper)")).toBe("#F5F4F0FF");
    expect(to_export_color("color-mix(in srgb, var(--kav-test-paper) 55%, transparent)")).toBe("#F5F4F08C");
    expect(to_export_color("var(--kav-not-set)", "#0B0B0FFF")).toBe("#0B0B0FFF");
    expect(to_export_color("color-mix(in srgb, #123456 50%, transparent)", "#0B0B0FFF")).toBe("#0B0B0F80");
  });
});

describe("clean_file_name and the running notes", () => {
  it.each([
    ['Ep 4: "Why?" / part <1>', "Ep 4 Why  part 1"],
    ["  spaced  out  ", "spaced  out"],
    ["a\\b|c*d", "abcd"],
    ["???", ""],
  ])("%s becomes %s", (name, expected) => expect(clean_file_name(name)).toBe(expected));

  it("keeps the retried note after the retry stage passes, below the stage notes", () => {
    expect(progress_note("retrying", true)).toBe("That try didn't work. Making it another way…");
    expect(progress_note("encoding", true)).toBe("Making your episode another way…");
    expect(progress_note("checking", true)).toBe("Checking the finished file…");
    expect(progress_note("encoding", false)).toBeUndefined();
  });
  it.each([
    [undefined, "Working out how long this takes…"],
    [59, "Less than a minute left"],
    [89, "About 1 minute left"],
    [150, "About 3 minutes left"],
  ])("%s seconds left reads %s", (s, text) => expect(time_left_text(s)).toBe(text));
});

describe("export_frame_size, frame names and counts", () => {
  it.each([
    ["9:16", "draft", [720, 1280]],
    ["9:16", "standard", [1080, 1920]],
    ["16:9", "high", [1920, 1080]],
    ["4:5", "ultra", [2160, 2700]],
    ["1:1", "draft", [720, 720]],
  ])("%s %s is %s", (aspect, quality, size) => expect(export_frame_size({ aspect, quality })).toEqual(size));

  it("makes one frame per frame time, at least one", () => {
    expect(frame_count({ start: 1, end: 3 }, 30)).toBe(60);
    expect(frame_count({ start: 0, end: 0.01 }, 30)).toBe(1);
    expect(frame_name(0, 0)).toBe("g0_00000.png");
    expect(frame_name(0, 59)).toBe("g0_00059.png");
    expect(frame_name(12, 3)).toBe("g12_00003.png");
  });
});

describe("build_export_request", () => {
  afterEach(() => set_graphic_jobs_source(graphic_jobs));

  const episode = () =>
    project(
      {
        text: [
          clip("t1", 0, 2, { text: "Hello", style: { preset: "subtitle", y: 0.95, size: 0.05, color: "#FFFFFF", align: "center" } }),
          clip("blank", 1, 2, { text: "   ", label: "   " }),
          clip("sticker", 1, 2, { text: "x", sticker: "star" }),
        ],
        captions: [
          clip("c1", 0, 1, { text: "Hi there", label: "Ana: Hi there" }),
          clip("c2", 1, 2, { text: "Plain", label: "Plain" }),
        ],
        video: [media("v1", 0, 2, { linkId: "L1" }), media("v2", 2, 4, { linkId: "L2", transitionIn: { kind: "slide", duration: 0.5 } })],
        audio: [
          media("a1", 0, 2.04, { linkId: "L1", volume: 2 }),
          media("a2", 2.04, 4, { linkId: "L2", fadeIn: 0.1 }),
          clip("fx", 1, 1.5, { sfx: "whoosh", volume: 0.5 }),
        ],
        music: [media("m1", 0, 4, { volume: 0.3 })],
      },
      { aspect: "9:16", fps: 30, safeLock: true, rozovav: { loudness: -16 } },
    );

  it("keeps its keys in one order across two builds, without undefined values", () => {
    const a = JSON.stringify(build_export_request(episode(), "9:16", OPTIONS));
    const b = JSON.stringify(build_export_request(episode(), "9:16", OPTIONS));
    expect(a).toBe(b);
    const request = JSON.parse(a);
    expect(Object.keys(request)).toEqual([
      // the dialog (imported above) loads the caption catalogue, which supplies the caption style
      "aspect", "quality", "fps", "videoClips", "audioClips", "textOverlays", "captions", "captionStyle", "shapes", "duck",
      "graphicJobs", "outputPath", "loudness",
    ]);
    expect(request.loudness).toBe(-16);
  });

  it("sends clips, sounds, texts and captions as the back end reads them", () => {
    const r = build_export_request(episode(), "9:16", OPTIONS) as Record<string, any>;
    expect(r.videoClips.map((c: any) => c.path)).toEqual(["/media/v1.mp4", "/media/v2.mp4"]);
    expect(JSON.parse(JSON.stringify(r.videoClips[1].transitionIn))).toEqual({
      kind: "push-left", duration: 0.5, recipe: { a: { x: -1, y: 0 }, b: { x: 1, y: 0 }, mix: "over" },
    });
    expect(r.videoClips[0].layer).toBe(0);
    // voice, then music, then effects; volume clamped to 150 %
    expect(r.audioClips.map((c: any) => [c.bus, c.volume])).toEqual([["voice", 1.5], ["voice", 1], ["music", 0.3], ["sfx", 0.5]]);
    // the voice after the cut continues the linked picture's transition
    expect(r.audioClips[1]).toMatchObject({ leadIn: 0.5, fadeIn: 0.5 });
    expect(r.audioClips[0]).toMatchObject({ leadIn: 0, fadeOut: 0.5 });
    expect(r.audioClips[3]).toMatchObject({ path: "", sfx: "whoosh", speed: 1, fadeIn: 0, leadIn: 0 });
    // blank and sticker texts are left out; safe placement holds a 9:16 text above the bottom margin
    expect(r.textOverlays).toHaveLength(1);
    expect(r.textOverlays[0]).toMatchObject({ text: "Hello", y: 0.78, insetL: 0, insetR: 0.12, color: "#FFFFFFFF" });
    expect(r.captions[0]).toEqual({ text: "Hi there", start: 0, end: 1, words: [], speaker: "Ana" });
    expect(r.captions[1].speaker).toBeUndefined();
  });

  it("takes the frame rate from the options, then the project, then 30, and sends the graphic jobs", () => {
    set_graphic_jobs_source((_, fps) => [{ ref: { id: "lower-third" }, start: 0, end: 2 / fps, layer: "top" }]);
    const doc = episode();
    expect(build_export_request(doc, "9:16", { ...OPTIONS, fps: 60 }).fps).toBe(60);
    expect(build_export_request(doc, "9:16", OPTIONS).graphicJobs).toEqual([{ ref: { id: "lower-third" }, start: 0, end: 2 / 30, layer: "top" }]);
    expect(build_export_request({ ...doc, fps: undefined }, "16:9", OPTIONS).fps).toBe(30);
  });

  it("maps stored transition kinds to catalogue ids", () => {
    expect([transition_id("fade"), transition_id("dissolve"), transition_id("zoom"), transition_id("spin"), transition_id("nope")]).toEqual([
      "fade", "cross-dissolve", "zoom-in", "spin", "cross-dissolve",
    ]);
  });

  it("sends each transition with the catalogue's recipe, its default length when none is stored, and no overlay", () => {
    const cut = (transitionIn: Record<string, unknown>) =>
      (build_export_request(project({ video: [media("a", 0, 3), media("b", 3, 6, { transitionIn })] }), "16:9", OPTIONS).videoClips as Record<string, any>[])[1].transitionIn;
    expect(cut({ kind: "dip-black", duration: 1, ease: "inOut" })).toEqual({
      kind: "dip-black", duration: 1, ease: "inOut", recipe: { mix: "cut", dip: { color: "#000000", gamma: 1 } },
    });
    expect(cut({ kind: "glitch" })).toEqual({ kind: "glitch", duration: 0.4, recipe: { mix: "cut", rgb: { amount: 0.03, jitter: true } } });
    expect(cut({ kind: "zoom", duration: 0.3 }).recipe.mix).toBe("cut");
  });

  it("draws the catalogue's graphic jobs (graphic clips and transition overlays) and sends the brand logo's path", () => {
    const doc = project(
      {
        text: [clip("g1", 1, 3, { graphic: { id: "lt-name-role" } })],
        video: [media("a", 0, 3), media("b", 3, 6, { transitionIn: { kind: "light-leak", duration: 0.6, ease: "inOut" } })],
      },
      { fps: 30, brand: { logo: { path: "/brand/logo.png" } } },
    );
    const r = build_export_request(doc, "16:9", OPTIONS);
    expect(r.graphicJobs).toEqual([
      { ref: { id: "lt-name-role" }, start: 1, end: 3, layer: "top" },
      { ref: { id: "fx-light-leak", fields: {} }, start: 2.4, end: 3, layer: "picture" },
    ]);
    expect(r.logo).toBe("/brand/logo.png");
  });
});
