// Minimise, maximise/restore and close for the frameless window.

import { useEffect, useRef, useState, type ReactNode } from "react";
import { window_close, window_is_maximized, window_minimize, window_toggle_maximize } from "../window";
import { Icon } from "./icons";

function WindowButton({ label, onPress, close, children }: { label: string; onPress: () => void; close?: boolean; children: ReactNode }) {
  return (
    <button
      type="button"
      className={close ? "winctl__btn winctl__btn--close" : "winctl__btn"}
      aria-label={label}
      tabIndex={-1}
      // the buttons must not take the focus from the page
      onMouseDown={(event) => event.preventDefault()}
      onClick={onPress}
    >
      {children}
    </button>
  );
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

  // Failures of the shell's window operations change nothing on the page.
  const ignore = () => {};
  return (
    <div className="winctl" role="group" aria-label="Window">
      <WindowButton label="Minimise" onPress={() => window_minimize().catch(ignore)}>
        <Icon name="window-minimise" size={16} />
      </WindowButton>
      <WindowButton
        label={maximized ? "Restore" : "Maximise"}
        onPress={() =>
          window_toggle_maximize()
            // a window that keeps its size (or a page without one) sends no resize
            .then(() => ask.current())
            .catch(ignore)
        }
      >
        {maximized ? <Icon name="window-restore" size={14} /> : <Icon name="window-maximise" size={13} />}
      </WindowButton>
      <WindowButton label="Close" close onPress={() => window_close().catch(ignore)}>
        <Icon name="close" size={16} />
      </WindowButton>
    </div>
  );
}
