// The sound lanes drawn over a clip on the timeline (Craft and Studio): the
// volume line with its keys, and the fade handles at both ends. Every change
// is a live clip patch; releasing the pointer ends it as one undo step.

import { useRef, type PointerEvent as ReactPointerEvent } from "react";
import type { TimelineClip } from "../../project/types";
import type { LiveEditEvent } from "../screen/live";
import { ctrl_or_cmd, lane_fraction, use_drag } from "../panels/Lanes";
import { source_time_at } from "../../project/ramp_math";
import { MAX_GAIN, fade_length, volume_at, volume_key, volume_keys_local } from "./gain";

type Live = (event: LiveEditEvent) => void;

const round2 = (v: number) => Math.round(v * 100) / 100;
const clamp_gain = (v: number) => Math.min(MAX_GAIN, Math.max(0, v));
/** Height of a gain in the lane, percent from the top: 150 % at the top edge, silence at the bottom. */
const gain_y = (v: number) => (1 - v / MAX_GAIN) * 100;

export function VolumeLane({ clip, live }: { clip: TimelineClip; live: Live }) {
  const lane = useRef<HTMLDivElement>(null);
  const drag = use_drag(live);
  const length = Math.max(1e-6, clip.end - clip.start);
  const keys = volume_keys_local(clip);
  const inside = keys.map((k, index) => ({ ...k, index })).filter((k) => k.t > 0 && k.t < length);
  const points = [{ t: 0, v: volume_at(clip, 0) }, ...inside, { t: length, v: volume_at(clip, length) }]
    .map((p) => `${(p.t / length) * 100},${gain_y(p.v)}`)
    .join(" ");
  // stored keys sorted the way the local ones are, so an index names the same key in both
  const stored = [...(clip.volumeKeys ?? [])].sort((a, b) => a.t - b.t);

  const on_line = (e: ReactPointerEvent<SVGPolylineElement>) => {
    if (!lane.current) return;
    const at = lane_fraction(e, lane.current);
    if (ctrl_or_cmd(e)) {
      e.preventDefault();
      e.stopPropagation();
      const t = at.x * length;
      live({ type: "patch", id: clip.id, patch: { volumeKeys: [...stored, volume_key(clip, t, round2(volume_at(clip, t)))] } });
      live({ type: "end" });
      return;
    }
    const y0 = e.clientY;
    const height = lane.current.getBoundingClientRect().height || 1;
    const base = volume_at(clip, at.x * length);
    drag(e, (ev) => {
      const change = -((ev.clientY - y0) / height) * MAX_GAIN;
      const patch: Partial<TimelineClip> =
        stored.length > 0
          ? { volumeKeys: stored.map((k) => ({ ...k, v: round2(clamp_gain(k.v + change)) })) }
          : { volume: round2(clamp_gain(base + change)) };
      live({ type: "patch", id: clip.id, patch });
    });
  };

  const on_key = (e: ReactPointerEvent<HTMLSpanElement>, index: number) => {
    if (!lane.current) return;
    drag(e, (ev) => {
      const at = lane_fraction(ev, lane.current!);
      const source = source_time_at(clip, clip.start + at.x * length);
      // keep the key more than 1 ms of source time from its neighbours
      const lo = index > 0 ? stored[index - 1].t + 0.0011 : -Infinity;
      const hi = index < stored.length - 1 ? stored[index + 1].t - 0.0011 : Infinity;
      const t = Math.min(hi, Math.max(lo, source));
      const v = round2(clamp_gain((1 - at.y) * MAX_GAIN));
      live({ type: "patch", id: clip.id, patch: { volumeKeys: stored.map((k, i) => (i === index ? { ...k, t, v } : k)) } });
    });
  };

  return (
    <div ref={lane} className="volume-lane" role="group" aria-label="Volume">
      <svg className="speed-lane__svg" viewBox="0 0 100 100" preserveAspectRatio="none">
        <polyline points={points} className="volume-lane__line" />
        <polyline points={points} className="speed-lane__hit" onPointerDown={on_line}>
          <title>Volume: drag up or down. Ctrl-click to add a key.</title>
        </polyline>
      </svg>
      {inside.map((k) => (
        <span
          key={k.index}
          className="volume-lane__key"
          style={{ left: `${(k.t / length) * 100}%`, top: `${gain_y(k.v)}%` }}
          data-tip={`${Math.round(k.v * 100)}%: drag to move, double-click to remove`}
          onPointerDown={(e) => on_key(e, k.index)}
          onDoubleClick={(e) => {
            e.stopPropagation();
            const rest = stored.filter((_, i) => i !== k.index);
            live({ type: "patch", id: clip.id, patch: { volumeKeys: rest.length > 0 ? rest : undefined } });
            live({ type: "end" });
          }}
        />
      ))}
    </div>
  );
}

export function FadeHandles({ clip, live }: { clip: TimelineClip; live: Live }) {
  const drag = use_drag(live);
  const length = Math.max(1e-6, clip.end - clip.start);
  const fade_in = Math.min(length, clip.fadeIn ?? 0);
  const fade_out = Math.min(length, clip.fadeOut ?? 0);
  const handle = (side: "in" | "out") => (e: ReactPointerEvent<HTMLSpanElement>) => {
    const box = (e.currentTarget.parentElement as HTMLElement).getBoundingClientRect();
    const per_second = Math.max(1e-6, box.width / length);
    drag(e, (ev) => {
      const patch =
        side === "in"
          ? { fadeIn: fade_length((ev.clientX - box.left) / per_second, length, fade_out) }
          : { fadeOut: fade_length((box.right - ev.clientX) / per_second, length, fade_in) };
      live({ type: "patch", id: clip.id, patch });
    });
  };
  return (
    <div className="fade-lane" aria-hidden="false">
      {fade_in > 0.01 ? <span className="fade-lane__shade fade-lane__shade--in" style={{ width: `${(fade_in / length) * 100}%` }} /> : null}
      {fade_out > 0.01 ? <span className="fade-lane__shade fade-lane__shade--out" style={{ width: `${(fade_out / length) * 100}%` }} /> : null}
      <span
        className="fade-lane__handle"
        role="slider"
        aria-label="Fade in"
        aria-valuenow={fade_in}
        style={{ left: `${(fade_in / length) * 100}%` }}
        data-tip={`Fade in ${fade_in.toFixed(1)} s: drag`}
        onPointerDown={handle("in")}
      />
      <span
        className="fade-lane__handle"
        role="slider"
        aria-label="Fade out"
        aria-valuenow={fade_out}
        style={{ left: `${100 - (fade_out / length) * 100}%` }}
        data-tip={`Fade out ${fade_out.toFixed(1)} s: drag`}
        onPointerDown={handle("out")}
      />
    </div>
  );
}

/** The sound lanes a clip shows: the volume line for sound clips, fade handles for media clips. */
export function SoundLanes({ clip, kind, live }: { clip: TimelineClip; kind: string; live: Live }) {
  const sound = (kind === "audio" || kind === "music") && Boolean(clip.source);
  const fades = (kind === "video" || kind === "audio" || kind === "music") && Boolean(clip.source || clip.still);
  return (
    <>
      {sound ? <VolumeLane clip={clip} live={live} /> : null}
      {fades ? <FadeHandles clip={clip} live={live} /> : null}
    </>
  );
}
