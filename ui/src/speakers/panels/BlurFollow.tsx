// "Blur and follow": blur every face of a clip, follow a boxed object through
// it, list the clip's moving regions; and the text clip's row that pins the
// text to one of those regions.

import { useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { Button, IconButton, ProgressBar, Toggle } from "../../app/kit/controls";
import { get_keyed_value, run_once, set_keyed_value, use_keyed_running, use_keyed_value } from "../../app/stores/session";
import { update_clip } from "../../project/model";
import type { ProjectDocument, TimelineClip } from "../../project/types";
import { clip_source_range, find_people, type ApplyProject, type FramingProgress } from "../framing";
import { face_regions, follow_object, pin_keys, pin_style, with_face_regions } from "../regions";
import type { Region } from "../types";
import { region_rows } from "./choices";
import "../../styles/speakers.css";

const HELP = "Follow something: drag a box around it on the preview, at the moment it first shows. Blur hides it in the preview and your export.";

/** The clip whose next box drawn on the preview is to be followed, if any. */
const ARMED_KEY = "speakers:follow-box";

export function regions_of(clip: TimelineClip): Region[] {
  return Array.isArray(clip.objects) ? (clip.objects as Region[]) : [];
}

function message_of(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

interface BlurFollowProps {
  doc: ProjectDocument;
  clip: TimelineClip;
  apply: ApplyProject;
}

export function BlurFollow({ clip, apply }: BlurFollowProps) {
  // The face job belongs to the clip, not to this card: closing and opening the card keeps it running and shown.
  const job = `blur:${clip.id}`;
  const [progress] = use_keyed_value<FramingProgress | null>(job, null);
  const blurring = use_keyed_running(job);
  const [error, setError] = use_keyed_value<string | null>(`${job}:error`, null);
  const [armed, setArmed] = use_keyed_value<string | null>(ARMED_KEY, null);
  const [following] = use_keyed_value<boolean>(`${ARMED_KEY}:running`, false);
  const [followError, setFollowError] = use_follow_error();
  const busy = blurring || following;
  const shown_error = error ?? followError;
  const rows = region_rows(clip, regions_of(clip));

  const set_regions = (change: (regions: Region[]) => Region[]) =>
    apply((d) => {
      const now = d.tracks.flatMap((t) => t.clips).find((c) => c.id === clip.id);
      return now ? update_clip(d, clip.id, { objects: change(regions_of(now)) }) : d;
    });

  const blur_faces = () => {
    const path = clip.source?.path;
    if (!path) return setError("This clip has no video to follow.");
    setError(null);
    const setProgress = (p: FramingProgress | null) => set_keyed_value<FramingProgress | null>(job, null, p);
    return run_once(job, async () => {
      setProgress({ label: "Finding the people…" });
      try {
        const analysis = await find_people(path, clip_source_range(clip), setProgress);
        const faces = face_regions(analysis.faceTracks);
        if (faces.length === 0) return setError("No faces found in this clip.");
        apply((d) => {
          const now = d.tracks.flatMap((t) => t.clips).find((c) => c.id === clip.id);
          return now ? update_clip(d, clip.id, { objects: with_face_regions(now, faces) }) : d;
        });
      } catch (e) {
        setError(message_of(e));
      } finally {
        setProgress(null);
      }
    });
  };

  return (
    <div className="spk spk--blur">
      <div className="spk__actions">
        <Button variant="secondary" icon="user" disabled={busy} onClick={() => void blur_faces()}>
          Blur every face
        </Button>
        <Button variant={armed === clip.id ? "primary" : "secondary"} icon="target" disabled={busy} aria-pressed={armed === clip.id} onClick={() => {
            setFollowError(null);
            setArmed(armed === clip.id ? null : clip.id);
          }}>
          Follow something
        </Button>
      </div>
      {blurring && progress && <ProgressBar value={progress.percent} label={progress.label} />}
      {shown_error ? (
        <p className="help is-error" role="alert">
          {shown_error}
        </p>
      ) : (
        <p className="help">{HELP}</p>
      )}
      {rows.length > 0 && (
        <ul className="spk__regions" aria-label="Moving regions">
          {rows.map(({ region, name, text }) => (
            <li key={region.id} className="spk__region">
              <span className="spk__region-name">{text}</span>
              <Toggle label={`Blur ${name}`} checked={region.blur} disabled={busy} onChange={(blur) => set_regions((all) => all.map((r) => (r.id === region.id ? { ...r, blur } : r)))} />
              <IconButton icon="delete" label={`Remove ${name}`} disabled={busy} onClick={() => set_regions((all) => all.filter((r) => r.id !== region.id))} />
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

// ---- the box drawn on the preview --------------------------------------------------------------------

interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

/**
 * Drawn over the preview while "Follow something" waits for a box on this
 * clip: a drag draws the box, and letting go follows what it holds.
 */
export function FollowBoxOverlay({ clip, time, aspect, apply }: { clip: TimelineClip | undefined; time: number; aspect: string; apply: ApplyProject }) {
  const [armed, setArmed] = use_keyed_value<string | null>(ARMED_KEY, null);
  const [box, setBox] = useState<Box | null>(null);
  const start = useRef<{ x: number; y: number } | null>(null);
  if (!clip || armed !== clip.id) return null;

  const at = (e: ReactPointerEvent<HTMLDivElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    return { x: Math.min(1, Math.max(0, (e.clientX - r.left) / r.width)), y: Math.min(1, Math.max(0, (e.clientY - r.top) / r.height)) };
  };
  const span = (a: { x: number; y: number }, b: { x: number; y: number }): Box => ({
    x: Math.min(a.x, b.x),
    y: Math.min(a.y, b.y),
    w: Math.abs(a.x - b.x),
    h: Math.abs(a.y - b.y),
  });

  const finish = async (drawn: Box) => {
    set_keyed_value(`${ARMED_KEY}:running`, false, true);
    try {
      const region = await follow_object(clip, aspect, time, drawn);
      if (!region) return;
      setArmed(null);
      apply((d) => {
        const now = d.tracks.flatMap((t) => t.clips).find((c) => c.id === clip.id);
        return now ? update_clip(d, clip.id, { objects: [...regions_of(now), region] }) : d;
      });
    } catch (e) {
      setArmed(null);
      set_keyed_value<string | null>(`${ARMED_KEY}:error`, null, message_of(e));
    } finally {
      set_keyed_value(`${ARMED_KEY}:running`, false, false);
    }
  };

  return (
    <div
      className="draw-overlay spk-follow-box"
      aria-label="Drag a box around what to follow"
      onPointerDown={(e) => {
        if (e.button !== 0 || get_keyed_value(`${ARMED_KEY}:running`, false)) return;
        e.stopPropagation();
        e.currentTarget.setPointerCapture?.(e.pointerId);
        start.current = at(e);
        setBox({ ...start.current, w: 0, h: 0 });
      }}
      onPointerMove={(e) => {
        if (start.current) setBox(span(start.current, at(e)));
      }}
      onPointerUp={(e) => {
        if (!start.current) return;
        const drawn = span(start.current, at(e));
        start.current = null;
        setBox(null);
        void finish(drawn);
      }}
    >
      {box && (
        <span className="spk-follow-box__box" style={{ left: `${box.x * 100}%`, top: `${box.y * 100}%`, width: `${box.w * 100}%`, height: `${box.h * 100}%` }} />
      )}
    </div>
  );
}

/** A failed follow, shown by the panel in place of its help text. */
export function use_follow_error(): [string | null, (value: string | null) => void] {
  return use_keyed_value<string | null>(`${ARMED_KEY}:error`, null);
}

// ---- text that follows a region ----------------------------------------------------------------------------

interface RegionChoice {
  key: string;
  label: string;
  clip: TimelineClip;
  region: Region;
}

/** Every region of the video clips under a text clip, named by the clip's label and the region's name. */
export function regions_under(doc: ProjectDocument, text: TimelineClip): RegionChoice[] {
  const out: RegionChoice[] = [];
  for (const track of doc.tracks) {
    if (track.kind !== "video") continue;
    for (const clip of track.clips) {
      if (clip.end <= text.start || clip.start >= text.end) continue;
      for (const row of region_rows(clip, regions_of(clip))) out.push({ key: `${clip.id}/${row.region.id}`, label: `${clip.label}: ${row.name}`, clip, region: row.region });
    }
  }
  return out;
}

export function TextFollow({ doc, clip, patch }: { doc: ProjectDocument; clip: TimelineClip; patch: (p: Partial<TimelineClip>, fields: string) => void }) {
  const choices = regions_under(doc, clip);
  const style = clip.style as Record<string, unknown> | undefined;
  const pin = Array.isArray(style?.pin) ? (style!.pin as unknown[]) : [];
  // The region the text follows now, found by the pin it would make.
  const current = pin.length
    ? (choices.find((c) => JSON.stringify(pin_keys(c.region, c.clip, clip, doc.aspect)) === JSON.stringify(pin))?.key ?? PINNED)
    : "";
  return (
    <label className="field-row spk__text-follow">
      <span>Follow</span>
      <select
        className="native-select"
        aria-label="Follow an object"
        value={current}
        onChange={(e) => {
          const choice = choices.find((c) => c.key === e.currentTarget.value);
          const keys = choice ? pin_keys(choice.region, choice.clip, clip, doc.aspect) : [];
          patch({ style: pin_style(style, keys) }, "style");
        }}
      >
        <option value="">{pin.length ? "Stop following" : "Nothing"}</option>
        {current === PINNED && (
          <option value={PINNED} hidden>
            An object that is gone
          </option>
        )}
        {choices.map((c) => (
          <option key={c.key} value={c.key}>
            {c.label}
          </option>
        ))}
      </select>
    </label>
  );
}

const PINNED = "pinned";
