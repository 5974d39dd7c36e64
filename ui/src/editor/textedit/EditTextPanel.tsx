// The "Edit text" tab: every spoken word as running text. Select words and
// press Delete to cut that stretch out of the video.

import { useMemo, useRef, useState, type KeyboardEvent } from "react";
import { Button } from "../../app/kit/controls";
import { Icon } from "../../app/kit/icons";
import { open_tab } from "../panels/Workspace";
import { use_playhead_time } from "../screen/playhead";
import { use_editor, use_visible_document } from "../screen/store";
import { count_text } from "../../app/format";
import { cut_words, timed_words } from "./cut_words";

export function EditTextPanel() {
  const store = use_editor();
  const doc = use_visible_document(store);
  const words = useMemo(() => timed_words(doc), [doc]);
  const time = use_playhead_time(store.playhead);
  const [selection, setSelection] = useState<{ anchor: number; end: number } | null>(null);
  const area = useRef<HTMLDivElement>(null);
  const valid = selection && selection.anchor < words.length && selection.end < words.length ? selection : null;
  const [lo, hi] = valid ? [Math.min(valid.anchor, valid.end), Math.max(valid.anchor, valid.end)] : [-1, -2];
  const count = valid ? hi - lo + 1 : 0;

  const cut = () => {
    if (!valid) return;
    store.apply_with_undo(cut_words(doc, words, lo, hi), `Cut ${count_text(count, "word")} from the video.`);
    setSelection(null);
  };

  if (!words.length) {
    return (
      <section className="textedit-panel" aria-label="Edit text">
        <div className="empty-state">
          <strong>Add captions first</strong>
          <span>Your words show here. Delete words to cut them from the video.</span>
          <Button variant="primary" icon="captions" onClick={() => open_tab(store, "captions")}>
            Add captions
          </Button>
        </div>
      </section>
    );
  }

  const on_key = (e: KeyboardEvent) => {
    if ((e.key === "Delete" || e.key === "Backspace") && valid) {
      e.preventDefault();
      e.stopPropagation();
      cut();
    } else if (e.key === "Escape" && valid) {
      e.stopPropagation();
      setSelection(null);
    }
  };

  return (
    <section className="textedit-panel" aria-label="Edit text">
      <h2 className="panel-title">
        <Icon name="transcript" size={16} /> Edit by text
      </h2>
      <p className="panel-lede">Click a word, Shift-click another, then press Delete to cut them out.</p>
      <div className="textedit-panel__bar">
        <span>{valid ? `${count_text(count, "word")} selected` : count_text(words.length, "word")}</span>
        <Button icon="auto-cut" disabled={!valid} onClick={cut}>
          Cut these words
        </Button>
      </div>
      <div
        ref={area}
        className="textedit-panel__words"
        tabIndex={0}
        role="group"
        aria-label="Your words. Select some and press Delete to cut them."
        onKeyDown={on_key}
      >
        {words.map((w, i) => {
          const now = time >= w.start && time < w.end;
          const selected = i >= lo && i <= hi;
          return (
            <span
              key={`${w.start}:${i}`}
              className={`textedit-word${now ? " is-now" : ""}${selected ? " is-selected" : ""}`}
              onMouseDown={(e) => e.preventDefault()}
              onClick={(e) => {
                store.seek(w.start);
                setSelection(e.shiftKey && valid ? { anchor: valid.anchor, end: i } : { anchor: i, end: i });
                area.current?.focus();
              }}
            >
              {w.text}{" "}
            </span>
          );
        })}
      </div>
    </section>
  );
}
