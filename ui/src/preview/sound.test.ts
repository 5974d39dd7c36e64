// Gain routing, the sound choices of the layers, and sound-effect triggers.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ProjectDocument, TimelineClip, TimelineTrack } from "../project/types";
import { gain_node_of, reset_audio_for_tests, set_media_gain } from "./gain";
import { SFX_RATE, sfx_crossings, sfx_length, sfx_samples } from "./sfx";
import { clip_gain_at, clip_sound_source, music_duck, picture_gain, sound_elsewhere } from "./sources";

/** Just enough of the audio graph to see what is routed where. */
class FakeAudioContext {
  state = "suspended";
  resumed = 0;
  destination = {};
  createMediaElementSource() {
    return { connect: (node: unknown) => node };
  }
  createGain() {
    const node = { gain: { value: 1 }, context: this, connect: (next: unknown) => next };
    return node;
  }
  resume() {
    this.resumed++;
    return Promise.resolve();
  }
}

afterEach(() => {
  vi.unstubAllGlobals();
  reset_audio_for_tests();
});

describe("set_media_gain", () => {
  it("uses the element's volume up to 1 and one gain node above, kept for life", () => {
    vi.stubGlobal("AudioContext", FakeAudioContext);
    const el = document.createElement("audio");
    set_media_gain(el, 0.5);
    expect(el.volume).toBe(0.5);
    expect(gain_node_of(el)).toBeUndefined();
    set_media_gain(el, 2, true);
    const node = gain_node_of(el)!;
    expect(node.gain.value).toBe(2);
    expect(el.volume).toBe(1);
    expect((node.context as unknown as FakeAudioContext).resumed).toBe(1);
    set_media_gain(el, 0.5);
    expect(gain_node_of(el)).toBe(node);
    expect(node.gain.value).toBe(0.5);
    expect(el.volume).toBe(1);
    set_media_gain(el, 6);
    expect(node.gain.value).toBe(4);
  });

  it("falls back to the element's volume when it cannot be routed", () => {
    vi.stubGlobal("AudioContext", undefined);
    const el = document.createElement("audio");
    set_media_gain(el, 3);
    expect(el.volume).toBe(1);
    expect(gain_node_of(el)).toBeUndefined();
  });
});

const src = (path: string, extra = {}) => ({ path, hasVideo: true, hasAudio: true, ...extra });
const clip = (id: string, start: number, end: number, extra: Partial<TimelineClip> = {}): TimelineClip => ({ id, label: id, start, end, source: src(`/${id}.mp4`), ...extra });
const project = (tracks: Partial<TimelineTrack>[], extra = {}): ProjectDocument =>
  ({ id: "p", aspect: "9:16", captionStyle: "x", createdAt: 0, updatedAt: 0, tracks: tracks.map((t) => ({ label: "", clips: [], ...t })), ...extra }) as ProjectDocument;

describe("sound choices", () => {
  it("ducks music under speech by the project's decibels", () => {
    const doc = project([{ kind: "audio", clips: [clip("v", 0, 5)] }, { kind: "music", clips: [clip("m", 0, 10)] }], { duck: 10 });
    expect(music_duck(doc, 2)).toBeCloseTo(0.316, 3);
    expect(music_duck(doc, 7)).toBe(1);
    expect(music_duck({ ...doc, duck: 0 }, 2)).toBe(1);
  });

  it("mutes a picture whose linked sound clip was deleted and follows the linked clip's gain", () => {
    const picture = clip("p", 0, 4, { linkId: "L" });
    expect(picture_gain(project([{ kind: "video", clips: [picture] }]), picture, 1)).toBe(0);
    const linked = clip("a", 0, 4, { linkId: "L", volume: 2, fadeIn: 2 });
    const doc = project([{ kind: "video", clips: [picture] }, { kind: "audio", clips: [linked] }]);
    expect(picture_gain(doc, picture, 1)).toBeCloseTo(0.75); // volume 1.5 at most, half-way through the fade
    expect(picture_gain(doc, clip("u", 0, 4, { volume: 0.3 }), 1)).toBe(0.3);
  });

  it("hands the sound to another element during a lead-in or an override", () => {
    const lead = clip("a", 0, 4, { linkId: "L" });
    const doc = project([{ kind: "video", clips: [clip("p", 1, 4, { linkId: "L" })] }, { kind: "audio", clips: [lead] }]);
    expect(sound_elsewhere(doc, 0.5)).toBe(true);
    expect(sound_elsewhere(doc, 1.5)).toBe(false);
    const cleaned = clip("c", 0, 4, { inPoint: 3, audioOverride: { path: "/clean.wav", offset: 2 } });
    expect(clip_sound_source(cleaned)).toEqual({ path: "/clean.wav", inPoint: 1, override: true });
    expect(sound_elsewhere(project([{ kind: "audio", clips: [cleaned] }]), 1)).toBe(true);
    expect(clip_sound_source({ ...cleaned, inPoint: 1 })?.override).toBe(false);
  });

  it("applies the volume keys and fades", () => {
    const c = clip("k", 10, 14, { volumeKeys: [{ t: 1, v: 0 }, { t: 3, v: 1 }], fadeOut: 1 });
    expect(clip_gain_at(c, 12)).toBeCloseTo(0.5);
    expect(clip_gain_at(c, 13.5)).toBeCloseTo(0.5);
  });
});

describe("sound effects", () => {
  const doc = project([{ kind: "audio", clips: [clip("pop", 2, 2.2, { sfx: "pop", source: undefined }), clip("v", 0, 9)] }]);

  it("trigger once as playback crosses their start, never on a seek or a backward move", () => {
    expect(sfx_crossings(doc, 1.98, 2.01, true).map((c) => c.id)).toEqual(["pop"]);
    expect(sfx_crossings(doc, 2.01, 2.04, true)).toEqual([]);
    expect(sfx_crossings(doc, 1.0, 3.0, true)).toEqual([]); // a 2 s seek
    expect(sfx_crossings(doc, 2.5, 1.9, true)).toEqual([]);
    expect(sfx_crossings(doc, 1.98, 2.01, false)).toEqual([]);
  });

  it("are synthesised at 48 kHz for their length", () => {
    expect(SFX_RATE).toBe(48000);
    expect(sfx_samples("whoosh")).toHaveLength(0.7 * 48000);
    expect(sfx_length("nope")).toBe(0.5);
    expect(sfx_samples("nope")).toBeUndefined();
    const ding = sfx_samples("ding")!;
    expect(ding[0]).toBe(0);
    expect(Math.max(...ding.slice(0, 4800).map(Math.abs))).toBeGreaterThan(0.5);
  });
});
