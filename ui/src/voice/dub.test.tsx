import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";

// A back end that answers nothing.
const bridge = await vi.hoisted(() => import("../app/test_bridge").then((fake) => fake.fake_bridge()));
vi.mock("../app/bridge", () => bridge.module());

import { clip, media, project } from "../project/fixture";
import type { MediaInfo } from "../project/types";
import type { PackStatus, VoiceInfo } from "./client";
import { DubCard } from "./DubCard";
import { apply_dub, dub_targets, target_for_captions } from "./dub";

afterEach(cleanup);

const DUB: MediaInfo = { path: "/cache/dub-hi-1.wav", fileName: "dub-hi-1.wav", durationSec: 4, hasVideo: false, hasAudio: true };

describe("apply_dub", () => {
  const reel = () =>
    project({
      captions: [
        clip("c2", 3, 5, { text: "see you", words: [{ text: "see", start: 3, end: 3.5 }, { text: "you", start: 4, end: 5 }] }),
        clip("c1", 1, 3, { label: "hello there friend", words: [{ text: "hello", start: 1, end: 1.2 }, { text: "there", start: 1.2, end: 2 }, { text: "friend", start: 2, end: 3 }] }),
        clip("blank", 6, 7, { text: "   " }),
      ],
      video: [media("v", 0, 10)],
      audio: [media("before", 0, 1), media("inside", 0.5, 9), media("after", 5, 8)],
      music: [clip("song", 0, 10, { volume: 0.4 })],
    });

  it("mutes overlapping sound whole, gives the captions their translations and adds the dub", () => {
    const doc = apply_dub(reel(), DUB, 1, ["नमस्ते दोस्त", "फिर मिलेंगे"], "hi");
    const audio = doc.tracks.find((t) => t.kind === "audio")!.clips;
    expect(Object.fromEntries(audio.map((c) => [c.id, c.volume]))).toEqual({ before: undefined, inside: 0, after: undefined });
    // The video and the music keep their sound.
    expect(doc.tracks.find((t) => t.kind === "music")!.clips.find((c) => c.id === "song")!.volume).toBe(0.4);

    const captions = Object.fromEntries(doc.tracks.find((t) => t.kind === "captions")!.clips.map((c) => [c.id, c]));
    // Two words for three: spread evenly; a clip without a text field keeps it that way.
    expect(captions.c1.label).toBe("नमस्ते दोस्त");
    expect(captions.c1.text).toBeUndefined();
    expect(captions.c1.words).toEqual([{ text: "नमस्ते", start: 1, end: 2 }, { text: "दोस्त", start: 2, end: 3 }]);
    // Same count: each word keeps its times.
    expect([captions.c2.text, captions.c2.label]).toEqual(["फिर मिलेंगे", "फिर मिलेंगे"]);
    expect(captions.c2.words).toEqual([{ text: "फिर", start: 3, end: 3.5 }, { text: "मिलेंगे", start: 4, end: 5 }]);
    expect(captions.blank.text).toBe("   ");

    const dub = doc.tracks.find((t) => t.kind === "music")!.clips.find((c) => c.id !== "song")!;
    expect(dub).toMatchObject({ label: "Dub · Hindi", start: 1, end: 5, inPoint: 0, volume: 1, source: DUB });
    expect(dub.id).toMatch(/^m/);
  });

  it("names a language outside the voice languages by its code", () => {
    const doc = apply_dub(reel(), DUB, 1, ["a", "b"], "hinglish");
    expect(doc.tracks.find((t) => t.kind === "music")!.clips.some((c) => c.label === "Dub · hinglish")).toBe(true);
  });
});

describe("the Dub card's languages", () => {
  it("dubs English captions into the other languages, and any other captions into English", () => {
    expect(dub_targets("en").map((l) => l.id)).toEqual(["hi", "mr"]);
    for (const lang of ["hi", "mr", "hinglish"]) expect(dub_targets(lang).map((l) => l.id)).toEqual(["en"]);
    const cases: [string, string, string][] = [
      ["hinglish", "hi", "en"],
      ["en", "en", "hi"],
      ["en", "mr", "mr"],
      ["mr", "mr", "en"],
    ];
    for (const [captions, target, next] of cases) expect(target_for_captions(captions, target)).toBe(next);
  });

  const VOICES: VoiceInfo[] = [
    { id: "hf_alpha", name: "Alpha", lang: "hi", accent: "Hindi", gender: "female" },
    { id: "af_heart", name: "Heart", lang: "en", accent: "American", gender: "female" },
  ];
  const PACKS: PackStatus[] = [
    { id: "voice", name: "Voices", purpose: "Speaks English and Hindi", sizeBytes: 1e8, licence: "", installed: true },
    { id: "mt_en_indic", name: "Translate from English", purpose: "English to Hindi", sizeBytes: 3e8, licence: "", installed: true },
    { id: "mt_indic_en", name: "Translate to English", purpose: "Hindi to English", sizeBytes: 3e8, licence: "", installed: false },
  ];
  const card = (captions: ReturnType<typeof clip>[], openCaptions = () => {}) =>
    render(<DubCard project={project({ captions })} apply={() => {}} packs={PACKS} voices={VOICES} reload={() => {}} openCaptions={openCaptions} />);

  it("switches to English for Hinglish captions, needing the other pack, and back to Hindi", () => {
    card([clip("c1", 0, 1, { text: "kya baat hai" })]);
    screen.getByText(/^1 caption line\. Check the translation/);
    expect(screen.getByRole("button", { name: "Dub reel" }).hasAttribute("disabled")).toBe(false);
    if (!screen.queryByRole("radiogroup", { name: "My captions are in" })) fireEvent.click(screen.getByRole("button", { name: /More settings/ }));
    fireEvent.click(screen.getByRole("radio", { name: "Hinglish" }));
    const into = screen.getByRole("radiogroup", { name: "Dub into" });
    expect([...into.querySelectorAll("[role=radio]")].map((r) => [r.textContent, r.getAttribute("aria-checked")])).toEqual([["English", "true"]]);
    screen.getByText("Translate to English");
    expect(screen.getByRole("button", { name: "Dub reel" }).hasAttribute("disabled")).toBe(true);
    fireEvent.click(within(screen.getByRole("radiogroup", { name: "My captions are in" })).getByRole("radio", { name: "English" }));
    const back = screen.getByRole("radiogroup", { name: "Dub into" });
    expect(within(back).getByRole("radio", { name: "Hindi" }).getAttribute("aria-checked")).toBe("true");
    expect(screen.queryByText("Translate to English")).toBeNull();
  });

  it("counts the caption lines, and without any sends the user to write captions", () => {
    card([clip("c1", 0, 1, { text: "one" }), clip("c2", 1, 2, { label: "two" }), clip("c3", 2, 3, { text: " " })]);
    screen.getByText(/^2 caption lines\. Check the translation in Captions afterwards: automatic translation can miss slang\.$/);
    cleanup();
    const open = vi.fn();
    card([], open);
    screen.getByText("Dubbing follows your caption lines. Write captions first.");
    expect(screen.queryByRole("button", { name: "Dub reel" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Write captions" }));
    expect(open).toHaveBeenCalledOnce();
  });
});
