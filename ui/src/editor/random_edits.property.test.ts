// @vitest-environment node
// Random edit sequences on random timelines, over every kind of document
// change: the timeline edits, the project model's own operations, speed ramps,
// edits made inside nests and written back, and switching timelines. After
// every step: no two clips overlap on a track (texts may layer), every clip
// has a positive, finite length, media clips show only material their file
// (or nest) holds, saving and opening gives the same file again, and the
// input document was never changed in place. Undoing and redoing the whole
// sequence gives back every document exactly.
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { track_key } from "../project/document";
import { clip, media, project, reopen, saved_file } from "../project/fixture";
import { make_id } from "../project/ids";
import {
  add_adjustment_layer,
  add_media,
  add_text,
  add_track,
  move_clips_to_track,
  prepare_mix,
  remove_track,
  set_caption_clips,
  set_label_color,
  split_clip,
  swap_track,
  update_clip,
  update_track,
} from "../project/model";
import { delete_timeline, new_timeline, rename_timeline, switch_timeline, timeline_list } from "../project/timelines";
import type { MediaInfo, ProjectDocument, TimelineClip, TimelineTrack } from "../project/types";
import {
  delete_clips,
  extend_edit,
  media_length,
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
import { flatten_nests, make_nest, nested_document, write_nested } from "./nests";
import { MAX_SPEED, MIN_SPEED, RAMP_PRESETS, apply_ramp, effective_speed, ramp_time_factor, source_span, split_with_ramps } from "./ramps";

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
    mic: fc.array(piece, { maxLength: 3 }),
    text: fc.array(fc.tuple(fc.integer({ min: 0, max: 20 }), fc.integer({ min: 3, max: 40 })), { maxLength: 4 }),
    locked: fc.constantFrom("none", "audio", "music", "upper"),
    untargeted: fc.constantFrom("none", "music", "text"),
    nested: fc.boolean(),
  })
  .map((r) => {
    const video = lay("v", r.video);
    const music = lay("m", r.music.map((p) => ({ ...p, linked: false })));
    const upper = lay("u", r.upper.map((p) => ({ ...p, linked: false })));
    const mic = lay("k", r.mic.map((p) => ({ ...p, linked: false })));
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
      extra: [
        { kind: "video", id: "tv1", label: "Video 2", clips: upper.clips },
        { kind: "audio", micId: "mic1", label: "Host", clips: mic.clips },
      ],
    });
    const tracks = doc.tracks.map((t) => {
      const key = t.id === "tv1" ? "upper" : t.kind;
      const out: TimelineTrack = { ...t };
      if (r.locked === key) out.locked = true;
      if (r.untargeted === key) out.untargeted = true;
      return out;
    });
    const made = { ...doc, tracks } as ProjectDocument;
    // Some timelines start with a nest of their first picture and music clips.
    return r.nested ? make_nest(made, ["v0", "m0"]).document : made;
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
const fraction = fc.integer({ min: 0, max: 20 }).map((x) => x / 20);

/** The time a fraction of the way through a clip. */
const inside = (doc: ProjectDocument, id: string, f: number): number => {
  const c = doc.tracks.flatMap((t) => t.clips).find((x) => x.id === id)!;
  return c.start + f * (c.end - c.start);
};

/** The timeline edits of the editing tools and playhead actions. */
const timeline_edit: fc.Arbitrary<Edit> = fc.oneof(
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
  fc.tuple(n, fraction).map(([i, f]) => named(`split #${i} at ${f}`, on_clip((d, id) => split_with_ramps(d, id, inside(d, id, f)).document)(i))),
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

const track_of_kind = (doc: ProjectDocument, kind: "video" | "audio", n: number): string | undefined => {
  const keys = doc.tracks.filter((t) => t.kind === kind && !t.micId).map(track_key);
  return keys.length ? keys[n % keys.length] : undefined;
};

const added_media = fc
  .array(
    fc.record({ kind: fc.constantFrom("video", "silent", "song", "picture"), length: fc.integer({ min: 1, max: 300 }) }),
    { minLength: 1, maxLength: 3 },
  )
  .map((items) =>
    items.map(({ kind, length }, i): MediaInfo => {
      const name = kind === "picture" ? `still${i}.png` : `${kind}${i}.${kind === "song" ? "mp3" : "mp4"}`;
      return { path: `/media/${name}`, fileName: name, durationSec: length / 10, hasVideo: kind === "video" || kind === "silent", hasAudio: kind !== "silent" };
    }),
  );

/** Caption clips one after another, as a caption job hands them over. */
const captions = fc.array(fc.tuple(fc.integer({ min: 0, max: 20 }), fc.integer({ min: 3, max: 40 })), { maxLength: 4 }).map((pieces) => {
  let at = 0;
  return pieces.map(([gap, length]) => {
    const start = (at + gap) / 10;
    at += gap + length;
    return clip(make_id("c"), start, start + length / 10, { words: [{ start, end: start + length / 20, text: "hi" }] });
  });
});

/** The project model's own operations, as the panels and menus use them. */
const model_edit: fc.Arbitrary<Edit> = fc.oneof(
  fc.tuple(n, fc.integer({ min: 0, max: 20 })).map(([i, v]) =>
    named(`update_clip #${i} volume ${v / 10}`, on_clip((d, id) => update_clip(d, id, { volume: v / 10 }))(i)),
  ),
  captions.map((clips) => named(`set_caption_clips ${clips.length}`, (d) => set_caption_clips(d, clips))),
  added_media.map((items) => named(`add_media ${items.map((m) => m.fileName).join(",")}`, (d) => add_media(d, items))),
  fc.tuple(n, fraction).map(([i, f]) => named(`split_clip #${i} at ${f}`, on_clip((d, id) => split_clip(d, id, inside(d, id, f)).document)(i))),
  fc.tuple(time, fc.constantFrom("title", "subtitle", "body")).map(([t, preset]) => named(`add_text ${t} ${preset}`, (d) => add_text(d, t, preset, "Hi").document)),
  time.map((t) => named(`add_adjustment_layer ${t}`, (d) => add_adjustment_layer(d, t).document)),
  fc.constantFrom("video" as const, "audio" as const).map((kind) => named(`add_track ${kind}`, (d) => add_track(d, kind).document)),
  n.map((i) =>
    named(`remove_track #${i}`, (d) => {
      const ids = d.tracks.map((t) => t.id).filter((id): id is string => !!id);
      return ids.length ? remove_track(d, ids[i % ids.length]) : d;
    }),
  ),
  fc.tuple(n, fc.constantFrom("locked", "muted", "hidden", "untargeted"), fc.boolean()).map(([i, flag, on]) =>
    named(`update_track #${i} ${flag} ${on}`, (d) => update_track(d, track_key(d.tracks[i % d.tracks.length]), { [flag]: on || undefined })),
  ),
  fc.tuple(n, fc.constantFrom(1 as const, -1 as const)).map(([i, step]) =>
    named(`swap_track #${i} ${step}`, (d) => {
      const keys = d.tracks.filter((t) => t.kind === "video" || t.kind === "audio").map(track_key);
      return swap_track(d, keys[i % keys.length], step);
    }),
  ),
  fc.tuple(n, n, fc.boolean()).map(([i, j, fresh]) =>
    named(`move_clips_to_track #${i} #${j}${fresh ? " new" : ""}`, (d) => {
      const picture_and_sound = d.tracks.filter((t) => t.kind === "video" || t.kind === "audio").flatMap((t) => t.clips.map((c) => [c.id, t.kind] as const));
      if (picture_and_sound.length === 0) return d;
      const [id, kind] = picture_and_sound[i % picture_and_sound.length];
      const target = fresh ? add_track(d, kind as "video" | "audio") : { document: d, key: track_of_kind(d, kind as "video" | "audio", j)! };
      const moved = move_clips_to_track(target.document, [id], target.key);
      return moved === target.document ? d : moved;
    }),
  ),
  fc.tuple(n, fc.constantFrom("rose", "mango")).map(([i, color]) => named(`set_label_color #${i} ${color}`, on_clip((d, id) => set_label_color(d, [id], color))(i))),
);

/** Opens a nest, makes one timeline edit inside it, and writes it back. */
const nest_edit: fc.Arbitrary<Edit> = fc.tuple(n, timeline_edit).map(([i, inner]) =>
  named(`inside nest #${i}: ${inner}`, (d) => {
    const nests = d.tracks.flatMap((t) => t.clips.filter((c) => c.nest));
    if (nests.length === 0) return d;
    const path = [nests[i % nests.length].id];
    const inside = nested_document(d, path);
    const edited = inner(inside);
    return edited === inside ? d : write_nested(d, path, edited);
  }),
);

/** Several timelines in one project. */
const timelines_edit: fc.Arbitrary<Edit> = fc.oneof(
  fc.boolean().map((duplicate) => named(`new_timeline ${duplicate}`, (d) => new_timeline(d, "Cut", duplicate))),
  n.map((i) =>
    named(`switch_timeline #${i}`, (d) => {
      const list = timeline_list(d);
      return switch_timeline(d, list[i % list.length].id);
    }),
  ),
  n.map((i) =>
    named(`delete_timeline #${i}`, (d) => {
      const list = timeline_list(d);
      return delete_timeline(d, list[i % list.length].id);
    }),
  ),
  n.map((i) => named(`rename_timeline #${i}`, (d) => rename_timeline(d, timeline_list(d)[i % timeline_list(d).length].id, `Take ${i}`))),
);

const edit: fc.Arbitrary<Edit> = fc.oneof(
  { arbitrary: timeline_edit, weight: 6 },
  { arbitrary: model_edit, weight: 4 },
  { arbitrary: nest_edit, weight: 2 },
  { arbitrary: timelines_edit, weight: 2 },
);

/** Freezes a document and everything in it, so an edit that writes into its input throws. */
function deep_freeze<T>(value: T): T {
  if (value && typeof value === "object" && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const v of Object.values(value)) deep_freeze(v);
  }
  return value;
}

/** What is wrong with the tracks, nested tracks included. */
function track_faults(tracks: readonly TimelineTrack[], where: string): string[] {
  const out: string[] = [];
  tracks.forEach((track, ti) => {
    let last: TimelineClip | undefined;
    for (const c of track.clips) {
      const at = `${where}track ${ti}: ${c.id}`;
      if (!(Number.isFinite(c.start) && Number.isFinite(c.end) && c.end - c.start > 0)) out.push(`${at} has no length (${c.start}..${c.end})`);
      if (c.start < -1e-9) out.push(`${at} starts before 0 (${c.start})`);
      // Texts may layer; every other track keeps its clips apart.
      if (last && track.kind !== "text" && c.start < last.end - 1e-6) out.push(`${at} (${c.start}) starts inside ${last.id} (..${last.end})`);
      if (last && c.start < last.start) out.push(`${where}track ${ti}: clips out of order`);
      out.push(...material_faults(c, at));
      if (c.nest) out.push(...track_faults(c.nest.tracks, `${at} > `));
      if (!last || c.end > last.end) last = c;
    }
  });
  return out;
}

/** A media clip shows only what its file (or nest) holds. */
function material_faults(c: TimelineClip, at: string): string[] {
  if (!c.source && !c.nest) return [];
  const length = media_length(c);
  if (!Number.isFinite(length)) return [];
  const in_point = c.inPoint ?? 0;
  const span = source_span(c);
  const out: string[] = [];
  if (!Number.isFinite(in_point) || in_point < -1e-6) out.push(`${at} starts before its material (inPoint ${in_point})`);
  // A nest whose content left is shorter than the shortest clip keeps that
  // length and shows nothing past its content; that is read from no file.
  // Slowing it down later keeps what it shows, so the rule holds at normal speed too.
  const shortest_nest = !!c.nest && length - in_point < 0.2 * Math.max(1, effective_speed(c)) + 1e-6;
  // A ramp's span is measured over 200 slices, so the pieces of a cut ramped
  // clip add up to the whole only to that accuracy (under half a frame).
  const slack = c.speedRamp?.length ? 1 / 120 : 1e-6;
  if (!shortest_nest && in_point + span > length + slack) out.push(`${at} shows ${in_point}..${in_point + span} of ${length} s`);
  for (const k of c.speedRamp ?? []) if (!(k.speed >= MIN_SPEED && k.speed <= MAX_SPEED)) out.push(`${at} has a ramp key at ${k.speed}x`);
  return out;
}

function faults(doc: ProjectDocument): string[] {
  const out = track_faults(doc.tracks, "");
  for (const t of doc.timelines ?? []) if (t.tracks) out.push(...track_faults(t.tracks, `timeline ${t.id} `));
  return out;
}

/** Applies the edits one by one to frozen documents, checking each result; answers every document made. */
function run(start: ProjectDocument, edits: Edit[]): ProjectDocument[] {
  expect(faults(start)).toEqual([]);
  const docs = [deep_freeze(start)];
  for (const e of edits) {
    const before = docs[docs.length - 1];
    const doc = e(before);
    if (doc === before) continue;
    expect(faults(doc)).toEqual([]);
    expect(saved_file(reopen(doc))).toBe(saved_file(doc));
    docs.push(deep_freeze(doc));
    // What preview and export make of the document leaves it as it was, too.
    expect(faults(prepare_mix(doc))).toEqual([]);
    for (const t of flatten_nests(doc).tracks) for (const c of t.clips) expect(c.end - c.start).toBeGreaterThan(0);
  }
  return docs;
}

describe("random edit sequences", () => {
  it("keep every document sound, saveable and unchanged in place", () => {
    fc.assert(
      fc.property(timeline, fc.array(edit, { minLength: 1, maxLength: 25 }), (start, edits) => {
        run(start, edits);
      }),
      { numRuns: 150 },
    );
  }, 60_000);

  it("undo and redo give back every document exactly", () => {
    fc.assert(
      fc.property(timeline, fc.array(edit, { minLength: 1, maxLength: 25 }), (start, edits) => {
        const history = new EditHistory(start);
        const docs = run(start, edits);
        const texts = docs.map((d) => saved_file(d));
        for (const d of docs.slice(1)) history.set(d);
        for (let i = docs.length - 1; i > 0; i--) {
          expect(history.present).toBe(docs[i]);
          history.undo();
        }
        expect(history.present).toBe(start);
        expect(history.canUndo).toBe(false);
        for (let i = 1; i < docs.length; i++) {
          history.redo();
          expect(history.present).toBe(docs[i]);
          expect(saved_file(history.present)).toBe(texts[i]);
        }
        expect(history.canRedo).toBe(false);
      }),
      { numRuns: 60 },
    );
  }, 60_000);
});
