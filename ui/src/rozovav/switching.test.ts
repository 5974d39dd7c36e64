import { describe, expect, it } from "vitest";
import { project } from "../project/fixture";
import type { ProjectDocument } from "../project/types";
import { multi_of, rozovav_multicam, type MultiClip } from "./multicam";
import {
  apply_camera_switches,
  cut_angle_badge,
  cut_to_angle_at,
  loudest_row_at,
  plan_camera_switches,
  quiet_wide_row,
  set_sound_angle,
  show_one_camera,
  type LevelGrid,
} from "./switching";
import { studio_episode } from "./test_episode";

const grid = (rows: number[][], start = 0): LevelGrid => ({ start, rate: 10, rows });

/** Two or more rows from talk turns: [speaking row, steps], the speaker at 1 and the others at 0.1. */
function turns(list: [number, number][], rows = 2): LevelGrid {
  const out = Array.from({ length: rows }, () => [] as number[]);
  for (const [who, steps] of list) for (let k = 0; k < steps; k++) out.forEach((r, i) => r.push(i === who ? 1 : 0.1));
  return grid(out);
}

const identity = (row: number) => row;

describe("the loudest row", () => {
  it.each([
    [[0.5, 0.34], -1],
    [[0.5, 0.33], 0],
    [[0.3, 0.6], 1],
    [[0.5, 0.5], -1],
    [[0.19, 0], -1],
    [[0.2, 0], 0],
    [[0.25], 0],
  ])("levels %j: row %i", (levels, row) => {
    expect(loudest_row_at(grid(levels.map((v) => [v])), 0)).toBe(row);
  });

  it("counts a missing value as silence", () => {
    expect(loudest_row_at(grid([[0.5, 0.5], [0.9]]), 1)).toBe(0);
  });
});

describe("planning camera switches", () => {
  it.each([
    // A short reply (10 steps) and a short return (12 steps) never get a camera of their own.
    ["short turns are held over", [[0, 30], [1, 10], [0, 20], [1, 40], [0, 12], [1, 30]], [[0, 0], [6, 1]]],
    // The start counts as a switch: the first cut waits until 1.5 s have passed.
    ["the start counts as a switch", [[0, 5], [1, 40]], [[0, 0], [1.5, 1]]],
    ["a turn of exactly the hold", [[0, 20], [1, 15], [0, 30]], [[0, 0], [2, 1], [3.5, 0]]],
  ] as [string, [number, number][], [number, number][]][])("%s", (_, list, expected) => {
    const plan = plan_camera_switches(turns(list), { angleOf: identity });
    expect(plan.map((s) => [Math.round(s.t * 10) / 10, s.angle])).toEqual(expected);
  });

  it("never switches within the hold of the last switch, nor to a shot that lasts less", () => {
    // A busy conversation: turns of 3 to 30 steps between three people.
    const list: [number, number][] = [];
    let seed = 7;
    for (let i = 0; i < 200; i++) {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      list.push([seed % 3, 3 + (seed % 28)]);
    }
    const g = turns(list, 3);
    const plan = plan_camera_switches(g, { angleOf: identity, minHold: 1.5 });
    expect(plan.length).toBeGreaterThan(10);
    const n = g.rows[0].length;
    for (let i = 1; i < plan.length; i++) {
      expect(plan[i].t - plan[i - 1].t).toBeGreaterThanOrEqual(1.5 - 1e-9);
      expect(plan[i].angle).not.toBe(plan[i - 1].angle);
      const next = i + 1 < plan.length ? plan[i + 1].t : n / 10;
      expect(next - plan[i].t).toBeGreaterThanOrEqual(1.5 - 1e-9);
    }
  });

  /** People rows 0 and 1 on cameras 1 and 2, camera 0 the wide shot; `both` steps of cross-talk at step 50. */
  function crosstalk(both: number): LevelGrid {
    const a: number[] = [];
    const b: number[] = [];
    for (let k = 0; k < 150; k++) {
      const over = k >= 50 && k < 50 + both;
      a.push(over ? 0.8 : 1);
      b.push(over ? 0.7 : 0.1);
    }
    return grid([a, b]);
  }

  it.each([
    [7, [[0, 1]]],
    [8, [[0, 1], [5, 0], [6.3, 1]]],
  ])("cross-talk of %i steps", (both, expected) => {
    const plan = plan_camera_switches(crosstalk(both), { angleOf: (r) => r + 1, wide: 0, minHold: 0.1, crosstalk: true });
    expect(plan.map((s) => [Math.round(s.t * 10) / 10, s.angle])).toEqual(expected);
    // Without a wide camera cross-talk stays on the speaker.
    expect(plan_camera_switches(crosstalk(both), { angleOf: (r) => r + 1, minHold: 0.1, crosstalk: true })).toEqual([{ t: 0, angle: 1 }]);
  });

  it.each([
    [260, [[0, 1], [13, 0], [16, 1], [26, 2]]],
    [250, [[0, 1], [25, 2]]],
  ])("an answer of %i steps", (steps, expected) => {
    const g = turns([[0, steps], [1, 100]]);
    const plan = plan_camera_switches(g, { angleOf: (r) => r + 1, wide: 0, longAnswers: true });
    expect(plan.map((s) => [Math.round(s.t * 10) / 10, s.angle])).toEqual(expected);
  });

  it("lets the people's own cameras, not the wide camera, say who talks", () => {
    // Levels as a wide camera and two close cameras read them: the wide row follows every talker at about 0.7.
    const rows = [
      [0.7, 0.7, 0.7, 0.7, 0.1, 0.7, 0.7, 0.7, 0.7],
      [1.0, 1.0, 1.0, 1.0, 0.1, 0.1, 0.1, 0.1, 0.1],
      [0.1, 0.1, 0.1, 0.1, 0.1, 1.0, 1.0, 1.0, 1.0],
    ];
    const angleOf = (r: number) => (r === 0 ? undefined : r);
    const options = { angleOf, wide: 0, minHold: 0.2, crosstalk: true };
    expect(plan_camera_switches(grid(rows), options)).toEqual([{ t: 0, angle: 0 }]);
    expect(plan_camera_switches(grid(quiet_wide_row(rows, 0)), options)).toEqual([{ t: 0, angle: 1 }, { t: 0.5, angle: 2 }]);
    expect(quiet_wide_row(rows, undefined)).toBe(rows);
  });

  it("opens on the first speaker, or the wide shot when nobody is heard", () => {
    expect(plan_camera_switches(grid([[0, 0, 0, 0.1], [0.1, 0, 0.9, 0.1]], 4), { angleOf: identity })).toEqual([{ t: 4, angle: 1 }]);
    expect(plan_camera_switches(grid([[0, 0], [0, 0]]), { angleOf: (r) => (r === 0 ? undefined : r), wide: 0 })).toEqual([{ t: 0, angle: 0 }]);
    expect(plan_camera_switches(grid([]), { angleOf: () => undefined, wide: 2 })).toEqual([{ t: 0, angle: 2 }]);
  });
});

describe("applying switches to the timeline", () => {
  const video = (doc: ProjectDocument) => doc.tracks.find((t) => t.kind === "video")!.clips;
  const shown = (doc: ProjectDocument) => video(doc).map((c) => [c.start, c.end, multi_of(c)!.angle, c.inPoint]);

  it("changes nothing for switches at a clip's edges", () => {
    const doc = studio_episode([0, 0]);
    const id = rozovav_multicam(doc)!.id;
    expect(apply_camera_switches(doc, id, [{ t: 0, angle: 0 }, { t: 100, angle: 1 }])).toBe(doc);
  });

  it("cuts the clip at each switch and shows each camera at its own media time", () => {
    const doc = studio_episode([0, 2]);
    const group = rozovav_multicam(doc)!;
    const next = apply_camera_switches(doc, group.id, [{ t: 0, angle: 0 }, { t: 40, angle: 1 }, { t: 70, angle: 0 }]);
    expect(shown(next)).toEqual([
      [0, 40, 0, 0],
      [40, 70, 1, 42],
      [70, 98, 0, 70],
    ]);
    expect(video(next)[1].label).toBe("Camera 2 · cam2");
    expect(video(next)[0].id).toBe(video(doc)[0].id);
    // The sound stays on camera 1.
    expect(next.tracks.find((t) => t.kind === "audio")!.clips).toEqual(doc.tracks.find((t) => t.kind === "audio")!.clips);
    // A linked clip is split the editor's way, one split after another, to the same pieces.
    const linked = { ...doc, tracks: doc.tracks.map((t) => (t.kind === "video" ? { ...t, clips: [{ ...t.clips[0], linkId: "l1" }] } : t)) };
    expect(shown(apply_camera_switches(linked, group.id, [{ t: 0, angle: 0 }, { t: 40, angle: 1 }, { t: 70, angle: 0 }]))).toEqual(shown(next));
  });

  it("follows a clip that shows a later stretch of the episode", () => {
    const doc = studio_episode([0, 2]);
    const group = rozovav_multicam(doc)!;
    const [clip] = video(doc);
    // Timeline 10..30 shows common 50..70 on camera 2.
    const moved = { ...doc, tracks: doc.tracks.map((t) => (t.kind === "video" ? { ...t, clips: [{ ...clip, start: 10, end: 30, inPoint: 52, multi: { id: group.id, angle: 1 } }] } : t)) };
    const next = apply_camera_switches(moved, group.id, [{ t: 0, angle: 1 }, { t: 60, angle: 0 }]);
    expect(shown(next)).toEqual([
      [10, 20, 1, 52],
      [20, 30, 0, 60],
    ]);
    expect(cut_angle_badge(video(next), 1)).toBe(1);
    expect(cut_angle_badge(video(next), 0)).toBeUndefined();
  });

  it("cuts to a camera at the playhead, or changes nothing", () => {
    const doc = studio_episode([0, 2]);
    expect(cut_to_angle_at(doc, 200, 1)).toBe(doc);
    expect(cut_to_angle_at(doc, 30, 0)).toBe(doc);
    expect(cut_to_angle_at(doc, 30, 5)).toBe(doc);
    expect(shown(cut_to_angle_at(doc, 30, 1))).toEqual([
      [0, 30, 0, 0],
      [30, 98, 1, 32],
    ]);
  });

  it("shows one camera throughout, or asks for cameras first", () => {
    const doc = studio_episode([0, 2, 1]);
    const once = apply_camera_switches(doc, rozovav_multicam(doc)!.id, [{ t: 0, angle: 0 }, { t: 50, angle: 1 }]);
    expect(shown(show_one_camera(once, 2))).toEqual([
      [0, 50, 2, 1],
      [50, 98, 2, 51],
    ]);
    expect(() => show_one_camera(project({}), 0)).toThrow("Add your cameras first.");
  });

  it("plays the chosen camera's sound", () => {
    const doc = studio_episode([0, 2]);
    const id = rozovav_multicam(doc)!.id;
    const next = set_sound_angle(doc, id, 1);
    const sound = next.tracks.find((t) => t.kind === "audio")!.clips[0];
    expect([sound.inPoint, sound.label]).toEqual([2, "Camera 2 · cam2 · sound"]);
    expect((next.multiClips as MultiClip[])[0].audioAngle).toBe(1);
    expect(set_sound_angle(doc, "nope", 1)).toBe(doc);
    expect(set_sound_angle(doc, id, 2)).toBe(doc);
  });
});
