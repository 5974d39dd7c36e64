// The caption line editor: find and replace, one row per line (go there, edit
// the words, split at the cursor, join with the next), and the word-timing
// strip of the focused line whose edges can be dragged or moved by keys.

import { useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { Button, IconButton } from "../app/kit/controls";
import {
  count_matches,
  edit_segment_text,
  find_replace_captions,
  join_segments,
  move_word_boundary,
  split_segment,
  word_index_at,
  type Segment,
} from "./words";

/** Whole minutes, a colon and two-digit seconds; a negative time shows as 0:00. */
export function line_time(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

export interface CaptionEditorProps {
  segments: Segment[];
  /** Added to every shown time (the lines' place on the timeline). */
  shift: number;
  onChange: (segments: Segment[]) => void;
  onSeek: (time: number) => void;
}

export function CaptionEditor({ segments, shift, onChange, onSeek }: CaptionEditorProps) {
  const [find, setFind] = useState("");
  const [replace, setReplace] = useState("");
  const [focused, setFocused] = useState<number | null>(null);
  const matches = count_matches(segments, find);
  const needle = find.trim().toLowerCase();
  const update_line = (i: number, seg: Segment) => {
    const next = segments.slice();
    next[i] = seg;
    onChange(next);
  };
  return (
    <div className="caption-editor">
      <div className="caption-editor__find">
        <input aria-label="Find in captions" placeholder="Find" value={find} onChange={(e) => setFind(e.currentTarget.value)} />
        <input aria-label="Replace with" placeholder="Replace with" value={replace} onChange={(e) => setReplace(e.currentTarget.value)} />
        <Button
          disabled={matches === 0}
          onClick={() => {
            onChange(find_replace_captions(segments, find, replace).segments);
            setFind("");
          }}
        >
          {find.trim() ? `Replace ${matches}` : "Replace"}
        </Button>
      </div>
      <ol className="caption-editor__lines">
        {segments.map((seg, i) => (
          <li key={`${i}:${seg.start}`} className={`caption-row${needle && seg.text.toLowerCase().includes(needle) ? " is-match" : ""}`}>
            <button type="button" className="caption-row__time" data-tip="Go to this line" onClick={() => onSeek(seg.start + shift)}>
              {line_time(seg.start + shift)}
            </button>
            <LineText seg={seg} label={`Caption at ${line_time(seg.start + shift)}`} onFocus={() => setFocused(i)} onCommit={(s) => update_line(i, s)} onSplit={(n) => onChange(split_segment(segments, i, Math.max(1, n)))} />
            <IconButton icon="link" label="Join with the next line" className="caption-row__join" disabled={i === segments.length - 1} onClick={() => onChange(join_segments(segments, i))} />
            {focused === i && seg.words.length ? <WordStrip seg={seg} onChange={(s) => update_line(i, s)} /> : null}
          </li>
        ))}
      </ol>
    </div>
  );
}

function LineText({
  seg,
  label,
  onFocus,
  onCommit,
  onSplit,
}: {
  seg: Segment;
  label: string;
  onFocus: () => void;
  onCommit: (seg: Segment) => void;
  onSplit: (n: number) => void;
}) {
  const [draft, setDraft] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const commit = () => {
    if (draft !== null && draft !== seg.text) onCommit(edit_segment_text(seg, draft));
    setDraft(null);
  };
  return (
    <>
      <input
        ref={input}
        className="caption-row__text"
        aria-label={label}
        spellCheck
        value={draft ?? seg.text}
        onFocus={onFocus}
        onChange={(e) => setDraft(e.currentTarget.value)}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === "Enter") commit();
        }}
      />
      <IconButton
        icon="split"
        label="Split this line at the cursor"
        disabled={seg.words.length < 2}
        // Keep the cursor where it is: the press must not take the focus from the line.
        onPointerDown={(e) => e.preventDefault()}
        onClick={() => onSplit(word_index_at(input.current?.value ?? seg.text, input.current?.selectionStart ?? 0))}
      />
    </>
  );
}

/** The focused line's words as boxes on a time strip; every edge is a slider. */
function WordStrip({ seg, onChange }: { seg: Segment; onChange: (seg: Segment) => void }) {
  const [live, setLive] = useState<Segment | null>(null);
  const strip = useRef<HTMLDivElement>(null);
  const shown = live ?? seg;
  const margin = Math.max(0.3, (seg.end - seg.start) * 0.15);
  const from = seg.start - margin;
  const span = seg.end + margin - from;
  const x = (t: number) => `${((t - from) / span) * 100}%`;
  const n = shown.words.length;
  const edge_time = (k: number) => (k === 0 ? shown.words[0].start : shown.words[k - 1].end);
  const edge_label = (k: number) => (k === 0 ? "Line start" : k === n ? "Line end" : `Edge before word ${k + 1}`);
  const at_pointer = (e: PointerEvent) => {
    const box = strip.current!.getBoundingClientRect();
    return Math.round((from + ((e.clientX - box.left) / box.width) * span) * 100) / 100;
  };
  const drag = (k: number) => ({
    onPointerDown: (e: PointerEvent<HTMLDivElement>) => {
      e.currentTarget.setPointerCapture?.(e.pointerId);
      setLive(move_word_boundary(seg, k, at_pointer(e)));
    },
    onPointerMove: (e: PointerEvent<HTMLDivElement>) => {
      if (live) setLive(move_word_boundary(seg, k, at_pointer(e)));
    },
    onPointerUp: () => {
      if (live) onChange(live);
      setLive(null);
    },
    onKeyDown: (e: KeyboardEvent) => {
      const step = e.key === "ArrowLeft" ? -0.05 : e.key === "ArrowRight" ? 0.05 : 0;
      if (!step) return;
      e.preventDefault();
      onChange(move_word_boundary(seg, k, edge_time(k) + step));
    },
  });
  return (
    <div className="word-strip" ref={strip} aria-label="Word timing: drag an edge to move it" role="group">
      {shown.words.map((w, i) => (
        <span key={i} className="word-strip__word" style={{ left: x(w.start), width: `${((w.end - w.start) / span) * 100}%` }} data-tip={`${w.text}: ${w.start.toFixed(2)} to ${w.end.toFixed(2)} s`}>
          {w.text}
        </span>
      ))}
      {Array.from({ length: n + 1 }, (_, k) => (
        <div
          key={k}
          className="word-strip__edge"
          role="slider"
          tabIndex={0}
          aria-label={edge_label(k)}
          aria-valuenow={Number(edge_time(k).toFixed(2))}
          aria-valuetext={`${edge_time(k).toFixed(2)} s`}
          style={{ left: x(edge_time(k)) }}
          {...drag(k)}
        />
      ))}
    </div>
  );
}
