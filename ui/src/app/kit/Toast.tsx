// The one toast that reports how an action went.

import { useEffect, useRef, useState } from "react";
import { Icon } from "./icons";
import { IconButton } from "./controls";

export type ToastTone = "success" | "danger" | "info";

export interface ToastMessage {
  tone: ToastTone;
  text: string;
  action?: { label: string; run: () => void };
}

const TONE_ICON: Record<ToastTone, string> = { success: "check-circle", danger: "alert", info: "info" };

/** How long a toast stays on its own; a danger toast waits to be dismissed. */
export function toast_duration(message: ToastMessage): number | undefined {
  if (message.tone === "danger") return undefined;
  return message.action ? 6000 : 3500;
}

export function Toast({ message, onDone }: { message: ToastMessage; onDone: () => void }) {
  const [hovered, setHovered] = useState(false);
  const done = useRef(onDone);
  done.current = onDone;
  const duration = toast_duration(message);

  useEffect(() => {
    if (duration === undefined || hovered) return;
    const timer = setTimeout(() => done.current(), duration);
    return () => clearTimeout(timer);
  }, [message, hovered, duration]);

  return (
    <div
      className={`toast toast--${message.tone}`}
      role={message.tone === "danger" ? "alert" : "status"}
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => setHovered(false)}
    >
      <Icon name={TONE_ICON[message.tone]} size={16} className="toast__icon" />
      <span className="toast__text">{message.text}</span>
      {message.action ? (
        <button
          type="button"
          className="btn btn--ghost toast__action"
          onClick={() => {
            message.action?.run();
            done.current();
          }}
        >
          {message.action.label}
        </button>
      ) : null}
      <IconButton icon="close" label="Dismiss" size={16} onClick={() => done.current()} />
    </div>
  );
}
