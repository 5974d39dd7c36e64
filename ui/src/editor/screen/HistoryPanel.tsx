// The History panel: every step newest first; clicking a row walks the history there.

import { useMemo } from "react";
import { Icon } from "../../app/kit/icons";
import { history_entries } from "../history";
import { use_editor, use_history } from "./store";

export function HistoryPanel() {
  const store = use_editor();
  const state = use_history(store);
  const entries = useMemo(() => history_entries(state), [state]);
  const now = state.past.length;
  return (
    <section className="history-panel" aria-label="History">
      <h2 className="panel-title">
        <Icon name="undo" size={16} /> History
      </h2>
      <p className="panel-lede">Click a step to go back to it. Your next change clears the greyed steps.</p>
      <ol className="history-panel__list">
        {entries
          .map((entry, index) => ({ entry, index }))
          .reverse()
          .map(({ entry, index }) => (
            <li key={index}>
              <button
                type="button"
                className={`history-row${entry.status === "undone" ? " is-undone" : ""}${index === now ? " is-now" : ""}`}
                aria-current={index === now ? "step" : undefined}
                onClick={() => store.history.go_to(index, { undo: () => store.undo(), redo: () => store.redo() })}
              >
                <span className="history-row__text">{entry.description}</span>
                {index === now ? <span className="history-row__now">Now</span> : null}
              </button>
            </li>
          ))}
      </ol>
    </section>
  );
}
