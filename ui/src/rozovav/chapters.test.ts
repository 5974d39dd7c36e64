import { describe, expect, it } from "vitest";
import { chapter_list_text, chapter_words, chapters_on_timeline, find_chapters, format_chapter_time } from "./chapters";
import { update_rozovav } from "./multicam";
import { ripple_delete } from "./ripple";
import { studio_episode } from "./test_episode";

const TOPICS = ["garden tomato", "bicycle repair", "market prices", "ocean sailing", "violin practice", "bread baking", "mountain hiking", "chess opening", "coffee roasting", "winter camping"];

/** An hour of talk: ten six-minute topics, a word every two seconds, each topic's words among filler. */
function hour_of_talk() {
  const words = [];
  for (let t = 0; t < 3600; t += 2) {
    const topic = TOPICS[Math.floor(t / 360)].split(" ");
    const k = t / 2;
    const text = k % 3 === 0 ? topic[0] : k % 3 === 1 ? topic[1] : ["really", "the", "and", "something"][k % 4];
    words.push({ text, start: t, end: t + 0.5 });
  }
  return words;
}

describe("finding chapters", () => {
  it("gives a short talk one chapter", () => {
    expect(find_chapters([])).toEqual([]);
    expect(find_chapters([{ text: "hello", start: 3 }, { text: "again", start: 47.9 }])).toEqual([{ r: 3, title: "Intro" }]);
  });

  it("finds ten chapters in an hour, at the topic changes, titled by their words", () => {
    const chapters = find_chapters(hour_of_talk());
    expect(chapters).toHaveLength(10);
    expect(chapters[0]).toEqual({ r: 0, title: "Intro" });
    chapters.slice(1).forEach((c, k) => {
      // 30 s bins: each boundary lands within a bin of the change.
      expect(Math.abs(c.r - 360 * (k + 1))).toBeLessThanOrEqual(30);
      const [a, b] = TOPICS[k + 1].split(" ").map((w) => w[0].toUpperCase() + w.slice(1));
      expect([`${a} and ${b}`, `${b} and ${a}`]).toContain(c.title);
    });
  });

  it("keeps topic words only", () => {
    expect(chapter_words("Sarah's GARDEN, don't-stop about the tomatoes!")).toEqual(["sarah", "garden", "dont", "stop", "tomatoes"]);
  });
});

describe("the chapter list", () => {
  it.each([
    [0, "0:00"],
    [59.9, "0:59"],
    [130, "2:10"],
    [3723, "1:02:03"],
    [-4, "0:00"],
  ])("%s s reads %s", (t, text) => {
    expect(format_chapter_time(t)).toBe(text);
  });

  it("starts at 0:00 and leaves out chapters within 10 s of the last one", () => {
    expect(chapter_list_text([{ t: 130, title: "Later" }, { t: 3, title: "Intro" }, { t: 5, title: "Soon" }, { t: 3723, title: "End" }])).toBe(
      "0:00 Intro\n2:10 Later\n1:02:03 End",
    );
  });

  it("shows chapters where the timeline now has them and hides those cut out", () => {
    const doc = update_rozovav(ripple_delete(studio_episode([0, 0]), 20, 40), {
      chapters: [{ r: 0, title: "Intro" }, { r: 30, title: "Cut" }, { r: 50, title: "Kept" }],
    });
    expect(chapters_on_timeline(doc)).toEqual([
      { t: 0, title: "Intro", index: 0 },
      { t: 30, title: "Kept", index: 2 },
    ]);
  });
});
