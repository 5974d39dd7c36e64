import { describe, expect, it } from "vitest";
import {
  build_hashtags,
  copy_sentences,
  copy_words,
  EVERGREEN_TAGS,
  guess_copy_language,
  HINGLISH_MARKERS,
  COPY_STOP_WORDS,
  pick_summary,
  quick_post_copy,
  top_keywords,
} from "./quick_copy";

const FINANCE =
  "Most people start investing too late. A small monthly SIP in a mutual fund grows over twenty years. " +
  "Start your SIP today and let the market do the work. Savings alone lose value to inflation every year.";
const FITNESS = "Yaar gym mein protein ke bina muscle nahi banta. Roz workout karo aur diet pe dhyan do. Cardio bhi zaroori hai bhai.";

describe("the tables", () => {
  it("hold the listed words", () => {
    expect(HINGLISH_MARKERS).toHaveLength(80);
    expect(new Set(HINGLISH_MARKERS).size).toBe(79);
    expect(COPY_STOP_WORDS.size).toBe(303);
  });
});

describe("known transcripts", () => {
  it("an English money talk with a short title", async () => {
    const copy = await quick_post_copy({ transcript: FINANCE, title: "Start your SIP early" });
    expect(copy.language).toBe("en");
    expect(copy.keywords).toEqual(["start", "sip", "investing", "inflation", "monthly", "savings", "mutual", "twenty", "market", "early", "small", "grows"]);
    expect(copy.niches).toEqual(["finance"]);
    expect(copy.hashtags).toEqual([
      "#start", "#sip", "#investing", "#inflation", "#monthly", "#savings",
      "#finance", "#personalfinance", "#moneytips", "#stockmarketindia",
    ]);
    expect(copy.options.map((o) => o.hook)).toEqual([
      "Nobody talks about this side of start your sip early.",
      "Watch this before you think about start your sip early again.",
      "The start your sip early lesson I wish I'd heard sooner.",
    ]);
    const best = "A small monthly SIP in a mutual fund grows over twenty years. Start your SIP today and let the market do the work.";
    const next = "Most people start investing too late. Start your SIP today and let the market do the work.";
    expect(copy.options.map((o) => o.summary)).toEqual([best, next, best]);
    expect(copy.options[1].text).toBe(`Watch this before you think about start your sip early again.\n\n${next}\n\nFollow for more like this.`);
  });

  it("a Hinglish gym talk without a title", async () => {
    const copy = await quick_post_copy({ transcript: FITNESS });
    expect(copy.language).toBe("hinglish");
    expect(copy.niches).toEqual(["fitness"]);
    expect(copy.keywords.slice(0, 5)).toEqual(["protein", "workout", "zaroori", "muscle", "cardio"]);
    expect(copy.options.map((o) => o.hook)).toEqual([
      "Protein ke baare mein ye koi nahi batata.",
      "Protein samajhna hai? Ye dekho.",
      "Kaash protein ki ye baat pehle pata hoti.",
    ]);
    expect(copy.options[0].summary).toBe("Yaar gym mein protein ke bina muscle nahi banta. Roz workout karo aur diet pe dhyan do.");
    expect(copy.options[1].summary).toBe("Roz workout karo aur diet pe dhyan do. Cardio bhi zaroori hai bhai.");
    expect(copy.options[2].cta).toBe("Comments mein batao, aap kya sochte ho?");
    expect(copy.hashtags).toEqual(["#protein", "#workout", "#zaroori", "#muscle", "#cardio", "#banta", "#fitness", "#gymmotivation", "#fitindia", "#healthylifestyle"]);
  });

  it("a Hindi line of common words only: the subject is इस", async () => {
    const copy = await quick_post_copy({ transcript: "यह बहुत है और हम Ok" });
    expect(copy.language).toBe("hi");
    expect(copy.keywords).toEqual([]);
    expect(copy.options[0].hook).toBe("इस के बारे में ये बात कोई नहीं बताता।");
    expect(copy.options[0].cta).toBe("इसे सेव करें और उन्हें भेजें जिन्हें इसकी ज़रूरत है।");
  });
});

describe("language", () => {
  const words = (markers: number, others: number) => [...Array(markers).fill("yaar"), ...Array(others).fill("tree")].join(" ");
  it.each([
    ["exactly 8 % markers", words(2, 23), "en"],
    ["just over 8 %", words(2, 22), "hinglish"],
    ["no letters at all", "123 ...", "en"],
    ["more Devanagari than Latin", "नमस्ते dost", "hi"],
    ["English whose words are also markers", "The main thing is the log of the guests on the show", "en"],
    ["a short English title", "The best of the podcast", "en"],
    ["Hinglish that starts with main", "Main soch raha tha ki ye video banau", "hinglish"],
  ])("%s", (_name, text, language) => {
    expect(guess_copy_language(text)).toBe(language);
  });
  it("falls back to the title when the transcript is empty", async () => {
    expect((await quick_post_copy({ transcript: " ", title: "नमस्ते दोस्तों" })).language).toBe("hi");
    expect((await quick_post_copy({ transcript: "hello", language: "hinglish" })).language).toBe("hinglish");
  });
});

describe("subjects and hooks", () => {
  it("takes a title of up to five words, in lower case for English", async () => {
    const five = await quick_post_copy({ transcript: FINANCE, title: "How I Paid Off Debt" });
    expect(five.options[0].hook).toBe("Nobody talks about this side of how i paid off debt.");
    const six = await quick_post_copy({ transcript: FINANCE, title: "How I Paid Off My Debt" });
    expect(six.options[0].hook).toBe("Nobody talks about this side of start.");
    const yoga = await quick_post_copy({ transcript: "", title: "Morning Yoga" });
    expect(yoga.options[0].hook).toBe("Nobody talks about this side of morning yoga.");
  });
  it("uses the first two keywords when the text says them together", async () => {
    const copy = await quick_post_copy({ transcript: "Cricket bats cost money. Cricket bats break. Cricket bats matter." });
    expect(copy.options[2].hook).toBe("The cricket bats lesson I wish I'd heard sooner.");
  });
  it("starts Hinglish hooks 1 and 2 with a capital", async () => {
    const copy = await quick_post_copy({ transcript: FITNESS, title: "gym ka sach" });
    expect(copy.options.map((o) => o.hook)).toEqual([
      "Gym ka sach ke baare mein ye koi nahi batata.",
      "Gym ka sach samajhna hai? Ye dekho.",
      "Kaash gym ka sach ki ye baat pehle pata hoti.",
    ]);
  });
});

describe("summaries", () => {
  it("keeps sentences of four words or more", () => {
    expect(copy_sentences("One two three four.  Too short!\nफिर भी यह वाक्य है। a b c d? e")).toEqual([
      "One two three four.",
      "फिर भी यह वाक्य है।",
      "a b c d?",
    ]);
  });
  it("falls back to the title when no sentence is long enough", async () => {
    const copy = await quick_post_copy({ transcript: "Short one. Also short.", title: "My reel" });
    expect(copy.options.map((o) => o.summary)).toEqual(["My reel", "My reel", "My reel"]);
    expect(copy.options[0].text).toBe("Nobody talks about this side of my reel.\n\nMy reel\n\nSave this for later and share it with someone who needs it.");
    const untitled = await quick_post_copy({ transcript: "Short one." });
    expect(untitled.options[0].text).toBe("Nobody talks about this side of short.\n\nSave this for later and share it with someone who needs it.");
  });
  it("cuts a long summary at a word with an ellipsis", () => {
    const sentence = (w: string) => `${Array(20).fill(w).join(" ")}.`;
    const text = `${sentence("alpha")} ${sentence("bravo")} ${sentence("charlie")}`;
    const summary = pick_summary(text, ["alpha", "bravo", "charlie"], 0);
    expect(summary.length).toBeLessThanOrEqual(220);
    expect(summary.endsWith(" bravo…")).toBe(true);
    expect(summary.startsWith("alpha alpha")).toBe(true);
  });
});

describe("hashtags", () => {
  it("are the evergreen tags alone with nothing to go on", async () => {
    expect((await quick_post_copy({ transcript: "" })).hashtags).toEqual([...EVERGREEN_TAGS]);
  });
  it("never pass 15, with six keywords and two niches", () => {
    const tags = build_hashtags("", ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf"], ["finance", "travel"]);
    expect(tags).toHaveLength(15);
    expect(tags.slice(0, 7)).toEqual(["#alpha", "#bravo", "#charlie", "#delta", "#echo", "#foxtrot", "#finance"]);
  });
  it("leave out a keyword of 31 characters and tags already there", () => {
    const tags = build_hashtags("", ["a".repeat(31), "b".repeat(30), "reels", "x", "ब्लॉग"], []);
    expect(tags).toEqual(["#" + "b".repeat(30), "#reels", "#ब्लॉग", "#reelsindia", "#explore", "#viral", "#trending", "#shorts"]);
  });
});

describe("words", () => {
  it("lose apostrophes and a final 's", () => {
    expect(copy_words("Don't stop the speaker's MIC, 3 times! Don’t")).toEqual(["dont", "stop", "the", "speaker", "mic", "times", "dont"]);
    expect(top_keywords("Speaker's speaker speakers 2024 ab", 3)).toEqual(["speaker", "speakers"]);
  });
});
