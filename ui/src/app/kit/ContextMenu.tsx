// The keyboard-driven pop-up menu with one level of submenus.

import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { Icon } from "./icons";
import { format_shortcut } from "../shortcut";
import { listen_all, page_box, page_view, page_zoom } from "./dom";

export interface MenuSeparator {
  separator: true;
}

export interface MenuSubmenu {
  label: string;
  icon?: string;
  disabled?: boolean;
  submenu: MenuEntry[];
}

export interface MenuCommand {
  label: string;
  onSelect: () => void;
  icon?: string;
  checked?: boolean;
  danger?: boolean;
  disabled?: boolean;
  shortcut?: string;
}

export type MenuEntry = MenuSeparator | MenuSubmenu | MenuCommand;

export interface ContextMenuProps {
  x: number;
  y: number;
  items: MenuEntry[];
  onClose: () => void;
}

const EDGE = 8;

/** Where a menu of the given size opens for a pointer at (x, y). */
export function place_menu(x: number, y: number, width: number, height: number, view: { width: number; height: number }) {
  let left = x;
  let top = y;
  if (x + width > view.width - EDGE) left = Math.max(EDGE, x - width);
  if (y + height > view.height - EDGE) top = Math.max(EDGE, y - height);
  return { left, top };
}

function is_separator(entry: MenuEntry): entry is MenuSeparator {
  return (entry as MenuSeparator).separator === true;
}

function is_submenu(entry: MenuEntry): entry is MenuSubmenu {
  return Array.isArray((entry as MenuSubmenu).submenu);
}

export function ContextMenu({ x, y, items, onClose }: ContextMenuProps) {
  const [parent, setParent] = useState<MenuSubmenu | null>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const menu = useRef<HTMLDivElement>(null);
  const opener = useRef<HTMLElement | null>(null);
  const latest_close = useRef(onClose);
  latest_close.current = onClose;

  const entries: MenuEntry[] = parent
    ? [{ label: `‹ ${parent.label}`, onSelect: () => setParent(null) }, { separator: true }, ...parent.submenu]
    : items;

  const enabled_items = (): HTMLElement[] =>
    menu.current ? [...menu.current.querySelectorAll<HTMLElement>('[data-menu-item]:not([aria-disabled="true"])')] : [];

  const close = (restore: boolean) => {
    latest_close.current();
    if (restore && opener.current?.isConnected) opener.current.focus();
  };

  useLayoutEffect(() => {
    if (opener.current === null) {
      opener.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    }
  }, []);

  // Lay out invisibly, then place inside the window and focus the first item.
  useLayoutEffect(() => {
    setPlace(null);
  }, [parent]);
  useLayoutEffect(() => {
    if (place !== null || !menu.current) return;
    const rect = page_box(menu.current);
    const zoom = page_zoom();
    setPlace(place_menu(x / zoom, y / zoom, rect.width, rect.height, page_view()));
    enabled_items()[0]?.focus();
  });

  useEffect(() => {
    const on_press = (event: PointerEvent) => {
      if (!(event.target instanceof Node && menu.current?.contains(event.target))) close(false);
    };
    const on_away = () => close(false);
    return listen_all([
      [document, "pointerdown", on_press, true],
      [window, "blur", on_away],
      [window, "resize", on_away],
    ]);
  }, []);

  const activate = (entry: MenuEntry) => {
    if (is_separator(entry) || entry.disabled) return;
    if (is_submenu(entry)) {
      setParent(entry);
      return;
    }
    if (parent && entry === entries[0]) {
      entry.onSelect();
      return;
    }
    entry.onSelect();
    close(true);
  };

  const on_key_down = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    event.stopPropagation();
    const list = enabled_items();
    const index = list.indexOf(document.activeElement as HTMLElement);
    const focus = (i: number) => list[(i + list.length) % list.length]?.focus();
    const key = event.key;
    if (key === "ArrowDown") focus(index + 1);
    else if (key === "ArrowUp") focus(index < 0 ? -1 : index - 1);
    else if (key === "Home") focus(0);
    else if (key === "End") focus(list.length - 1);
    else if (key === "ArrowLeft" && parent) setParent(null);
    else if (key === "ArrowRight" && !parent) {
      const at = Number(list[index]?.dataset.menuItem);
      if (index >= 0) activate(entries[at]);
    } else if (key === "Escape") close(true);
    else if (key === "Tab") {
      close(false);
      return;
    } else if (key.length === 1 && key.trim() !== "" && !event.ctrlKey && !event.metaKey && !event.altKey) {
      const wanted = key.toLowerCase();
      const order = [...list.slice(index + 1), ...list.slice(0, index + 1)];
      order.find((item) => (item.textContent ?? "").trim().toLowerCase().startsWith(wanted))?.focus();
    } else return;
    event.preventDefault();
  };

  return createPortal(
    <div
      ref={menu}
      className="context-menu"
      role="menu"
      style={place ? { left: place.left, top: place.top } : { left: x, top: y, visibility: "hidden" }}
      onKeyDown={on_key_down}
      onContextMenu={(event) => event.preventDefault()}
    >
      {entries.map((entry, index) => {
        if (is_separator(entry)) return <div key={index} className="context-menu__separator" role="separator" />;
        const command = is_submenu(entry) ? null : entry;
        const classes = ["context-menu__item"];
        if (command?.danger) classes.push("context-menu__item--danger");
        return (
          <button
            key={index}
            type="button"
            className={classes.join(" ")}
            role={command?.checked !== undefined ? "menuitemcheckbox" : "menuitem"}
            aria-checked={command?.checked}
            aria-disabled={entry.disabled ? "true" : undefined}
            aria-haspopup={is_submenu(entry) ? "menu" : undefined}
            data-menu-item={index}
            tabIndex={-1}
            onClick={() => activate(entry)}
          >
            <span className="context-menu__lead">
              {command?.checked ? <Icon name="check" size={16} /> : entry.icon ? <Icon name={entry.icon} size={16} /> : null}
            </span>
            <span className="context-menu__label">{entry.label}</span>
            {command?.shortcut ? <kbd className="kbd">{format_shortcut(command.shortcut)}</kbd> : null}
            {is_submenu(entry) ? <Icon name="chevron-right" size={16} className="context-menu__arrow" /> : null}
          </button>
        );
      })}
    </div>,
    document.body,
  );
}
