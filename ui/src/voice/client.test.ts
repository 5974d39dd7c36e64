import { describe, expect, it } from "vitest";
import { format_size_mb } from "../app/format";
import { clip, media, project } from "../project/fixture";
import {
  add_voiceover_clip,
  all_packs_installed,
  caption_script,
  voice_label,
  voice_packs_needed,
  voices_for_language,
  type PackStatus,
  type VoiceInfo,
} from "./client";

const VOICES: VoiceInfo[] = [
  { id: "hf_alpha", name: "Alpha", lang: "hi", accent: "Hindi", gender: "female" },
  { id: "hm_omega", name: "Omega", lang: "hi", accent: "Hindi", gender: "male" },
  { id: "af_heart", name: "Heart", lang: "en", accent: "American", gender: "female" },
  { id: "hf_beta", name: "Beta", lang: "hi", accent: "Hindi", gender: "female" },
  { id: "bm_george", name: "George", lang: "en", accent: "British", gender: "male" },
];

const pack = (id: string, installed: boolean): PackStatus => ({ id, name: id, purpose: "", sizeBytes: 1, licence: "", installed });

describe("voices and packs", () => {
  it("offers every voice for English, Hindi voices first, and only Hindi voices otherwise", () => {
    expect(voices_for_language(VOICES, "en").map((v) => v.id)).toEqual(["hf_alpha", "hm_omega", "hf_beta", "af_heart", "bm_george"]);
    for (const lang of ["hi", "mr"]) expect(voices_for_language(VOICES, lang).map((v) => v.id)).toEqual(["hf_alpha", "hm_omega", "hf_beta"]);
  });

  it("names a Hindi voice speaking English with an Indian English accent", () => {
    expect(voice_label(VOICES[0], "en")).toBe("Alpha · Indian English · female");
    expect(voice_label(VOICES[0], "hi")).toBe("Alpha · Hindi · female");
    expect(voice_label(VOICES[4], "en")).toBe("George · British · male");
  });

  it("needs the voices, and the translation direction when the languages differ", () => {
    const cases: [string, string, string[]][] = [
      ["en", "en", ["voice"]],
      ["hi", "hi", ["voice"]],
      ["en", "hi", ["voice", "mt_en_indic"]],
      ["en", "mr", ["voice", "mt_en_indic"]],
      ["hinglish", "en", ["voice", "mt_indic_en"]],
      ["mr", "en", ["voice", "mt_indic_en"]],
    ];
    for (const [from, to, ids] of cases) expect(voice_packs_needed(from, to)).toEqual(ids);
  });

  it("counts a pack as installed only when its row says so", () => {
    const packs = [pack("voice", true), pack("mt_en_indic", false)];
    expect(all_packs_installed(packs, ["voice"])).toBe(true);
    expect(all_packs_installed(packs, ["voice", "mt_en_indic"])).toBe(false);
    expect(all_packs_installed(packs, ["voice", "mt_indic_en"])).toBe(false); // no row
    expect(all_packs_installed([], [])).toBe(true);
  });

  it("writes sizes as whole megabytes, then gigabytes", () => {
    expect(format_size_mb(102_639_022)).toBe("103 MB");
    expect(format_size_mb(366_669_114)).toBe("367 MB");
    expect(format_size_mb(999_400_000)).toBe("999 MB");
    expect(format_size_mb(999_600_000)).toBe("1.0 GB");
    expect(format_size_mb(1_250_000_000)).toBe("1.3 GB");
  });
});

describe("add_voiceover_clip", () => {
  const voice = { path: "/cache/voice/voiceover-1.wav", fileName: "voiceover-1.wav", durationSec: 2.5, hasAudio: true, hasVideo: false };

  it("adds a music clip at the time, as long as the file, and keeps the music track in order", () => {
    const doc = project({ music: [media("m1", 0, 1), media("m2", 5, 9)] });
    const next = add_voiceover_clip(doc, voice, 2);
    const music = next.tracks.find((t) => t.kind === "music")!.clips;
    expect(music.map((c) => c.start)).toEqual([0, 2, 5]);
    const added = music[1];
    expect(added).toMatchObject({ label: "Voiceover", start: 2, end: 4.5, inPoint: 0, source: voice, volume: 1 });
    expect(added.id).toMatch(/^m/);
    expect(next.updatedAt).toBeGreaterThanOrEqual(doc.updatedAt ?? 0);
    expect(doc.tracks.find((t) => t.kind === "music")!.clips).toHaveLength(2); // the old document is untouched
  });

  it("gives a file without a duration a tenth of a second and takes a label", () => {
    const next = add_voiceover_clip(project({}), { path: "/x.wav" }, 1, "Dub · Hindi");
    const added = next.tracks.find((t) => t.kind === "music")!.clips[0];
    expect([added.start, added.end, added.label]).toEqual([1, 1.1, "Dub · Hindi"]);
  });

  it("reads the caption script from the captions with text, in time order", () => {
    const doc = project({ captions: [clip("c2", 3, 4, { text: "second" }), clip("c0", 0, 1, { text: "  " }), clip("c1", 1, 2, { label: "first" })] });
    expect(caption_script(doc)).toBe("first\nsecond");
  });
});
