// The one-tap fixes: named project-to-project edits with where they are
// offered, what blocks them, when the project already has them, and the
// message they end with; plus the fixes recommended for a kind of content.
//
// A fix is offered only once something can run it. Fixes of subsystems that
// are not in this build keep their catalogue rows and stay hidden (and out of
// recommendations) until that subsystem calls `register_fix_run`.
//
// The catalogue rows are `OneTapEdit`s, so the one-tap runner runs them as they
// are; `run_fix` (the session store) honours `worthIt` first.

import { get_keyed_value, run_fix, run_once, set_keyed_value } from "../../app/stores/session";
import { duration } from "../../project/document";
import { replace_clips } from "../../project/model";
import type { ProjectDocument, TimelineClip, TimelineTrack } from "../../project/types";
import { recorded_clicks } from "../inspector_cards";
import type { OneTapContext, OneTapEdit, OneTapRunner } from "../onetap/runner";
import { auto_captions } from "../../captions/auto_captions";
import { PAUSE_PRESETS, request_beats, request_emphasis, request_pauses, request_shots, type Emphasis } from "../../analysis/detectors";
import { split_clip } from "../../project/model";
import { source_span, timeline_time_at } from "../../project/ramp_math";
import { follow_talker } from "../../rozovav/switching";
import { add_graphic } from "../../graphics/catalogue";
import { frame_project, project_has_two_people } from "../../speakers/framing";
import { cut_to_beat, music_beats, set_beat_sync } from "./beats";
import { template_beat_snap } from "../../templates/catalogue";
import { cut_source_ranges } from "./cuts";
import { add_hook_title, hook_ideas } from "./hooks";
import { add_punch_ins, shout_times } from "./punch";

export type FixPlace = "project" | "video" | "audio" | "music";

export type FixResult = ProjectDocument | ((current: ProjectDocument) => ProjectDocument);
export type FixRun = (context: OneTapContext) => Promise<FixResult>;

export interface OneTapFix extends OneTapEdit {
  hint: string;
  appliesTo: readonly FixPlace[];
  /** Offered only when this holds for the project (and a run is registered). */
  onlyWhen: (project: ProjectDocument) => boolean;
  done?: (project: ProjectDocument) => boolean;
  /** Run only when this holds; otherwise the run is skipped. */
  worthIt?: (project: ProjectDocument) => boolean;
}

// ---- reading the project ---------------------------------------------------------------------------

function clips_of(project: ProjectDocument, kind: TimelineTrack["kind"]): TimelineClip[] {
  return project.tracks.filter((t) => t.kind === kind).flatMap((t) => t.clips);
}

function video_clips(project: ProjectDocument): TimelineClip[] {
  return clips_of(project, "video").filter((c) => !c.variant);
}

const has_source = (c: TimelineClip) => typeof c.source?.path === "string" && c.source.path !== "";
const with_picture = (c: TimelineClip) => has_source(c) && c.source!.hasVideo === true;
const with_sound = (c: TimelineClip) => has_source(c) && c.source!.hasAudio === true;
const is_multicam = (c: TimelineClip) => c.multi !== undefined && c.multi !== null;

function video_with_sound(project: ProjectDocument): TimelineClip[] {
  // a multicam clip's sound sits on the microphones' own clips
  return video_clips(project).filter((c) => with_sound(c) || is_multicam(c));
}

function music_with_source(project: ProjectDocument): TimelineClip[] {
  return clips_of(project, "music").filter(has_source);
}

/** Every caption word of the captions track (its words, else the words of its text). */
export function caption_word_count(project: ProjectDocument): number {
  let n = 0;
  for (const c of clips_of(project, "captions")) {
    if (Array.isArray(c.words) && c.words.length) n += c.words.length;
    else n += (c.text ?? "").split(/\s+/).filter(Boolean).length;
  }
  return n;
}

function is_landscape(c: TimelineClip): boolean {
  const w = Number(c.source?.width);
  const h = Number(c.source?.height);
  return w > 0 && h > 0 && w > h;
}

function crop_layout(c: TimelineClip): string | undefined {
  const p = c.cropPath as { layout?: unknown } | null | undefined;
  return p && typeof p === "object" && typeof p.layout === "string" ? p.layout : undefined;
}

function crop_mode(c: TimelineClip): string | undefined {
  const p = c.cropPath as { mode?: unknown } | null | undefined;
  return p && typeof p === "object" && typeof p.mode === "string" ? p.mode : undefined;
}

/** Touching visual clips (less than 0.05 s apart) of the first video track: the clip that starts each cut. */
function cut_starts(project: ProjectDocument): TimelineClip[] {
  const track = project.tracks.find((t) => t.kind === "video" && !t.micId);
  const clips = [...(track?.clips ?? [])].filter((c) => !c.variant).sort((a, b) => a.start - b.start);
  const out: TimelineClip[] = [];
  for (let i = 1; i < clips.length; i++) if (Math.abs(clips[i].start - clips[i - 1].end) < 0.05) out.push(clips[i]);
  return out;
}

function clicks_zoomed(c: TimelineClip): boolean {
  const keys = Array.isArray(c.zoomKeys) ? (c.zoomKeys as { x?: unknown }[]) : [];
  return keys.some((k) => typeof k.x === "number");
}

function has_graphic_of(project: ProjectDocument, prefix: string): boolean {
  return project.tracks.some((t) =>
    t.clips.some((c) => {
      const id = (c.graphic as { id?: unknown } | undefined)?.id;
      return typeof id === "string" && id.startsWith(prefix);
    }),
  );
}

// ---- runs ---------------------------------------------------------------------------------------------

const runs = new Map<string, FixRun>();
const run_listeners = new Set<() => void>();

/** Makes a fix runnable (and so offered); a subsystem calls this when it is loaded. */
export function register_fix_run(id: string, run: FixRun): () => void {
  runs.set(id, run);
  for (const l of run_listeners) l();
  return () => {
    if (runs.get(id) === run) runs.delete(id);
    for (const l of run_listeners) l();
  };
}

export function has_fix_run(id: string): boolean {
  return runs.has(id);
}

/** Told when a run is registered or dropped, so menus can redraw. */
export function on_fix_runs_changed(listener: () => void): () => void {
  run_listeners.add(listener);
  return () => run_listeners.delete(listener);
}

// ---- two people in the picture -------------------------------------------------------------------------

/** Whether a source shows two or more people; looked at only when the user runs "Follow the speaker". */
export type TwoPeopleProbe = (project: ProjectDocument) => Promise<boolean>;

let two_people_probe: TwoPeopleProbe | null = null;

export function set_two_people_probe(probe: TwoPeopleProbe | null): void {
  two_people_probe = probe;
}

/** The clips a speaker view can frame: video and sound, wider than 1.1 times high. */
function framable_sources(project: ProjectDocument): string[] {
  const paths = new Set<string>();
  for (const c of video_clips(project)) {
    const w = Number(c.source?.width);
    const h = Number(c.source?.height);
    if (with_picture(c) && with_sound(c) && w > 1.1 * h) paths.add(c.source!.path);
  }
  return [...paths].sort();
}

function two_people_key(project: ProjectDocument): string | null {
  const sources = framable_sources(project);
  return sources.length ? `fixes:two-people:${sources.join("\n")}` : null;
}

/**
 * What an earlier look found for this set of sources: true or false, or
 * undefined when nobody has looked (or nothing can be framed: false). Never
 * starts a look, so reading it (menus, the action search, recommendations)
 * downloads and analyses nothing.
 */
export function two_people_known(project: ProjectDocument): boolean | undefined {
  const key = two_people_key(project);
  if (!key) return false;
  return get_keyed_value<boolean | undefined>(key, undefined);
}

/**
 * Looks, once per set of sources at a time (counting people may download the
 * face finder and analyse a few seconds of each source), and remembers the
 * answer for the screens that read it. A failed look rejects with its reason
 * and is tried again next time.
 */
export async function look_for_two_people(project: ProjectDocument): Promise<boolean> {
  const key = two_people_key(project);
  if (!key) return false;
  const known = get_keyed_value<boolean | undefined>(key, undefined);
  if (known !== undefined) return known;
  const probe = two_people_probe;
  if (!probe) return false;
  return run_once(key, async () => {
    const two = await probe(project);
    set_keyed_value<boolean | undefined>(key, undefined, two);
    return two;
  });
}

export const ONE_PERSON = "We found only one person in this video, so there is no speaker to follow.";

// ---- music -----------------------------------------------------------------------------------------------

export interface FittedMusic {
  patch: Pick<TimelineClip, "inPoint" | "end" | "fadeOut">;
  /** The song ends before the reel does. */
  tooShort: boolean;
}

/** Starts the song on an early beat, ends it with the last video clip and fades out over the last beats. */
export function fit_music_to_reel(music: TimelineClip, beats: readonly number[], videoEnd: number): FittedMusic {
  const song = music.source?.durationSec ?? music.end - music.start;
  const limit = Math.min(8, song / 3);
  const start = beats.find((b) => b >= 0 && b < limit) ?? 0;
  const interval = beats.length >= 2 ? (beats[beats.length - 1] - beats[0]) / (beats.length - 1) : 0.5;
  const wanted = Math.max(0.5, videoEnd - music.start);
  return {
    patch: {
      inPoint: start,
      end: music.start + Math.min(wanted, song - start),
      fadeOut: Math.min(3, Math.max(1, 2 * interval)),
    },
    tooShort: song - start < wanted - 0.05,
  };
}

export const MUSIC_TOO_SHORT = "The song is shorter than your reel, so it ends early.";

// ---- the catalogue ----------------------------------------------------------------------------------------

const NEEDS_SOUND = "Add a video with sound first.";
const NEEDS_VIDEO = "Add a video first.";
const NEEDS_VISUAL = "Add a video or photo first.";
const NEEDS_MUSIC = "Add music first.";
export const NEEDS_CAPTIONS = "Add captions first.";

const no_sound = (p: ProjectDocument) => (video_with_sound(p).length ? null : NEEDS_SOUND);
const no_video = (p: ProjectDocument) => (video_clips(p).some(with_picture) ? null : NEEDS_VIDEO);
const no_visual = (p: ProjectDocument) => (video_clips(p).some((c) => with_picture(c) || c.still !== undefined) ? null : NEEDS_VISUAL);

/** Where hook ideas come from; none until the sentence tools provide them. */
let hook_source: ((project: ProjectDocument) => readonly unknown[]) | null = null;

export function set_hook_ideas(source: ((project: ProjectDocument) => readonly unknown[]) | null): void {
  hook_source = source;
}

type Row = Omit<OneTapFix, "run" | "onlyWhen" | "hint" | "icon"> & { onlyWhen?: (p: ProjectDocument) => boolean };

// Table order; hints and icons follow it.
const ROWS: Row[] = [
  {
    id: "multicam",
    label: "Switch cameras automatically",
    appliesTo: ["project", "video"],
    blocked: (p) => (video_clips(p).some(is_multicam) ? null : "Add a podcast with several cameras first."),
    onlyWhen: (p) => video_clips(p).some(is_multicam),
    message: "Cameras now switch to whoever is talking.",
  },
  {
    id: "click-zoom",
    label: "Zoom in on clicks",
    appliesTo: ["project", "video"],
    blocked: (p) => (video_clips(p).some((c) => recorded_clicks(c).length > 0) ? null : "Record your screen first."),
    onlyWhen: (p) => video_clips(p).some((c) => recorded_clicks(c).length > 0),
    done: (p) => video_clips(p).some(clicks_zoomed),
    message: "Clicks now zoom in.",
  },
  {
    id: "captions",
    label: "Auto captions",
    appliesTo: ["project", "video"],
    blocked: no_sound,
    done: (p) => clips_of(p, "captions").length > 0,
    message: "Captions added.",
  },
  { id: "remove-pauses", label: "Remove pauses", appliesTo: ["project", "video", "audio"], blocked: no_sound, message: "Pauses removed." },
  { id: "split-scenes", label: "Split at scene changes", appliesTo: ["video"], blocked: no_video, message: "Split at every scene change." },
  {
    id: "cut-to-beat",
    label: "Cut to beat",
    appliesTo: ["project", "music"],
    blocked: (p) => (!music_with_source(p).length ? NEEDS_MUSIC : video_clips(p).length < 2 ? "Needs two or more clips." : null),
    message: "Cuts now land on the beat.",
  },
  {
    id: "fit-music",
    label: "Fit music to the reel",
    appliesTo: ["project", "music"],
    blocked: (p) => (!music_with_source(p).length ? NEEDS_MUSIC : !video_clips(p).length ? NEEDS_VIDEO : null),
    message: "The music now fits your reel.",
  },
  {
    id: "fit-9-16",
    label: "Fit to 9:16",
    appliesTo: ["project"],
    blocked: () => null,
    done: (p) => p.aspect === "9:16",
    message: "Switched to full-screen vertical.",
  },
  {
    id: "follow-speaker",
    label: "Follow the speaker",
    appliesTo: ["project", "video"],
    blocked: no_video,
    // Offered for a picture that can be framed unless a look found one person; the look itself waits for the run.
    onlyWhen: (p) => two_people_known(p) !== false,
    done: (p) => {
      const clips = video_clips(p).filter(with_picture);
      return clips.length > 0 && clips.every((c) => crop_mode(c) === "active_speaker");
    },
    worthIt: (p) => two_people_known(p) !== false,
    message: "Speaker view: Who's talking.",
  },
  { id: "clean-voice", label: "Clean voice", appliesTo: ["video", "audio"], blocked: no_sound, message: "Voice cleaned up." },
  {
    id: "hook-title",
    label: "Add hook title",
    appliesTo: ["project"],
    blocked: (p) => {
      if (caption_word_count(p) === 0) return NEEDS_CAPTIONS;
      return hook_source && hook_source(p).length > 0 ? null : "No strong line found yet.";
    },
    message: "Hook title added.",
  },
  {
    id: "end-card",
    label: "Add end card",
    appliesTo: ["project"],
    blocked: no_visual,
    done: (p) => has_graphic_of(p, "outro-"),
    message: "End card added after the last clip.",
  },
  {
    id: "add-intro",
    label: "Add intro",
    appliesTo: ["project"],
    blocked: no_visual,
    done: (p) => has_graphic_of(p, "intro-"),
    message: "Intro added at the start.",
  },
  {
    id: "add-lower-third",
    label: "Add lower third",
    appliesTo: ["project"],
    blocked: no_visual,
    message: "Lower third added. Type your name in the inspector.",
  },
  {
    id: "smooth-transitions",
    label: "Smooth transitions",
    appliesTo: ["project"],
    blocked: (p) => (cut_starts(p).length ? null : "Add two clips side by side first."),
    done: (p) => {
      const cuts = cut_starts(p);
      return cuts.length > 0 && cuts.every((c) => c.transitionIn != null);
    },
    message: "Every cut dissolves smoothly.",
  },
  { id: "punch-ins", label: "Punch-ins", appliesTo: ["project", "video"], blocked: no_sound, message: "Punch-ins added." },
  { id: "warm-look", label: "Warm look", appliesTo: ["project", "video"], blocked: no_video, message: "Warm look added." },
  {
    id: "loudness",
    label: "Loudness fix",
    appliesTo: ["project", "audio", "music"],
    blocked: no_sound,
    message: "Voice and music levels balanced.",
  },
  { id: "mute", label: "Mute", appliesTo: ["video", "audio", "music"], blocked: () => null, message: "Muted." },
];

const HINTS = [
  "Cut to the camera of whoever is talking, using each camera's own sound.",
  "Zoom in where you clicked in your screen recording. Switch it off in the clip's settings.",
  "Write captions from what is said, on this computer.",
  "Cut the quiet gaps between sentences.",
  "Cut a clip wherever the shot changes, so each scene is its own clip.",
  "Move every cut onto the beat of your music.",
  "Start the song on a beat, end it with your video, and fade out over the last beats.",
  "Make it a full-screen vertical reel.",
  "Speaker view: Who's talking. The reel switches to whoever is speaking.",
  "Remove background noise and even out the voice.",
  "Put your strongest line on screen for the first 3 seconds.",
  "Ask people to follow, after the last clip.",
  "A 3-second opener with your channel name and logo.",
  "Your name and what you do, low on screen.",
  "A soft dissolve on every cut.",
  "Zoom in a little on the big moments.",
  "Give every clip a warm, filmic colour.",
  "Voice up front, music softly underneath.",
  "Turn this clip's sound off.",
];

const ICONS = [
  "speaker", "zoom-in", "captions", "auto-cut", "split", "music", "music", "vertical", "reframe", "voiceover",
  "text", "skip-end", "skip-start", "text", "transitions", "zoom-in", "filters", "volume", "volume-off",
];

const NO_RUN = "This fix isn't in this build yet.";

export const ONE_TAP_FIXES: readonly OneTapFix[] = ROWS.map((row, i) => {
  const rule = row.onlyWhen;
  const fix: OneTapFix = {
    ...row,
    hint: HINTS[i],
    icon: ICONS[i],
    onlyWhen: (p) => runs.has(row.id) && (rule ? rule(p) : true),
    run: (context) => {
      const run = runs.get(row.id);
      return run ? run(context) : Promise.reject(new Error(NO_RUN));
    },
  };
  return fix;
});

export const QUICK_FIX_IDS = [
  "multicam", "click-zoom", "captions", "remove-pauses", "cut-to-beat", "fit-9-16", "follow-speaker",
  "clean-voice", "hook-title", "end-card", "smooth-transitions", "punch-ins", "warm-look", "loudness",
] as const;

export function fix_by_id(id: string): OneTapFix | undefined {
  return ONE_TAP_FIXES.find((f) => f.id === id);
}

/** The fixes offered at a place: those that apply there and whose condition holds. */
export function fixes_for(place: FixPlace, project: ProjectDocument): OneTapFix[] {
  return ONE_TAP_FIXES.filter((f) => f.appliesTo.includes(place) && f.onlyWhen(project));
}

// ---- recommendations -----------------------------------------------------------------------------------

export type ContentKind = "talking" | "rozovav" | "broll";

export const CONTENT_KIND_TEXT: Record<ContentKind, string> = {
  talking: "talking to camera",
  rozovav: "a podcast or interview",
  broll: "footage without much talking",
};

export function content_kind(project: ProjectDocument): ContentKind {
  const words = caption_word_count(project);
  const length = duration(project);
  if (video_with_sound(project).length === 0) return "broll";
  if (words > 0 && words < 0.8 * length) return "broll";
  const clips = video_clips(project);
  if (clips.some(is_multicam)) return "rozovav";
  if (clips.some((c) => crop_layout(c) !== undefined && crop_layout(c) !== "single")) return "rozovav";
  if (clips.some(is_landscape) && length > 120) return "rozovav";
  return "talking";
}

const RECOMMENDED: Record<ContentKind, readonly string[]> = {
  talking: ["click-zoom", "captions", "remove-pauses", "punch-ins", "hook-title", "loudness", "fit-9-16", "follow-speaker"],
  rozovav: ["multicam", "captions", "remove-pauses", "hook-title", "end-card", "loudness", "fit-9-16", "follow-speaker"],
  broll: ["click-zoom", "fit-9-16", "cut-to-beat", "warm-look"],
};

/** The fixes worth suggesting for this project's kind of content, in order. */
export function recommended_fixes(project: ProjectDocument): { kind: ContentKind; steps: OneTapFix[] } {
  const kind = content_kind(project);
  const offered = RECOMMENDED[kind]
    .map((id) => fix_by_id(id)!)
    // Following the speaker is suggested only once two people are known to show.
    .filter((f) => f.onlyWhen(project) && !f.done?.(project) && (f.id !== "follow-speaker" || two_people_known(project) === true));
  const captions_step = offered.some((f) => f.id === "captions" && f.blocked(project) === null);
  const steps = offered.filter((f) => {
    const reason = f.blocked(project);
    return reason === null || (reason === NEEDS_CAPTIONS && captions_step);
  });
  return { kind, steps };
}

// ---- runs that need nothing beyond the editor ---------------------------------------------------------

function set_volumes(project: ProjectDocument, volume_of: (c: TimelineClip, kind: TimelineTrack["kind"]) => number | undefined): ProjectDocument {
  const changes = new Map<string, TimelineClip>();
  for (const track of project.tracks)
    for (const c of track.clips) {
      const v = volume_of(c, track.kind);
      if (v !== undefined && (c.volume ?? 1) !== v) changes.set(c.id, { ...c, volume: v });
    }
  return replace_clips(project, changes);
}

const BUILT_IN: Record<string, FixRun> = {
  captions: (context) => auto_captions().run(context),
  "fit-9-16": async ({ project }) => (project.aspect === "9:16" ? project : { ...project, aspect: "9:16", updatedAt: Date.now() }),
  "smooth-transitions": async ({ project }) => {
    const changes = new Map<string, TimelineClip>();
    for (const c of cut_starts(project)) changes.set(c.id, { ...c, transitionIn: { kind: "cross-dissolve", duration: 0.4, ease: "inOut" } });
    return replace_clips(project, changes);
  },
  loudness: async ({ project }) =>
    set_volumes(project, (c, kind) => {
      if (kind === "music") return has_source(c) ? 0.3 : undefined;
      if (kind === "video" || kind === "audio") return with_sound(c) ? 1 : undefined;
      return undefined;
    }),
  mute: async ({ project, clip }) => (clip ? set_volumes(project, (c) => (c.id === clip.id ? 0 : undefined)) : project),
  multicam: async ({ project }) => follow_talker(project, { crosstalk: true, longAnswers: true }),
  "remove-pauses": async ({ project, clip }) => {
    let doc = project;
    for (const c of clip ? [clip] : video_with_sound(project).filter(with_sound)) {
      const pauses = await request_pauses(c, PAUSE_PRESETS.Normal);
      doc = cut_source_ranges(doc, c.id, pauses);
    }
    return doc;
  },
  "split-scenes": async ({ project, clip, note, signal }) => {
    let doc = project;
    let split = false;
    for (const c of clip ? [clip] : video_clips(project).filter(with_picture)) {
      const shots = await request_shots(c.source!, signal);
      const from = c.inPoint ?? 0;
      const to = from + source_span(c);
      // latest first, so the clip keeps its id for the earlier splits
      for (const s of [...shots].filter((s) => s > from + 0.5 && s < to - 0.5).sort((a, b) => b - a)) {
        const out = split_clip(doc, c.id, timeline_time_at(c, s));
        if (out.rightId) split = true;
        doc = out.document;
      }
    }
    if (!split) note("We didn't find a scene change.");
    return doc;
  },
  "cut-to-beat": async ({ project, clip }) => {
    const music = clip ?? music_with_source(project)[0];
    const { beats } = await request_beats(music.source!);
    if (beats.length === 0) throw new Error("We couldn't hear a steady beat in this music.");
    // a project made from a template snaps within that template's window
    const cut = cut_to_beat(project, music_beats(music, beats), 0.6, template_beat_snap(project));
    return set_beat_sync(cut, music.id, true);
  },
  "fit-music": async ({ project, clip, note }) => {
    const music = clip ?? music_with_source(project)[0];
    const { beats } = await request_beats(music.source!);
    const end = Math.max(...video_clips(project).map((c) => c.end));
    const fitted = fit_music_to_reel(music, beats, end);
    if (fitted.tooShort) note(MUSIC_TOO_SHORT);
    return replace_clips(project, new Map([[music.id, { ...music, ...fitted.patch }]]));
  },
  "follow-speaker": async ({ project, clip }) => {
    if (!(await look_for_two_people(project))) throw new Error(ONE_PERSON);
    const framed = await frame_project(project, { view: "talking" }, { clipId: clip?.id });
    if (framed.pendingSpeakerView === undefined) return framed;
    const { pendingSpeakerView: _cleared, ...rest } = framed;
    return rest as ProjectDocument;
  },
  // Graphics go where their kind belongs: an intro at the start (the rest moves
  // up), an end card after the last clip, a lower third early on the first picture.
  "add-intro": async ({ project }) => add_graphic(project, "intro-ember", 0).project,
  "end-card": async ({ project }) => add_graphic(project, "outro-follow", 0).project,
  "add-lower-third": async ({ project }) => {
    const first = Math.min(...video_clips(project).filter((c) => with_picture(c) || c.still !== undefined).map((c) => c.start));
    return add_graphic(project, "lt-name-role", (Number.isFinite(first) ? first : 0) + 0.5).project;
  },
  "hook-title": async ({ project }) => {
    const idea = hook_ideas(project)[0];
    if (!idea) throw new Error("No strong line found yet.");
    return add_hook_title(project, idea.title);
  },
  "punch-ins": async ({ project, clip }) => {
    const emphasis = new Map<string, Emphasis[]>();
    for (const c of clip ? [clip] : video_with_sound(project).filter(with_sound)) emphasis.set(c.id, await request_emphasis(c));
    const words = clips_of(project, "captions").flatMap((c) => c.words ?? []);
    return add_punch_ins(project, emphasis, 0.75, shout_times(words));
  },
};

for (const [id, run] of Object.entries(BUILT_IN)) register_fix_run(id, run);

set_two_people_probe(project_has_two_people);
set_hook_ideas(hook_ideas);

// ---- running a fix --------------------------------------------------------------------------------------

/** Runs a fix on the editor's one-tap runner: skipped when not worth it, else one undo step with its message. */
export function start_fix(runner: OneTapRunner, fix: OneTapFix, clip?: TimelineClip, step?: { index: number; count: number }): Promise<void> {
  const edit: OneTapEdit = {
    ...fix,
    run: async (context) => (await run_fix(fix, context, () => !context.signal.aborted)) ?? context.project,
  };
  return runner.run(edit, clip, { step });
}
