import { describe, expect, it } from "vitest";
import type { MediaInfo } from "../app/media";
import type { TimelineClip } from "../project/types";
import { with_click_zooms } from "./click_zoom";
import { add_recording, recording_project } from "./handoff";
import { align_clicks, area_to_record, bar_time, custom_field, part_area, recording_file_name, type RecordingDevices } from "./model";
import { new_project } from "../project/document";

const screen = { x: 0, y: 0, w: 1920, h: 1080 };
const devices: RecordingDevices = {
  mics: ["mic"],
  cameras: [],
  screen,
  windows: [
    { title: "Big", rect: { x: 10, y: 20, w: 1280, h: 720 } },
    { title: "Small", rect: { x: 0, y: 0, w: 300, h: 200 } },
  ],
  platform: "linux",
};

describe("the area a choice records", () => {
  it.each([
    ["Vertical 9:16", screen, { x: 657, y: 0, w: 606, h: 1080 }],
    ["Square", screen, { x: 528, y: 108, w: 864, h: 864 }],
    // an odd height: the half pixel left over rounds up
    ["Vertical 9:16", { x: -1280, y: 100, w: 1280, h: 721 }, { x: -842, y: 101, w: 404, h: 720 }],
  ] as const)("%s on %j", (shape, on, expected) => {
    expect(part_area(on, shape)).toEqual(expected);
  });

  it("follows the target, the window and the custom rectangle", () => {
    const custom = { x: 1, y: 2, w: 3, h: 4 };
    const choice = { target: "Full screen", window: 1, shape: "Custom", custom } as const;
    expect(area_to_record(null, choice)).toBeNull();
    expect(area_to_record(devices, choice)).toEqual(screen);
    expect(area_to_record(devices, { ...choice, target: "A window" })).toEqual({ x: 0, y: 0, w: 300, h: 200 });
    expect(area_to_record({ ...devices, windows: [] }, { ...choice, target: "A window" })).toBeNull();
    expect(area_to_record(devices, { ...choice, target: "Part of the screen" })).toEqual(custom);
  });

  it.each([
    ["12.6", 13],
    ["12.4", 12],
    ["", 0],
    ["  ", 0],
    ["abc", 0],
    ["-5", -5],
  ])("reads the custom field %j as %d", (text, value) => {
    expect(custom_field(text)).toBe(value);
  });
});

describe("the saved file and its clicks", () => {
  it("names the file by the local date and time", () => {
    expect(recording_file_name(new Date(2026, 2, 7, 9, 5, 30))).toBe("Screen recording 2026-03-07 at 09.05.30");
    expect(recording_file_name(new Date(2026, 11, 31, 23, 59, 59))).toBe("Screen recording 2026-12-31 at 23.59.59");
  });

  it("moves clicks onto a file that is 2 s shorter than the recording", () => {
    const clicks = [
      { t: 1, x: 0.1, y: 0.1 },
      { t: 2, x: 0.2, y: 0.2 },
      { t: 5, x: 0.5, y: 0.5 },
      { t: 13, x: 0.9, y: 0.9 },
    ];
    expect(align_clicks(clicks, 12, 10)).toEqual([
      { t: 0, x: 0.2, y: 0.2 },
      { t: 3, x: 0.5, y: 0.5 },
    ]);
    expect(align_clicks(clicks, 9, 10).map((c) => c.t)).toEqual([1, 2, 5]);
  });

  it.each([
    [0, "00:00"],
    [999, "00:00"],
    [65_000, "01:05"],
    [100 * 60_000, "100:00"],
  ])("the bar reads %d ms as %s", (ms, text) => {
    expect(bar_time(ms)).toBe(text);
  });
});

function recorded(clicks: { t: number; x: number; y: number }[], extra: Partial<TimelineClip> = {}): TimelineClip {
  return { id: "c", label: "rec", start: 0, end: 10, inPoint: 0, recording: { clicks }, ...extra };
}

describe("click zooms", () => {
  it("leads each click by 0.3 s and skips clicks within 1.2 s of the last key", () => {
    const keys = with_click_zooms(recorded([{ t: 3, x: 0, y: 0 }, { t: 1, x: 0.5, y: 0.5 }, { t: 1.5, x: 1, y: 1 }]), true).zoomKeys as {
      t: number;
      zoom: number;
      x: number;
      y: number;
    }[];
    expect(keys.map((k) => [+k.t.toFixed(6), k.zoom, k.x, k.y])).toEqual([
      [0.7, 1.6, 0, 0],
      [2.7, 1.6, -1, -1],
    ]);
  });

  it("keeps keys without x, and takes only click keys away when off", () => {
    const clip = recorded([{ t: 0.1, x: 1, y: 0 }], { zoomKeys: [{ t: 4, zoom: 2 }] });
    const on = with_click_zooms(clip, true).zoomKeys;
    expect(on).toEqual([{ t: 0, zoom: 1.6, x: 1, y: -1 }, { t: 4, zoom: 2 }]);
    expect(with_click_zooms({ ...clip, zoomKeys: on }, false).zoomKeys).toEqual([{ t: 4, zoom: 2 }]);
    expect(with_click_zooms(recorded([]), false).zoomKeys).toBeUndefined();
  });

  it("maps source time through the clip's speed, in point and ramp, and drops clicks outside it", () => {
    const fast = recorded([{ t: 1, x: 0.5, y: 0.5 }, { t: 4, x: 0.5, y: 0.5 }, { t: 30, x: 0.5, y: 0.5 }], {
      start: 5,
      end: 10,
      inPoint: 2,
      speed: 2,
    });
    // 1 s is before the in point; 4 s plays at 5 + (4 - 2) / 2 = 6, 1 s into the clip; 30 s is past its end.
    expect((with_click_zooms(fast, true).zoomKeys as { t: number }[]).map((k) => +k.t.toFixed(6))).toEqual([0.7]);
    const ramped = recorded([{ t: 5, x: 0.5, y: 0.5 }], {
      end: 20,
      speedRamp: [
        { t: 0, speed: 1 },
        { t: 1, speed: 0.5 },
      ],
    } as Partial<TimelineClip>);
    const key = (with_click_zooms(ramped, true).zoomKeys as { t: number }[])[0];
    // Slowing down puts the click later on the timeline than in the source.
    expect(key.t).toBeGreaterThan(5 - 0.3);
  });
});

describe("the hand-off", () => {
  const media = (width: number | undefined, height: number | undefined): MediaInfo => ({
    path: "/v/Kavra/Screen recording.mp4",
    fileName: "Screen recording.mp4",
    durationSec: 8,
    width,
    height,
    hasVideo: true,
    hasAudio: true,
  });
  const clicks = [{ t: 2, x: 0.5, y: 0.5 }];

  it("opens a project shaped like the recording, its clip carrying the clicks and one zoom", () => {
    const project = recording_project({ media: media(606, 1080), clicks }, true);
    expect(project.name).toBe("Screen recording");
    expect(project.aspect).toBe("9:16");
    const video = project.tracks.find((t) => t.kind === "video")!.clips;
    expect(video).toHaveLength(1);
    expect(video[0].recording).toEqual({ clicks });
    expect(video[0].zoomKeys).toEqual([{ t: 1.7, zoom: 1.6, x: 0, y: 0 }]);
    expect(project.tracks.find((t) => t.kind === "audio")!.clips[0].linkId).toBe(video[0].linkId);
    expect(recording_project({ media: media(undefined, undefined), clicks }, false).aspect).toBe("16:9");
    const plain = recording_project({ media: media(1920, 1080), clicks }, false).tracks.find((t) => t.kind === "video")!.clips[0];
    expect(plain.zoomKeys).toBeUndefined();
  });

  it("keeps a project's own shape once it has clips", () => {
    const first = add_recording({ ...new_project("x"), aspect: "1:1" }, { media: media(1920, 1080), clicks: [] }, true);
    expect(first.document.aspect).toBe("16:9");
    const second = add_recording(first.document, { media: media(606, 1080), clicks }, true);
    expect(second.document.aspect).toBe("16:9");
    expect(second.id).not.toBe(first.id);
  });
});

describe("the one-tap click zoom", () => {
  it("is offered once registered and zooms every recorded clip, or the picked one", async () => {
    const { click_zoom_fix } = await import("./register");
    const { has_fix_run } = await import("../editor/smart/fixes");
    expect(has_fix_run("click-zoom")).toBe(true);
    const a = recorded([{ t: 2, x: 0.5, y: 0.5 }], { id: "a" });
    const b = recorded([{ t: 4, x: 1, y: 1 }], { id: "b", start: 10, end: 20 });
    const plain: TimelineClip = { id: "p", label: "p", start: 20, end: 30 };
    const project = { ...new_project("p"), tracks: [{ id: "v", kind: "video", clips: [a, b, plain] }] } as ReturnType<typeof new_project>;
    const signal = new AbortController().signal;
    const all = (await click_zoom_fix({ project, note: () => {}, signal })) as typeof project;
    expect(all.tracks[0].clips.map((c) => (c.zoomKeys as { t: number }[] | undefined)?.map((k) => +k.t.toFixed(6)))).toEqual([[1.7], [3.7], undefined]);
    const one = (await click_zoom_fix({ project, clip: b, note: () => {}, signal })) as typeof project;
    expect(one.tracks[0].clips.map((c) => c.zoomKeys !== undefined)).toEqual([false, true, false]);
    const picked_plain = (await click_zoom_fix({ project, clip: plain, note: () => {}, signal })) as typeof project;
    expect(picked_plain.tracks[0].clips.map((c) => c.zoomKeys !== undefined)).toEqual([true, true, false]);
  });
});
