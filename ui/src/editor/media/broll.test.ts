import { describe, expect, it } from "vitest";
import type { MediaInfo } from "../../app/media";
import { new_project } from "../../project/document";
import { add_track } from "../../project/model";
import { broll_ideas, name_tokens, place_broll } from "./broll";

const video = (fileName: string, durationSec = 5): MediaInfo => ({ path: `/m/${fileName}`, fileName, durationSec, hasVideo: true, hasAudio: false });
const said = (text: string, start: number) => text.split(" ").map((t, i) => ({ text: t, start: start + i, end: start + i + 0.5 }));

describe("B-roll ideas", () => {
  it("splits file names into words", () => {
    expect(name_tokens("SunsetBeach.mp4")).toEqual(["sunset", "beach"]);
    expect(name_tokens("my_dog-2024 at.the.park.mov")).toEqual(["dog", "the", "park"]);
  });

  it("matches spoken words to file names, even once and by a shared beginning", () => {
    const media = [video("SunsetBeach.mp4"), video("coffee.mp4"), { ...video("notes.mp3"), hasVideo: false }];
    const ideas = broll_ideas(said("we watched sunsets, then notes", 4), media);
    expect(ideas.map((i) => [i.word, i.time, i.count, i.media.map((m) => m.fileName)])).toEqual([
      ["sunsets", 6, 1, ["SunsetBeach.mp4"]],
    ]);
  });

  it("ranks by how often a word is said, gives each file to one word, keeps six, shows them in time order", () => {
    const media = ["mountain", "river", "forest", "desert", "ocean", "island", "volcano"].map((n) => video(`${n}.mp4`));
    media.push(video("mountainRiver.mp4"));
    const words = [
      ...said("volcano", 0),
      ...said("river river river", 10),
      ...said("mountain mountain", 20),
      ...said("forest desert ocean island", 30),
      ...said("about really 2024 yeah", 40),
    ];
    const ideas = broll_ideas(words, media);
    // island, said once and last, is the seventh idea
    expect(ideas.map((i) => i.word)).toEqual(["volcano", "river", "mountain", "forest", "desert", "ocean"]);
    expect(ideas[1].media.map((m) => m.fileName)).toEqual(["river.mp4", "mountainRiver.mp4"]);
    expect(ideas[2].media.map((m) => m.fileName)).toEqual(["mountain.mp4"]);
  });
});

describe("placing B-roll", () => {
  const picture: MediaInfo = { path: "/m/beach.jpg", fileName: "beach.jpg", durationSec: 0, hasVideo: false, hasAudio: false };
  it.each([
    ["a picture lasts 3 s", picture, 3],
    ["a 1 s video lasts 1 s", video("a.mp4", 1), 1],
    ["a 0.2 s video lasts 0.5 s", video("b.mp4", 0.2), 0.5],
    ["a long video lasts 3 s", video("c.mp4", 60), 3],
  ])("%s", (_, media, length) => {
    const doc = place_broll(new_project(), media, 2);
    const added = doc.tracks.filter((t) => t.kind === "video")[1].clips[0];
    expect(added.end - added.start).toBeCloseTo(length, 9);
    expect(added.id).toMatch(/^b/);
  });

  it("uses the top video track when free there, else adds a new one", () => {
    const base = add_track(new_project(), "video").document;
    const once = place_broll(base, video("one.mp4"), 1);
    const tracks = once.tracks.filter((t) => t.kind === "video");
    expect(tracks).toHaveLength(2);
    expect(tracks[1].clips[0]).toMatchObject({ label: "one", start: 1, end: 4, inPoint: 0 });
    const twice = place_broll(once, video("two.mp4"), 3);
    expect(twice.tracks.filter((t) => t.kind === "video").map((t) => t.clips.length)).toEqual([0, 1, 1]);
    const still = place_broll(new_project(), picture, 0).tracks.filter((t) => t.kind === "video")[1].clips[0];
    expect(still.still).toEqual({ path: "/m/beach.jpg" });
    expect(still.source).toBeUndefined();
  });
});
