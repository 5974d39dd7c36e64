// Small documents for the hand-off tests, each built to show one set of rules.

import { project } from "../project/fixture";
import type { MediaInfo, ProjectDocument, TimelineClip } from "../project/types";

export function file(path: string, length: number, extra: Partial<MediaInfo> = {}): MediaInfo {
  return { path, fileName: path.slice(path.lastIndexOf("/") + 1), durationSec: length, hasVideo: true, hasAudio: true, width: 1920, height: 1080, fps: 29.97, ...extra };
}

const at = (id: string, source: MediaInfo, start: number, end: number, extra: Partial<TimelineClip> = {}): TimelineClip => ({
  id,
  label: id,
  start,
  end,
  inPoint: 0,
  source,
  ...extra,
});

/**
 * 29.97 fps, 16:9: one file used twice, a clip at speed 2 over 10 s of a 60 s
 * source, the dissolve kinds (and one too short, one without a match), a
 * framed second track, levels, titles, captions, and a name that needs escaping.
 */
export function busy_document(): ProjectDocument {
  const a = file("/home/u/My take.mp4", 30);
  const b = file("/home/u/clips/b&c.mov", 60);
  const c = file("/home/u/c.mp4", 20, { width: 1280, height: 720, fps: 25 });
  const wide = file("/home/u/wide shot.mp4", 40, { width: 3840, height: 2160 });
  const music = file("/home/u/music/bed.m4a", 120, { hasVideo: false, width: undefined, height: undefined, fps: undefined });
  const crop = {
    mode: "follow",
    keyframes: [
      { t: 1, rects: [{ x: 0.1, y: 0, w: 0.3164, h: 1 }] },
      { t: 2, rects: [{ x: 0.10005, y: 0, w: 0.3164, h: 1 }] },
      { t: 3, rects: [{ x: 0.5, y: 0, w: 0.3164, h: 1 }] },
      { t: 9, rects: [{ x: 0.9, y: 0, w: 0.3164, h: 1 }] },
    ],
  };
  return project(
    {
      video: [
        at("v1", a, 0, 4, { linkId: "L1", labelColor: "mango", color: { preset: "warm" } }),
        at("v2", a, 4, 8, { inPoint: 10, transitionIn: { kind: "cross-dissolve", duration: 0.5, ease: "inOut" } }),
        at("v3", b, 8, 18, { inPoint: 20, speed: 2, linkId: "L3", transitionIn: { kind: "dip-white", duration: 0.6, ease: "inOut" } }),
        at("v4", c, 18, 22, { transitionIn: { kind: "sparkle-from-elsewhere", duration: 0.5, ease: "inOut" }, opacity: 0.5 }),
        at("v5", c, 22, 24, { inPoint: 4, transitionIn: { kind: "dip-black", duration: 0.03, ease: "inOut" }, disabled: true }),
        at("v6", c, 24, 26, { inPoint: 6, transitionIn: { kind: "push-left", duration: 0.5, ease: "inOut" }, videoOverride: { path: "/home/u/c-cut.webm", start: 0, end: 20 } }),
      ],
      audio: [
        at("s1", a, 0, 4, { linkId: "L1", volume: 0.001 }),
        at("s3", b, 8, 18, { inPoint: 20, linkId: "L3", volume: 5 }),
      ],
      music: [at("m1", music, 0, 26, { volume: 0.5, label: "Bed" })],
      text: [
        at("t1", a, 1, 3.5, { source: undefined, inPoint: undefined, label: "Hook", text: "Wait for it…\n  really", style: { y: 0.2, size: 0.06, color: "#FF8000", align: "left", animation: "pop" } }),
        at("t2", a, 5, 7, { source: undefined, inPoint: undefined, label: "Stat", graphic: { id: "title-stat", fields: { num: "3", unit: "x" } } }),
        at("t3", a, 9, 10, { source: undefined, inPoint: undefined, label: "sticker", text: "", sticker: { svg: "<svg/>" } }),
      ],
      captions: [
        at("k1", a, 0.5, 2, { source: undefined, inPoint: undefined, text: " Hello & welcome " }),
        at("k2", a, 2, 3.25, { source: undefined, inPoint: undefined, text: "", label: "from the label" }),
        at("k3", a, 4, 4, { source: undefined, inPoint: undefined, text: "zero length" }),
      ],
      extra: [{ kind: "video", id: "tv2", label: "Video 2", clips: [at("w1", wide, 2, 8, { inPoint: 1.5, cropPath: crop }), at("w2", wide, 10, 12, { zoom: 2, pos: { x: 0.5, y: -0.4 }, speedRamp: [{ t: 0, speed: 1 }, { t: 1, speed: 2 }], zoomKeys: [{ t: 0.5 }] }), at("p1", a, 14, 16, { source: undefined, still: { path: "/home/u/photo.jpg" } })] }],
    },
    { name: `Tom & "Jerry's" <cut>\u0007 one`, aspect: "16:9", fps: 29.97 },
  );
}

/** 25 fps, 9:16, one clip, no captions: the plain case. */
export function plain_document(): ProjectDocument {
  const a = file("/media/Episode 1.mp4", 12, { fps: 25 });
  return project({ video: [at("v1", a, 0, 10, { inPoint: 1 })], audio: [at("s1", a, 0, 10, { inPoint: 1 })] }, { name: "Episode 1", aspect: "9:16", fps: 25 });
}
