import { describe, expect, it } from "vitest";
import { media, project } from "../project/fixture";
import { update_rozovav, type RozovavPerson } from "./multicam";
import { studio_episode } from "./test_episode";
import { add_text_clips, intro_cards, name_card, name_cards, outro_cards } from "./text_pieces";

const people: RozovavPerson[] = [
  { id: "host", name: "Asha", role: "Host" },
  { id: "guest", name: "Ravi", role: "" },
  { id: "quiet", name: "Meera", role: "Producer" },
];

const spans = (clips: { start: number; end: number }[]) => clips.map((c) => [c.start, c.end]);

describe("text pieces", () => {
  it.each([
    [{ name: "Asha", role: "Host" }, "Asha\nHost"],
    [{ name: "Ravi", role: "" }, "Ravi"],
  ])("a name card says the name, and the role on a second line when there is one (%o)", (person, words) => {
    const card = name_card(person, 12);
    expect(card).toMatchObject({ text: words, label: words, start: 12, end: 17 });
    expect(card.style).toEqual({ preset: "title", y: 0.76, size: 0.045, color: "#F5F4F0", align: "left", animation: "slide-up" });
    expect(card.id).toMatch(/^t/);
  });

  it("puts each card 0.5 s into the person's first segment, on the timeline of the cameras", () => {
    const transcript = [
      { text: "hello", start: 3, end: 3.4, speaker: "guest" },
      { text: "there", start: 3.5, end: 4, speaker: "guest" },
      { text: "welcome", start: 10, end: 10.6, speaker: "host" },
      { text: "again", start: 20, end: 20.6, speaker: "guest" },
    ];
    const doc = update_rozovav(studio_episode([0, 0], 60, people), { transcript });
    expect(name_cards(doc, people).map((c) => [c.text, c.start])).toEqual([
      ["Asha\nHost", 10.5],
      ["Ravi", 3.5],
      // never speaks: 2 + 6 × her place
      ["Meera\nProducer", 14],
    ]);
  });

  it("gives people who never speak cards at 2, 8 and 14 s", () => {
    expect(name_cards(studio_episode([0, 0], 60, people), people).map((c) => c.start)).toEqual([2, 8, 14]);
  });

  it.each([
    ["My Show", "Episode 4", [["My Show", 0, 4], ["Episode 4", 0.3, 4]]],
    ["My Show", "   ", [["My Show", 0, 4]]],
  ])("an intro for %s / %j", (show, title, want) => {
    const cards = intro_cards(show, title);
    expect(cards.map((c) => [c.text, c.start, c.end])).toEqual(want);
    expect(cards[0].style).toMatchObject({ preset: "title", y: 0.44, size: 0.075, animation: "blur-in" });
    if (cards[1]) expect(cards[1].style).toMatchObject({ preset: "subtitle", y: 0.56, color: "#B9B7BF" });
  });

  it.each([
    [60, [[55, 60], [55.3, 60]]],
    [3, [[0, 3], [0.3, 3]]],
    [5, [[0, 5], [0.3, 5]]],
  ])("the outro of an episode %s s long", (end, want) => {
    const cards = outro_cards("Thanks for watching", "My Show", end);
    expect(spans(cards)).toEqual(want);
    expect(cards.map((c) => c.text)).toEqual(["Thanks for watching", "My Show"]);
  });

  it("adds texts to the text track in start order, making the track when there is none", () => {
    const doc = project({ text: [{ id: "t0", label: "x", start: 1, end: 2 }], video: [media("v", 0, 30)] });
    const out = add_text_clips(doc, outro_cards("Bye", "Show", 30).concat(intro_cards("Show", "")));
    expect(out.tracks.find((t) => t.kind === "text")!.clips.map((c) => c.start)).toEqual([0, 1, 25, 25.3]);
    const bare = { ...doc, tracks: doc.tracks.filter((t) => t.kind !== "text") };
    expect(add_text_clips(bare, intro_cards("Show", "")).tracks[0]).toMatchObject({ kind: "text", label: "Text" });
    expect(add_text_clips(doc, [])).toBe(doc);
  });
});
