// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clip, get, media, project } from "../../project/fixture";
import type { ProjectDocument, TimelineClip } from "../../project/types";
import {
  MUSIC_TOO_SHORT,
  ONE_TAP_FIXES,
  content_kind,
  fit_music_to_reel,
  fix_by_id,
  fixes_for,
  has_fix_run,
  recommended_fixes,
  register_fix_run,
  set_hook_ideas,
  ONE_PERSON,
  look_for_two_people,
  set_two_people_probe,
  two_people_known,
} from "./fixes";

const wide = (id: string, start: number, end: number, extra: Partial<TimelineClip> = {}) =>
  media(id, start, end, { source: { path: `/m/${id}.mp4`, durationSec: 600, hasVideo: true, hasAudio: true, width: 1920, height: 1080 }, ...extra });
const silent = (id: string, start: number, end: number) =>
  media(id, start, end, { source: { path: `/m/${id}.mp4`, durationSec: 60, hasVideo: true, hasAudio: false } });
const song = (id: string, start: number, end: number, length = 200) =>
  clip(id, start, end, { source: { path: `/m/${id}.mp3`, durationSec: length, hasAudio: true, hasVideo: false } });
const caption = (id: string, start: number, end: number, text: string) => clip(id, start, end, { text });
const multicam = (id: string, start: number, end: number) => media(id, start, end, { multi: { id: "g1", angle: 0 } });
const clicks = (id: string) => media(id, 0, 5, { recording: { clicks: [{ t: 1, x: 0.5, y: 0.5 }] } });

const EMPTY = project({});
const TALK = project({ video: [media("v", 0, 10)] });

// Give every fix a run for the duration of a test, so the rules are what is tested.
let undo: (() => void)[] = [];
function register_all() {
  for (const f of ONE_TAP_FIXES) if (!has_fix_run(f.id)) undo.push(register_fix_run(f.id, async ({ project }) => project));
}
afterEach(() => {
  for (const u of undo) u();
  undo = [];
  set_hook_ideas(null);
  set_two_people_probe(null);
});

describe("blocked and done, for every fix", () => {
  beforeEach(() => set_hook_ideas((p) => (p.tracks.some((t) => t.kind === "captions" && t.clips.length) ? ["idea"] : [])));

  // [id, a project where it is blocked (or null: never), the message, a project it can run on]
  const blocked: [string, ProjectDocument | null, string, ProjectDocument][] = [
    ["multicam", TALK, "Add a podcast with several cameras first.", project({ video: [multicam("m", 0, 5)] })],
    ["click-zoom", TALK, "Record your screen first.", project({ video: [clicks("r")] })],
    ["captions", project({ video: [silent("s", 0, 5)] }), "Add a video with sound first.", TALK],
    ["remove-pauses", EMPTY, "Add a video with sound first.", TALK],
    ["split-scenes", project({ music: [song("m", 0, 5)] }), "Add a video first.", TALK],
    ["cut-to-beat", project({ video: [media("a", 0, 5), media("b", 5, 9)] }), "Add music first.", project({ video: [media("a", 0, 5), media("b", 5, 9)], music: [song("m", 0, 9)] })],
    ["cut-to-beat", project({ video: [media("a", 0, 5)], music: [song("m", 0, 9)] }), "Needs two or more clips.", project({ video: [media("a", 0, 5), media("b", 5, 9)], music: [song("m", 0, 9)] })],
    ["fit-music", TALK, "Add music first.", project({ video: [media("a", 0, 5)], music: [song("m", 0, 9)] })],
    ["fit-music", project({ music: [song("m", 0, 9)] }), "Add a video first.", project({ video: [media("a", 0, 5)], music: [song("m", 0, 9)] })],
    ["fit-9-16", null, "", EMPTY],
    ["follow-speaker", project({ video: [clip("t", 0, 5)] }), "Add a video first.", TALK],
    ["clean-voice", project({ video: [silent("s", 0, 5)] }), "Add a video with sound first.", TALK],
    ["hook-title", TALK, "Add captions first.", project({ video: [media("v", 0, 10)], captions: [caption("c", 0, 2, "the best line")] })],
    ["end-card", project({ text: [clip("t", 0, 3)] }), "Add a video or photo first.", project({ video: [clip("p", 0, 3, { still: { path: "/p.png" } })] })],
    ["add-intro", EMPTY, "Add a video or photo first.", TALK],
    ["add-lower-third", EMPTY, "Add a video or photo first.", TALK],
    ["smooth-transitions", project({ video: [media("a", 0, 5), media("b", 6, 9)] }), "Add two clips side by side first.", project({ video: [media("a", 0, 5), media("b", 5.02, 9)] })],
    ["punch-ins", project({ video: [silent("s", 0, 5)] }), "Add a video with sound first.", TALK],
    ["warm-look", project({ audio: [song("a", 0, 5)] }), "Add a video first.", TALK],
    ["loudness", project({ music: [song("m", 0, 5)] }), "Add a video with sound first.", TALK],
    ["mute", null, "", EMPTY],
  ];
  it.each(blocked)("%s: blocked with its sentence, runnable otherwise", (id, bad, message, good) => {
    const fix = fix_by_id(id)!;
    if (bad) expect(fix.blocked(bad)).toBe(message);
    expect(fix.blocked(good)).toBeNull();
  });

  it("hook title without an idea says no strong line was found", () => {
    set_hook_ideas(() => []);
    const doc = project({ video: [media("v", 0, 10)], captions: [caption("c", 0, 2, "words here")] });
    expect(fix_by_id("hook-title")!.blocked(doc)).toBe("No strong line found yet.");
  });

  const done: [string, ProjectDocument, ProjectDocument][] = [
    ["click-zoom", project({ video: [clicks("r")] }), project({ video: [media("r", 0, 5, { zoomKeys: [{ t: 1, zoom: 1.5, x: 0.5, y: 0.5 }] })] })],
    ["captions", TALK, project({ video: [media("v", 0, 10)], captions: [caption("c", 0, 2, "hi")] })],
    ["fit-9-16", project({}, { aspect: "16:9" }), project({}, { aspect: "9:16" })],
    [
      "follow-speaker",
      project({ video: [media("a", 0, 5, { cropPath: { mode: "active_speaker", layout: "single", keyframes: [] } }), media("b", 5, 9)] }),
      project({ video: [media("a", 0, 5, { cropPath: { mode: "active_speaker", layout: "single", keyframes: [] } }), clip("t", 5, 9)] }),
    ],
    ["end-card", TALK, project({ video: [media("v", 0, 5)], text: [clip("g", 5, 8, { graphic: { id: "outro-follow" } })] })],
    ["add-intro", TALK, project({ video: [media("v", 3, 5)], text: [clip("g", 0, 3, { graphic: { id: "intro-ember" } })] })],
    [
      "smooth-transitions",
      project({ video: [media("a", 0, 5), media("b", 5, 9), media("c", 9, 12, { transitionIn: { kind: "fade" } })] }),
      project({ video: [media("a", 0, 5), media("b", 5, 9, { transitionIn: { kind: "fade" } }), media("c", 9, 12, { transitionIn: { kind: "fade" } })] }),
    ],
  ];
  it.each(done)("%s: done only once the project has it", (id, before, after) => {
    const fix = fix_by_id(id)!;
    expect(fix.done!(before)).toBe(false);
    expect(fix.done!(after)).toBe(true);
  });

  it("only the fixes with a done rule claim to be done", () => {
    const with_done = ONE_TAP_FIXES.filter((f) => f.done).map((f) => f.id).sort();
    expect(with_done).toEqual(done.map((d) => d[0]).sort());
  });
});

describe("where fixes are offered", () => {
  it("lists the fixes of a place whose condition holds, in catalogue order", () => {
    register_all();
    const doc = project({ video: [media("v", 0, 10)] });
    expect(fixes_for("music", doc).map((f) => f.id)).toEqual(["cut-to-beat", "fit-music", "loudness", "mute"]);
    expect(fixes_for("video", doc).map((f) => f.id)).not.toContain("multicam");
    expect(fixes_for("video", project({ video: [multicam("m", 0, 5)] })).map((f) => f.id)).toContain("multicam");
    expect(fixes_for("project", doc).map((f) => f.id)).not.toContain("click-zoom");
    expect(fixes_for("project", project({ video: [clicks("r")] })).map((f) => f.id)).toContain("click-zoom");
  });

  it("keeps a fix without a run hidden until its subsystem registers one", () => {
    const doc = project({ video: [media("v", 0, 10)] });
    for (const id of ["click-zoom", "warm-look", "clean-voice"]) {
      expect(fix_by_id(id)!.onlyWhen(doc)).toBe(false);
    }
    expect(fixes_for("project", doc).map((f) => f.id)).not.toContain("warm-look");
    const drop = register_fix_run("warm-look", async ({ project }) => project);
    expect(fixes_for("project", doc).map((f) => f.id)).toContain("warm-look");
    drop();
    expect(fixes_for("project", doc).map((f) => f.id)).not.toContain("warm-look");
  });

  it("looks for two people only when the fix runs, once per set of sources, and remembers the answer", async () => {
    register_all();
    let answer!: (two: boolean) => void;
    const probe = vi.fn(() => new Promise<boolean>((resolve) => (answer = resolve)));
    set_two_people_probe(probe);
    const doc = project({ video: [wide("pod-a", 0, 30), wide("pod-b", 30, 60), wide("pod-a", 60, 90)] });
    // Offered while nobody has looked; menus, the search and recommendations never look.
    expect(fixes_for("project", doc).map((f) => f.id)).toContain("follow-speaker");
    expect(recommended_fixes(doc).steps.map((f) => f.id)).not.toContain("follow-speaker");
    expect(two_people_known(doc)).toBeUndefined();
    expect(probe).not.toHaveBeenCalled();
    const first = look_for_two_people(doc);
    const joined = look_for_two_people({ ...doc, name: "edited" });
    expect(probe).toHaveBeenCalledTimes(1);
    answer(true);
    expect(await first).toBe(true);
    expect(await joined).toBe(true);
    expect(two_people_known(doc)).toBe(true);
    expect(fix_by_id("follow-speaker")!.worthIt!(doc)).toBe(true);
    expect(recommended_fixes({ ...doc, aspect: "9:16" }).steps.map((f) => f.id)).toContain("follow-speaker");
    // narrow or silent sources never look and never offer
    const phone = project({ video: [media("phone", 0, 5)] });
    expect(await look_for_two_people(phone)).toBe(false);
    expect(fixes_for("project", phone).map((f) => f.id)).not.toContain("follow-speaker");
    expect(probe).toHaveBeenCalledTimes(1);
  });

  it("one person found: not offered again, and the run says why; a failed look is tried again", async () => {
    const doc = project({ video: [wide("solo", 0, 30)] });
    set_two_people_probe(() => Promise.reject(new Error("We couldn't get the face finder.")));
    const ctx = { project: doc, note: () => {}, signal: new AbortController().signal };
    await expect(fix_by_id("follow-speaker")!.run(ctx)).rejects.toThrow("We couldn't get the face finder.");
    expect(two_people_known(doc)).toBeUndefined();
    set_two_people_probe(async () => false);
    await expect(fix_by_id("follow-speaker")!.run(ctx)).rejects.toThrow(ONE_PERSON);
    expect(two_people_known(doc)).toBe(false);
    expect(fixes_for("project", doc).map((f) => f.id)).not.toContain("follow-speaker");
  });
});

describe("the kind of content", () => {
  const words = (n: number) => Array.from({ length: n }, (_, i) => `w${i}`).join(" ");
  const cases: [string, ProjectDocument, string][] = [
    ["no sound at all", project({ video: [silent("s", 0, 30)] }), "broll"],
    ["sound but no caption words", project({ video: [media("v", 0, 30)] }), "talking"],
    ["sound with few caption words", project({ video: [media("v", 0, 30)], captions: [caption("c", 0, 30, words(10))] }), "broll"],
    ["sound with plenty of words", project({ video: [media("v", 0, 30)], captions: [caption("c", 0, 30, words(40))] }), "talking"],
    ["landscape, longer than 120 s", project({ video: [wide("w", 0, 121)] }), "rozovav"],
    ["landscape, 120 s or shorter", project({ video: [wide("w", 0, 120)] }), "talking"],
    ["a multicam clip", project({ video: [multicam("m", 0, 30)] }), "rozovav"],
    ["a stacked crop path", project({ video: [media("v", 0, 30, { cropPath: { layout: "stacked", keyframes: [] } })] }), "rozovav"],
    ["a single crop path", project({ video: [media("v", 0, 30, { cropPath: { layout: "single", keyframes: [] } })] }), "talking"],
  ];
  it.each(cases)("%s", (_, doc, kind) => expect(content_kind(doc)).toBe(kind));
});

describe("recommended fixes", () => {
  beforeEach(register_all);

  it("keeps a hook title blocked only by captions when captions is a step", () => {
    const doc = project({ video: [media("v", 0, 30)] }, { aspect: "9:16" });
    const { kind, steps } = recommended_fixes(doc);
    expect(kind).toBe("talking");
    // fit-9-16 is done, click-zoom is not offered, follow-speaker waits until two people are known
    expect(steps.map((f) => f.id)).toEqual(["captions", "remove-pauses", "punch-ins", "hook-title", "loudness"]);
  });

  it("drops a hook title blocked by captions when captions can't be a step", () => {
    // captions are done (a caption clip without words), so the hook title stays blocked
    const doc = project({ video: [media("v", 0, 30)], captions: [clip("c", 0, 1)] }, { aspect: "16:9" });
    expect(recommended_fixes(doc).steps.map((f) => f.id)).toEqual(["remove-pauses", "punch-ins", "loudness", "fit-9-16"]);
  });

  it("recommends for footage without talking", () => {
    const doc = project({ video: [silent("s", 0, 5), silent("t", 5, 9)], music: [song("m", 0, 9)] }, { aspect: "16:9" });
    expect(recommended_fixes(doc)).toMatchObject({ kind: "broll" });
    expect(recommended_fixes(doc).steps.map((f) => f.id)).toEqual(["fit-9-16", "cut-to-beat", "warm-look"]);
  });
});

describe("fitting music to the reel", () => {
  const cases: [string, TimelineClip, number[], number, { inPoint: number; end: number; fadeOut: number }, boolean][] = [
    ["no beats: start at 0, 1 s fade", song("m", 0, 60, 200), [], 30, { inPoint: 0, end: 30, fadeOut: 1 }, false],
    ["first early beat, fade over two beats", song("m", 2, 60, 200), [0.7, 1.4, 2.1, 2.8], 32, { inPoint: 0.7, end: 32, fadeOut: 1.4 }, false],
    ["a beat past 8 s is no start", song("m", 0, 60, 200), [9, 10, 11], 20, { inPoint: 0, end: 20, fadeOut: 2 }, false],
    ["the fade stops at 3 s", song("m", 0, 60, 200), [1, 4, 7], 20, { inPoint: 1, end: 20, fadeOut: 3 }, false],
    ["a song shorter than the reel ends early", song("m", 0, 60, 20), [1, 1.5], 40, { inPoint: 1, end: 19, fadeOut: 1 }, true],
    ["within 0.05 s is long enough", song("m", 0, 60, 30.04), [], 30.08, { inPoint: 0, end: 30.04, fadeOut: 1 }, false],
  ];
  it.each(cases)("%s", (_, music, beats, videoEnd, patch, short) => {
    const fitted = fit_music_to_reel(music, beats, videoEnd);
    expect(fitted.patch.inPoint).toBeCloseTo(patch.inPoint, 6);
    expect(fitted.patch.end).toBeCloseTo(patch.end, 6);
    expect(fitted.patch.fadeOut).toBeCloseTo(patch.fadeOut, 6);
    expect(fitted.tooShort).toBe(short);
  });
  it("has the note for a short song", () => expect(MUSIC_TOO_SHORT).toBe("The song is shorter than your reel, so it ends early."));
});

describe("runs built into the editor", () => {
  const ctx = (doc: ProjectDocument, c?: TimelineClip) => ({ project: doc, clip: c, note: () => {}, signal: new AbortController().signal });
  const applied = async (id: string, doc: ProjectDocument, c?: TimelineClip) => {
    const out = await fix_by_id(id)!.run(ctx(doc, c));
    return typeof out === "function" ? out(doc) : out;
  };

  it("balances voice and music", async () => {
    const doc = project({ video: [media("v", 0, 5, { volume: 0.4 }), silent("s", 5, 9)], audio: [{ ...song("a", 0, 5), volume: 2 }], music: [song("m", 0, 9)] });
    const out = await applied("loudness", doc);
    expect([get(out, "v").volume, get(out, "s").volume, get(out, "a").volume, get(out, "m").volume]).toEqual([1, undefined, 1, 0.3]);
  });

  it("dissolves every touching cut and leaves gaps alone", async () => {
    const doc = project({ video: [media("a", 0, 5), media("b", 5.03, 9), media("c", 10, 12)] });
    const out = await applied("smooth-transitions", doc);
    expect(get(out, "b").transitionIn).toEqual({ kind: "cross-dissolve", duration: 0.4, ease: "inOut" });
    expect(get(out, "c").transitionIn).toBeUndefined();
  });

  it("mutes only the clip it is run on, and is a no-op without one", async () => {
    const doc = project({ video: [media("a", 0, 5), media("b", 5, 9)] });
    const out = await applied("mute", doc, get(doc, "b"));
    expect([get(out, "a").volume, get(out, "b").volume]).toEqual([undefined, 0]);
    expect(await applied("mute", doc)).toBe(doc);
  });

  it("puts the intro at the start, the end card after the last clip and the lower third on the first picture", async () => {
    const doc = project({ video: [media("a", 2, 6), media("b", 6, 9)], text: [clip("t", 1, 2)] });
    const graphic = (out: ProjectDocument, id: string) => out.tracks.flatMap((t) => t.clips).find((c) => (c.graphic as { id?: string } | undefined)?.id === id)!;
    const intro = await applied("add-intro", doc);
    const opener = graphic(intro, "intro-ember");
    expect(opener.start).toBe(0);
    // everything else moves up by the intro's length
    expect(get(intro, "a").start).toBeCloseTo(2 + opener.end, 9);
    expect(fix_by_id("add-intro")!.done!(intro)).toBe(true);
    const end = graphic(await applied("end-card", doc), "outro-follow");
    expect(end.start).toBe(9);
    expect(fix_by_id("end-card")!.done!(await applied("end-card", doc))).toBe(true);
    expect(graphic(await applied("add-lower-third", doc), "lt-name-role").start).toBe(2.5);
  });

  it("switches to 9:16 and changes nothing when already there", async () => {
    expect((await applied("fit-9-16", project({}, { aspect: "16:9" }))).aspect).toBe("9:16");
    const vertical = project({}, { aspect: "9:16" });
    expect(await applied("fit-9-16", vertical)).toBe(vertical);
  });
});
