// @vitest-environment node
import { describe, expect, it } from "vitest";
import { clip, get, media, project, spans } from "../../project/fixture";
import type { TimelineClip } from "../../project/types";
import { reel_checkup } from "./checkup";
import { add_cold_open, add_hook_title, hook_ideas, hook_title_variants } from "./hooks";
import { spoken } from "./test_words";

/** A vertical reel of `d` seconds: 5 s clips, a title at 0, captions over 80 %, a closing question and music. */
function reel(d: number) {
  const video: TimelineClip[] = [];
  for (let t = 0; t < d; t += 5) video.push(media(`v${t}`, t, t + 5));
  const captions: TimelineClip[] = [];
  for (let t = 0; t < d * 0.8; t += 5) {
    const last = t + 5 >= d * 0.8;
    const words = spoken(last ? "so what would you do right?" : "we kept on talking about the plan for the week", t, 0.45, 0.4);
    captions.push(clip(`c${t}`, t, t + 5, { words }));
  }
  return project({ video, captions, text: [clip("t", 0, 3, { text: "Title" })], music: [media("m", 0, d)] });
}

describe("reel_checkup", () => {
  it.each([
    [30, 100, 85, []],
    [50, 86, 65, ["length"]],
  ])("a %s s reel scores %s and predicts %s %%", (d, score, percent, failed) => {
    const result = reel_checkup(reel(d));
    expect([result.score, result.predictedWatchPercent]).toEqual([score, percent]);
    expect(result.checks.filter((c) => !c.ok).map((c) => c.id)).toEqual(failed);
  });

  it("puts failed checks first, heaviest first, with their details and fixes", () => {
    const result = reel_checkup(project({ video: [media("v", 0, 60)] }, { aspect: "16:9" }));
    expect([result.score, result.predictedWatchPercent]).toEqual([12, 27]);
    expect(result.checks.map((c) => [c.id, c.ok, c.label, c.fix])).toEqual([
      ["hook", false, "Weak first 3 seconds", "hook"],
      ["captions", false, "No captions", "captions"],
      ["length", false, "On the long side", "trim"],
      ["pace", false, "Long shots", undefined],
      ["aspect", false, "Not vertical", "aspect"],
      ["ending", false, "Flat ending", undefined],
      ["music", false, "No music", "music"],
      ["pauses", true, "Tight, no dead air", undefined],
    ]);
    expect(result.checks.find((c) => c.id === "pace")!.detail).toBe("Shots last about 60 s. Try punch-in zooms or a cut every few seconds.");
    expect(result.checks.find((c) => c.id === "length")!.detail).toBe("60 s. Reels between 15 and 40 seconds keep the most viewers.");
  });

  it("measures quiet from the peaks when known, else from the gaps between caption words", () => {
    const doc = reel(30);
    const pauses = (peaks?: number[], d = doc) => reel_checkup(d, peaks).checks.find((c) => c.id === "pauses")!;
    expect(pauses(Array.from({ length: 100 }, (_, i) => (i < 20 ? 0.01 : 0.5)))).toMatchObject({
      ok: false,
      detail: "About 20% is quiet. Remove pauses to tighten it.",
      fix: "pauses",
    });
    const gappy = project({
      video: [media("v", 0, 10)],
      captions: [clip("c", 0, 10, { words: [{ text: "one", start: 0, end: 1 }, { text: "two.", start: 3, end: 3.5 }] })],
    });
    expect(pauses(undefined, gappy)).toMatchObject({ ok: false, detail: "About 16% is quiet. Remove pauses to tighten it." });
  });

  it("a caption clip without words counts its text spread over the clip, and a call to action ends well", () => {
    const doc = project({
      video: [media("v", 0, 4), media("w", 4, 8), media("x", 8, 12)],
      captions: [clip("c", 0, 12, { text: "please follow for part 2" })],
    });
    const result = reel_checkup(doc);
    expect(result.checks.find((c) => c.id === "ending")!.ok).toBe(true);
    expect(result.checks.find((c) => c.id === "music")).toMatchObject({ ok: false, label: "No music" });
  });
});

describe("hook ideas", () => {
  it.each([
    [
      "Why did 3 startups fail?",
      ["Why did 3 startups fail", "Why did 3 startups fail?", "3 startups: here's what happened", "Nobody tells you this", "Watch till the end"],
    ],
    [
      "\"We lost 2,000 rupees in one single bad week.\"",
      ["We lost 2,000 rupees in one single…", "Why we lost 2,000 rupees in one single…?", "2,000 rupees: here's what happened", "Nobody tells you this", "Watch till the end"],
    ],
    ["यह सच है।", ["यह सच है", "Nobody tells you this", "Watch till the end"]],
    ["3 दिन में सब बदल गया।", ["3 दिन में सब बदल गया", "Nobody tells you this", "3 दिन: here's what happened"]],
  ])("%s", (sentence, expected) => {
    expect(hook_title_variants(sentence)).toEqual(expected);
  });

  it("offers the three fixed ideas without captions", () => {
    expect(hook_ideas(project({})).map((i) => i.title)).toEqual(["Wait for it…", "You need to see this", "3 things I wish I knew"]);
  });

  it("takes the strongest sentences first, skips repeated titles and offers late lines as cold opens", () => {
    const words = [...spoken("it was a normal day."), ...spoken("Why did 3 startups fail?", 3)];
    const ideas = hook_ideas(project({ captions: [clip("c", 0, 6, { words })] }), 7);
    expect(ideas.map((i) => i.title)).toEqual([
      "Why did 3 startups fail",
      "Why did 3 startups fail?",
      "3 startups: here's what happened",
      "Nobody tells you this",
      "Watch till the end",
      "It was a normal day",
      "Why it was a normal day?",
    ]);
    expect(ideas[0]).toMatchObject({ why: "Opens with a question", coldOpen: { start: 3, text: "Why did 3 startups fail?" } });
    expect(ideas[5]).toMatchObject({ why: "A clear, complete thought" });
    expect(ideas[5].coldOpen).toBeUndefined();
  });

  it("puts a hook title on the first seconds", () => {
    const doc = add_hook_title(project({ video: [media("v", 0, 2)] }), "Big news");
    const title = doc.tracks.find((t) => t.kind === "text")!.clips[0];
    expect(title).toMatchObject({ text: "Big news", start: 0, end: 2, style: { preset: "boxed", y: 0.16, color: "#0B0B0F", size: 0.045 } });
  });

  it("opens on a line: copies of the range in front, everything but music later", () => {
    const before = project({
      video: [media("v", 0, 10, { linkId: "L", transitionIn: { id: "x" } })],
      audio: [media("a", 0, 10, { linkId: "L" })],
      captions: [clip("c", 0, 10, { words: [{ text: "hi", start: 5, end: 5.5 }] })],
      music: [media("m", 0, 10)],
    });
    const doc = add_cold_open(before, { start: 4, end: 6 });
    expect(spans(doc, "video")).toEqual([[0, 2], [2, 12]]);
    expect(spans(doc, "audio")).toEqual([[0, 2], [2, 12]]);
    const [copy] = doc.tracks.find((t) => t.kind === "video")!.clips;
    const [sound] = doc.tracks.find((t) => t.kind === "audio")!.clips;
    expect(copy).toMatchObject({ inPoint: 4 });
    expect(copy.id).not.toBe("v");
    expect(copy.transitionIn).toBeUndefined();
    expect(copy.linkId).toBe(sound.linkId);
    expect(copy.linkId).not.toBe("L");
    expect(get(doc, "c").words![0].start).toBe(7);
    expect(spans(doc, "music")).toEqual([[0, 10]]);
  });
});
