// Times on screen: the time display, the go-to-time field and the safe-zone overlay.

import { useState } from "react";
import { use_settings } from "../../app/stores/settings";
import { parse_time, safe_margins, seconds_text, timecode_parts, TITLE_SAFE_INSET, time_text } from "../timecode";

/** A time in the chosen format; in timecode the leading zero fields are dimmed. */
export function TimeText({ seconds, className }: { seconds: number; className?: string }) {
  const format = use_settings().timeFormat;
  const classes = className ? `tc ${className}` : "tc";
  if (format === "seconds") return <span className={classes}>{seconds_text(seconds)}</span>;
  const [dim, rest] = timecode_parts(seconds);
  return (
    <span className={classes}>
      {dim ? <span className="tc-dim">{dim}</span> : null}
      {rest}
    </span>
  );
}

/** The current time as a button that turns into a field for typing a time to jump to. */
export function GoToTime({ time, duration, onSeek }: { time: number; duration: number; onSeek: (t: number) => void }) {
  const format = use_settings().timeFormat;
  const [typing, setTyping] = useState<string | null>(null);
  if (typing === null) {
    return (
      <button
        type="button"
        className="goto-time"
        aria-label="Current time. Click to type a time."
        data-tip="Type a time to jump there"
        onClick={() => setTyping(time_text(time, format))}
      >
        <TimeText seconds={time} />
      </button>
    );
  }
  return (
    <input
      className="goto-time goto-time--field"
      aria-label="Go to time"
      autoFocus
      value={typing}
      onFocus={(e) => e.currentTarget.select()}
      onChange={(e) => setTyping(e.currentTarget.value)}
      onKeyDown={(e) => {
        // typed keys belong to the field, never to the editor's shortcuts
        e.stopPropagation();
        if (e.key === "Enter") {
          const t = parse_time(typing, time);
          if (t !== undefined) onSeek(Math.min(duration, t));
          setTyping(null);
        } else if (e.key === "Escape") setTyping(null);
      }}
      onBlur={() => setTyping(null)}
    />
  );
}

/** Hatched bands where the app's own buttons cover a reel, and the title-safe frame. */
export function SafeZones({ aspect }: { aspect: string }) {
  const m = safe_margins(aspect);
  const pc = (v: number) => `${v * 100}%`;
  return (
    <div className="safe-zones" aria-hidden="true">
      {m.top > 0 ? <div className="safe-zones__band" style={{ left: 0, right: 0, top: 0, height: pc(m.top) }} /> : null}
      {m.bottom > 0 ? <div className="safe-zones__band" style={{ left: 0, right: 0, bottom: 0, height: pc(m.bottom) }} /> : null}
      {m.right > 0 ? <div className="safe-zones__band" style={{ right: 0, width: pc(m.right), top: pc(m.top), bottom: pc(m.bottom) }} /> : null}
      {m.left > 0 ? <div className="safe-zones__band" style={{ left: 0, width: pc(m.left), top: pc(m.top), bottom: pc(m.bottom) }} /> : null}
      <div className="safe-zones__title" style={{ inset: pc(TITLE_SAFE_INSET) }} />
    </div>
  );
}
