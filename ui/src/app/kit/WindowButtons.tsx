// Minimise, maximise/restore and close for the frameless window.

import { useEffect, useRef, useState, type MouseEvent } from "react";
import { Minus, Square, Copy, X } from "lucide-react";
import { window_close, window_is_maximized, window_minimize, window_toggle_maximize } from "../window";

function keep_focus(event: MouseEvent) {
  // the buttons must not take the focus from the page
  event.preventDefault();
}

export function WindowButtons() {
  const [maximized, setMaximized] = useState(false);
  const ask = useRef<() => void>(() => {});

  useEffect(() => {
    let alive = true;
    ask.current = () => {
      window_is_maximized()
        .then((answer) => {
          if (!alive) return;
          setMaximized(Boolean(answer));
          document.documentElement.classList.toggle("is-maximized", Boolean(answer));
        })
        .catch(() => {});
    };
    const on_resize = () => ask.current();
    ask.current();
    window.addEventListener("resize", on_resize);
    return () => {
      alive = false;
      window.removeEventListener("resize", on_resize);
    };
  }, []);

  const ignore = () => {};
  return (
    <div className="winctl" role="group" aria-label="Window">
      <button
        type="button"
        className="winctl__btn"
        aria-label="Minimise"
        tabIndex={-1}
        onMouseDown={keep_focus}
        onClick={() => window_minimize().catch(ignore)}
      >
        <Minus size={16} strokeWidth={1.5} aria-hidden="true" />
      </button>
      <button
        type="button"
        className="winctl__btn"
        aria-label={maximized ? "Restore" : "Maximise"}
        tabIndex={-1}
        onMouseDown={keep_focus}
        onClick={() =>
          window_toggle_maximize()
            // a window that keeps its size (or a page without one) sends no resize
            .then(() => ask.current())
            .catch(ignore)
        }
      >
        {maximized ? (
          <Copy size={14} strokeWidth={1.5} aria-hidden="true" />
        ) : (
          <Square size={13} strokeWidth={1.5} aria-hidden="true" />
        )}
      </button>
      <button
        type="button"
        className="winctl__btn winctl__btn--close"
        aria-label="Close"
        tabIndex={-1}
        onMouseDown={keep_focus}
        onClick={() => window_close().catch(ignore)}
      >
        <X size={16} strokeWidth={1.5} aria-hidden="true" />
      </button>
    </div>
  );
}
