import { describe, expect, it } from "vitest";
import { clip, media, project } from "../project/fixture";
import type { TimelineClip, TrackKind } from "../project/types";
import { plan_cards, type FeatureCard } from "./inspector_cards";

const none = () => false;
const all = () => true;
const doc916 = project({}, { aspect: "9:16" });

const plan = (c: TimelineClip | undefined, kind: TrackKind | undefined, mode: "craft" | "studio", features: (f: FeatureCard) => boolean, d = doc916) =>
  plan_cards({ clip: c, kind, doc: d, mode, has_feature: features });

const silent = media("v", 0, 4, { source: { path: "/v.mp4", hasVideo: true, hasAudio: false } });

describe("inspector cards", () => {
  it.each([
    ["nothing selected", undefined, undefined, "craft", none, ["project"], []],
    ["video in Craft, editor cards only", silent, "video", "craft", none, ["speed"], ["videoAdvanced", "mask"]],
    ["video in Studio, editor cards only", silent, "video", "studio", none, ["speed"], ["videoAdvanced", "mask", "keyframes", "speedRamp"]],
    [
      "video with sound in Studio, every subsystem present",
      media("v", 0, 4),
      "video",
      "studio",
      all,
      ["speakerView", "look", "slowMotion", "blurFollow", "speed", "voiceCleanup"],
      ["videoAdvanced", "mask", "transition", "colour", "colourWheels", "background", "keyframes", "speedRamp"],
    ],
    [
      "a still in Craft: no blur-and-follow, no colour wheels",
      clip("s", 0, 4, { still: { path: "/s.png" }, source: { path: "/s.png", hasVideo: true } }),
      "video",
      "craft",
      all,
      ["speakerView", "look", "slowMotion", "speed"],
      ["videoAdvanced", "mask", "transition", "colour", "background"],
    ],
    [
      "a crop-path clip in Studio has no keyframe rows",
      media("v", 0, 4, { cropPath: { keyframes: [] }, source: { path: "/v.mp4", hasVideo: true } }),
      "video",
      "studio",
      none,
      ["speed"],
      ["videoAdvanced", "mask", "speedRamp"],
    ],
    [
      "screen recording with clicks, multicam",
      media("v", 0, 4, { multi: { angle: 0 }, recording: { clicks: [{ t: 1, x: 0.5, y: 0.5 }] } }),
      "video",
      "craft",
      all,
      ["camera", "screenRecording", "speakerView", "look", "slowMotion", "blurFollow", "speed", "voiceCleanup"],
      ["videoAdvanced", "mask", "transition", "colour", "background"],
    ],
    ["adjustment layer", clip("adj", 0, 4, { adjustment: true }), "video", "craft", all, ["adjustment", "colour"], []],
    ["sound", media("a", 0, 4), "audio", "craft", none, [], ["soundAdvanced"]],
    ["sound with its subsystems", media("a", 0, 4), "audio", "craft", all, ["voiceCleanup"], ["soundAdvanced", "level", "cleanVoice"]],
    ["music with its subsystems", media("m", 0, 4), "music", "studio", all, ["beat"], ["soundAdvanced", "level"]],
    ["text", clip("t", 0, 4, { text: "Hi" }), "text", "craft", all, ["words", "style", "textFollow"], ["textAdvanced", "textBox", "readability"]],
    ["caption", clip("c", 0, 4, { text: "Hi" }), "captions", "studio", all, ["words", "style"], ["textAdvanced"]],
    ["graphic card", clip("g", 0, 4, { graphic: { id: "lower-third" } }), "text", "craft", all, ["graphicFields"], []],
  ] as const)("%s", (_, c, kind, mode, features, main, more) => {
    expect(plan(c, kind, mode, features)).toEqual({ main, more });
  });

  it("a 16:9 project offers no speaker view", () => {
    expect(plan(media("v", 0, 4), "video", "craft", all, project({}, { aspect: "16:9" })).main).not.toContain("speakerView");
  });
});
