// @vitest-environment node
// Random edit sequences on random timelines: no edit may stack two clips on a
// track or leave a clip with no length, and undoing and redoing a whole
// sequence must give back every document exactly (no edit may change an
// earlier document in place).
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { serialize_project } from "../project/document";
import { clip, media, project } from "../project/fixture";
import type { ProjectDocument, TimelineClip, TimelineTrack } from "../project/types";
import {
  delete_clips,
  extend_edit,
  move_clips,
  place_clips,
  rate_stretch,
  remove_range,
  ripple_trim,
  ripple_trim_to_playhead,
  roll_edit,
  slide_clip,
  slip_clip,
  split_everywhere,
  toggle_enabled,
  toggle_link,
  trim_edge,
} from "./edits";
import { EditHistory } from "./history";
import { make_nest } from "./nests";
import { RAMP_PRESETS, apply_ramp, ramp_time_factor, split_with_ramps } from "./ramps";

const piece = fc.record({
  gap: fc.integer({ min: 0, max: 30 }),
  length: fc.integer({ min: 3, max: 80 }),
  inPoint: fc.integer({ min: 0, max: 50 }),
  spare: fc.integer({ min: 0, max: 50 }),
  speed: fc.constantFrom(1, 1, 1, 2, 0.5),
  ramp: fc.constantFrom(-1, -1, -1, 0, 2, 3),
  linked: fc.boolean(),
});
type Piece = typeof piece extends fc.Arbitrary<infer T> ? T : never;

/** Lays pieces one after another (tenths of a second) as media clips, linked ones with a sound partner. */
function lay(prefix: string, pieces: Piece[]): { clips: TimelineClip[]; partners: TimelineClip[] } {
  let at = 0;
  const clips: TimelineClip[] = [];
  const partners: TimelineClip[] = [];
  pieces.forEach((p, i) => {
    const start = (at + p.gap) / 10;
    const end = start + p.length / 10;
    at += p.gap + p.length;
    const keys = p.ramp >= 0 ? RAMP_PRESETS[p.ramp].keys : undefined;
    const span = keys ? (end - start) / ramp_time_factor(keys) : (end - start) * p.speed;
    const extra: Partial<TimelineClip> & { length: number } = { inPoint: p.inPoint / 10, length: p.inPoint / 10 + span + p.spare / 10 };
    if (keys) extra.speedRamp = keys;
    else if (p.speed !== 1) extra.speed = p.speed;
    const id = `${prefix}${i}`;
    if (p.linked) extra.linkId = `l${id}`;
    clips.push(media(id, start, end, extra));
    if (p.linked) partners.push(media(`s${id}`, start, end, extra));
  });
  return { clips, partners };
}

const timeline = fc
  .record({
    video: fc.array(piece, { maxLength: 6 }),
    music: fc.array(piece, { maxLength: 4 }),
    upper: fc.array(piece, { maxLength: 3 }),
    text: fc.array(fc.tuple(fc.integer({ min: 0, max: 20 }), fc.integer({ min: 3, max: 40 })), { maxLength: 4 }),
    locked: fc.constantFrom("none", "audio", "music", "upper"),
    untargeted: fc.constantFrom("none", "music", "text"),
  })
  .map((r) => {
    const video = lay("v", r.video);
    const music = lay("m", r.music.map((p) => ({ ...p, linked: false })));
    const upper = lay("u", r.upper.map((p) => ({ ...p, linked: false })));
    let at = 0;
    const text = r.text.map(([gap, length], i) => {
      const start = (at + gap) / 10;
      at += gap + length;
      return clip(`t${i}`, start, start + length / 10);
    });
    const doc = project({
      video: video.clips,
      audio: video.partners,
      music: music.clips,
      text,
      extra: [{ kind: "video", id: "tv1", label: "Video 2", clips: upper.clips }],
    });
    const tracks = doc.tracks.map((t) => {
      const key = t.id === "tv1" ? "upper" : t.kind;
      const out: TimelineTrack = { ...t };
      if (r.locked === key) out.locked = true;
      if (r.untargeted === key) out.untargeted = true;
      return out;
    });
    return { ...doc, tracks } as ProjectDocument;
  });

interface Edit {
  (doc: ProjectDocument): ProjectDocument;
  toString(): string;
}

/** Names an edit so a failing sequence reads as the edits it made. */
const named = (name: string, f: (doc: ProjectDocument) => ProjectDocument): Edit => Object.assign(f, { toString: () => name, [fc.toStringMethod]: () => name });

const some_clip = (doc: ProjectDocument, n: number): string | undefined => {
  const ids = doc.tracks.flatMap((t) => t.clips.map((c) => c.id));
  return ids.length ? ids[n % ids.length] : undefined;
};

const on_clip = (f: (doc: ProjectDocument, id: string) => ProjectDocument) => (n: number) => (doc: ProjectDocument) => {
  const id = some_clip(doc, n);
  return id ? f(doc, id) : doc;
};

const n = fc.nat(1000);
const time = fc.integer({ min: 0, max: 600 }).map((x) => x / 10);
const delta = fc.integer({ min: -100, max: 100 }).map((x) => x / 10);
const edge = fc.constantFrom("start" as const, "end" as const);

const edit: fc.Arbitrary<Edit> = fc.oneof(
  fc.tuple(n, edge, time).map(([i, e, t]) => named(`trim_edge #${i} ${e} ${t}`, on_clip((d, id) => trim_edge(d, id, e, t))(i))),
  fc.tuple(n, edge, time).map(([i, e, t]) => named(`ripple_trim #${i} ${e} ${t}`, on_clip((d, id) => ripple_trim(d, id, e, t))(i))),
  fc.tuple(n, edge, time).map(([i, e, t]) => named(`roll_edit #${i} ${e} ${t}`, on_clip((d, id) => roll_edit(d, id, e, t))(i))),
  fc.tuple(n, edge, time).map(([i, e, t]) => named(`rate_stretch #${i} ${e} ${t}`, on_clip((d, id) => rate_stretch(d, id, e, t))(i))),
  fc.tuple(n, delta).map(([i, x]) => named(`slip #${i} ${x}`, on_clip((d, id) => slip_clip(d, id, x))(i))),
  fc.tuple(n, delta).map(([i, x]) => named(`slide #${i} ${x}`, on_clip((d, id) => slide_clip(d, id, x))(i))),
  // A drag: clips move freely, then the drop resolves what they landed on.
  fc.tuple(n, delta, fc.constantFrom("insert" as const, "overwrite" as const)).map(([i, x, mode]) =>
    named(
      `drag #${i} ${x} ${mode}`,
      on_clip((d, id) => {
        const moved = move_clips(d, [id], x);
        return moved === d ? d : place_clips(moved, [id], mode, true);
      })(i),
    ),
  ),
  fc.tuple(n, fc.boolean()).map(([i, close]) => named(`delete #${i} ${close}`, on_clip((d, id) => delete_clips(d, [id], close))(i))),
  fc.tuple(time, time, fc.boolean()).map(([a, b, close]) =>
    named(`remove_range ${a} ${b} ${close}`, (d) => remove_range(d, Math.min(a, b), Math.max(a, b), close)),
  ),
  time.map((t) => named(`split_everywhere ${t}`, (d) => split_everywhere(d, t))),
  fc.tuple(n, time).map(([i, t]) => named(`split #${i} ${t}`, on_clip((d, id) => split_with_ramps(d, id, t).document)(i))),
  fc.tuple(time, fc.constantFrom("prev" as const, "next" as const)).map(([t, dir]) =>
    named(`ripple_trim_to_playhead ${t} ${dir}`, (d) => ripple_trim_to_playhead(d, t, dir).document),
  ),
  fc.tuple(time, fc.constantFrom("prev" as const, "next" as const)).map(([t, dir]) => named(`extend_edit ${t} ${dir}`, (d) => extend_edit(d, t, dir))),
  fc.tuple(n, fc.integer({ min: -1, max: 3 })).map(([i, r]) =>
    // The speed lane and panel offer ramps on video clips only.
    named(`apply_ramp #${i} ${r}`, (d) => {
      const videos = d.tracks.filter((t) => t.kind === "video").flatMap((t) => t.clips);
      return videos.length ? apply_ramp(d, videos[i % videos.length].id, r >= 0 ? RAMP_PRESETS[r].keys : undefined) : d;
    }),
  ),
  fc.tuple(n, n).map(([i, j]) =>
    named(`make_nest #${i} #${j}`, (d) => {
      const a = some_clip(d, i);
      const b = some_clip(d, j);
      return a && b ? make_nest(d, [a, b]).document : d;
    }),
  ),
  n.map((i) => named(`toggle_enabled #${i}`, on_clip((d, id) => toggle_enabled(d, [id]))(i))),
  fc.tuple(n, n).map(([i, j]) =>
    named(`toggle_link #${i} #${j}`, (d) => {
      const a = some_clip(d, i);
      const b = some_clip(d, j);
      return a && b ? toggle_link(d, [a, b]) : d;
    }),
  ),
);

function faults(doc: ProjectDocument): string[] {
  const out: string[] = [];
  doc.tracks.forEach((track, ti) => {
    let last: TimelineClip | undefined;
    for (const c of track.clips) {
      if (!(c.end - c.start > 0)) out.push(`track ${ti}: ${c.id} has no length (${c.start}..${c.end})`);
      // Texts may layer; every other track keeps its clips apart.
      if (last && track.kind !== "text" && c.start < last.end - 1e-6) out.push(`track ${ti}: ${c.id} (${c.start}) starts inside ${last.id} (..${last.end})`);
      if (last && c.start < last.start) out.push(`track ${ti}: clips out of order`);
      last = c;
    }
  });
  return out;
}

describe("random edit sequences", () => {
  it("never stack clips on a track or leave a clip without length", () => {
    fc.assert(
      fc.property(timeline, fc.array(edit, { minLength: 1, maxLength: 25 }), (start, edits) => {
        expect(faults(start)).toEqual([]);
        let doc = start;
        for (const e of edits) {
          doc = e(doc);
          expect(faults(doc)).toEqual([]);
        }
      }),
      { numRuns: 300 },
    );
  }, 60_000);

  it("undo and redo give back every document exactly", () => {
    fc.assert(
      fc.property(timeline, fc.array(edit, { minLength: 1, maxLength: 25 }), (start, edits) => {
        const history = new EditHistory(start);
        const seen: [ProjectDocument, string][] = [[start, serialize_project(start)]];
        for (const e of edits) {
          history.set(e);
          const present = history.present;
          if (present !== seen[seen.length - 1][0]) seen.push([present, serialize_project(present)]);
        }
        while (history.canUndo) history.undo();
        expect(history.present).toBe(start);
        expect(serialize_project(history.present)).toBe(seen[0][1]);
        let step = 1;
        while (history.canRedo) {
          history.redo();
          expect(history.present).toBe(seen[step][0]);
          expect(serialize_project(history.present)).toBe(seen[step][1]);
          step++;
        }
        expect(step).toBe(seen.length);
      }),
      { numRuns: 150 },
    );
  }, 60_000);
});
