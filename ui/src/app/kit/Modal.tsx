// The frame of every dialog: focus in on open and back on close, Tab kept
// inside, Escape and the backdrop close it when it may be dismissed.

import { useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { IconButton } from "./controls";

export interface ModalProps {
  title: string;
  onClose: () => void;
  size?: "sm" | "md" | "lg";
  footer?: ReactNode;
  dismissable?: boolean;
  className?: string;
  children?: ReactNode;
}

const FOCUSABLE =
  'button:not([disabled]), a[href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function visible(element: HTMLElement): boolean {
  if (element.hidden) return false;
  // A page without layout (the test DOM) reports no boxes for anything.
  const laid_out = element.ownerDocument.body.getClientRects().length > 0;
  return !laid_out || element.getClientRects().length > 0;
}

export function focusable_in(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((element) => element !== root && visible(element));
}

function first_focus(dialog: HTMLElement): HTMLElement {
  const body = dialog.querySelector<HTMLElement>(".modal__body");
  const foot = dialog.querySelector<HTMLElement>(".modal__foot");
  const pick =
    body?.querySelector<HTMLElement>("[autofocus], input:not([disabled]), textarea:not([disabled])") ??
    foot?.querySelector<HTMLElement>(".btn--primary:not([disabled])") ??
    body?.querySelector<HTMLElement>("button:not([disabled])") ??
    null;
  return pick ?? dialog;
}

export function Modal({ title, onClose, size = "md", footer, dismissable = true, className, children }: ModalProps) {
  const dialog = useRef<HTMLDivElement>(null);
  const latest = useRef({ onClose, dismissable });
  latest.current = { onClose, dismissable };
  const title_id = useId();
  // Taken while rendering: by the time effects run, a child may already have taken the focus.
  const [opener] = useState(() => (document.activeElement instanceof HTMLElement ? document.activeElement : null));

  useLayoutEffect(() => {
    if (dialog.current) first_focus(dialog.current).focus();
    return () => {
      if (opener && opener.isConnected) opener.focus();
    };
  }, [opener]);

  useEffect(() => {
    const on_key = (event: KeyboardEvent) => {
      const root = dialog.current;
      if (!root) return;
      if (event.key === "Escape") {
        if (!latest.current.dismissable) return;
        // the newest dialog answers Escape; an older one under it stays open
        if (!is_topmost(root)) return;
        event.stopPropagation();
        event.preventDefault();
        latest.current.onClose();
        return;
      }
      if (event.key !== "Tab" || !is_topmost(root)) return;
      const items = focusable_in(root);
      if (items.length === 0) return;
      const first = items[0];
      const last = items[items.length - 1];
      const active = document.activeElement;
      const outside = !(active instanceof Node) || !root.contains(active);
      if (event.shiftKey && (active === first || outside)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (active === last || outside)) {
        event.preventDefault();
        first.focus();
      }
    };
    window.addEventListener("keydown", on_key, true);
    return () => window.removeEventListener("keydown", on_key, true);
  }, []);

  const classes = ["modal", `modal--${size}`];
  if (className) classes.push(className);

  return createPortal(
    <div
      className="modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && latest.current.dismissable) latest.current.onClose();
      }}
    >
      <div ref={dialog} className={classes.join(" ")} role="dialog" aria-modal="true" aria-labelledby={title_id} tabIndex={-1}>
        <header className="modal__head">
          <h2 id={title_id} className="modal__title">
            {title}
          </h2>
          {dismissable ? <IconButton icon="close" label="Close" shortcut="Esc" size={18} onClick={() => latest.current.onClose()} /> : null}
        </header>
        <div className="modal__body">{children}</div>
        {footer ? <footer className="modal__foot">{footer}</footer> : null}
      </div>
    </div>,
    document.body,
  );
}

function is_topmost(dialog: HTMLElement): boolean {
  const all = document.querySelectorAll('[role="dialog"][aria-modal="true"]');
  return all[all.length - 1] === dialog;
}
