// The control kit every screen is built from. Controls hold no application state.

import {
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type ButtonHTMLAttributes,
  type KeyboardEvent as ReactKeyboardEvent,
  type PointerEvent as ReactPointerEvent,
} from "react";
import { createPortal } from "react-dom";
import { Icon } from "./icons";
import { listen_all, page_box, page_view } from "./dom";

// ---- buttons --------------------------------------------------------------

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: "secondary" | "primary" | "ghost";
  size?: "md" | "lg";
  icon?: string;
}

export function Button({ variant = "secondary", size = "md", icon, className, children, type, ...rest }: ButtonProps) {
  const classes = ["btn", `btn--${variant}`];
  if (size === "lg") classes.push("btn--lg");
  if (className) classes.push(className);
  return (
    <button type={type ?? "button"} className={classes.join(" ")} {...rest}>
      {icon ? <Icon name={icon} size={16} /> : null}
      {children}
    </button>
  );
}

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "children"> {
  icon: string;
  label: string;
  active?: boolean;
  shortcut?: string;
  size?: number;
}

export function IconButton({ icon, label, active, shortcut, size = 20, className, type, ...rest }: IconButtonProps) {
  const classes = ["icon-btn"];
  if (active) classes.push("is-active");
  if (className) classes.push(className);
  return (
    <button
      type={type ?? "button"}
      className={classes.join(" ")}
      aria-label={label}
      data-tip={label}
      data-kbd={shortcut}
      aria-keyshortcuts={shortcut}
      {...rest}
    >
      <Icon name={icon} size={size} />
    </button>
  );
}

// ---- switch and segmented choice ---------------------------------------------

export function Toggle({ checked, onChange, label, disabled }: { checked: boolean; onChange: (next: boolean) => void; label: string; disabled?: boolean }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      className={checked ? "toggle is-on" : "toggle"}
      disabled={disabled}
      onClick={() => onChange(!checked)}
    >
      <span className="toggle__thumb" />
    </button>
  );
}

export function Segmented<T extends string>({
  options,
  value,
  onChange,
  label,
}: {
  options: readonly T[];
  value: T;
  onChange: (option: T) => void;
  label: string;
}) {
  return (
    <div className="segmented" role="radiogroup" aria-label={label}>
      {options.map((option) => (
        <button
          key={option}
          type="button"
          role="radio"
          aria-checked={option === value}
          className={option === value ? "segmented__option is-checked" : "segmented__option"}
          onClick={() => onChange(option)}
        >
          {option}
        </button>
      ))}
    </div>
  );
}

// ---- progress -----------------------------------------------------------------

export function shown_percent(value: number | undefined): number | undefined {
  if (value === undefined || value === null || !Number.isFinite(value)) return undefined;
  return Math.min(100, Math.max(0, Math.floor(value)));
}

export function ProgressBar({
  value,
  label,
  eta,
  onCancel,
}: {
  value?: number;
  label: string;
  eta?: string;
  onCancel?: () => void;
}) {
  const shown = shown_percent(value);
  return (
    <div className="progress">
      <div className="progress__row">
        <span className="progress__label" aria-live="polite">
          {label}
        </span>
        {shown !== undefined ? <span className="progress__value">{shown}%</span> : null}
      </div>
      <div
        className={shown === undefined ? "progress__bar is-indeterminate" : "progress__bar"}
        role="progressbar"
        aria-label={label}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={shown}
        aria-valuetext={shown === undefined ? label : `${label}, ${shown}%`}
      >
        <span className="progress__fill" style={shown === undefined ? undefined : { width: `${shown}%` }} />
      </div>
      {eta || onCancel ? (
        <div className="progress__row progress__row--foot">
          <span className="progress__eta">{eta ?? ""}</span>
          {onCancel ? (
            <Button variant="ghost" onClick={onCancel}>
              Cancel
            </Button>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}

// ---- number field --------------------------------------------------------------

export function step_decimals(step: number): number {
  return step < 1 ? Math.max(0, -Math.floor(Math.log10(step))) : 0;
}

export function snap_value(value: number, min: number, max: number, step: number): number {
  const snapped = Math.round(value / step) * step;
  // drop the binary noise of the multiplication (0.1 × 11 = 1.1000000000000001)
  const clean = Number(snapped.toFixed(10));
  return Math.min(max, Math.max(min, clean));
}

export interface NumberFieldProps {
  label: string;
  value: number;
  min: number;
  max: number;
  step?: number;
  unit?: string;
  defaultValue: number;
  disabled?: boolean;
  slider?: boolean;
  onChange: (value: number) => void;
}

export function NumberField({
  label,
  value,
  min,
  max,
  step = 1,
  unit = "",
  defaultValue,
  disabled,
  slider,
  onChange,
}: NumberFieldProps) {
  const decimals = step_decimals(step);
  const shown = `${value.toFixed(decimals)}${unit}`;
  const [draft, setDraft] = useState<string | null>(null);
  const skip_commit = useRef(false);
  const drag = useRef<{ running: number; lastX: number } | null>(null);
  const id = useId();
  const changed = Math.abs(value - defaultValue) > step / 2;
  const snap = (v: number) => snap_value(v, min, max, step);
  const position = max > min ? Math.min(100, Math.max(0, ((value - min) / (max - min)) * 100)) : 0;

  const on_pointer_down = (event: ReactPointerEvent<HTMLLabelElement>) => {
    if (disabled || event.button !== 0) return;
    event.preventDefault();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    drag.current = { running: value, lastX: event.clientX };
  };
  const on_pointer_move = (event: ReactPointerEvent<HTMLLabelElement>) => {
    const state = drag.current;
    if (!state) return;
    const factor = event.shiftKey ? 10 : event.altKey ? 0.1 : 1;
    // The running value keeps fractions of a step so slow fine drags still add up.
    state.running += ((event.clientX - state.lastX) / 2) * step * factor;
    state.lastX = event.clientX;
    onChange(snap(state.running));
  };
  const on_pointer_up = (event: ReactPointerEvent<HTMLLabelElement>) => {
    if (!drag.current) return;
    drag.current = null;
    event.currentTarget.releasePointerCapture?.(event.pointerId);
  };

  const commit = (text: string) => {
    const trimmed = text.trim();
    const bare = unit && trimmed.endsWith(unit) ? trimmed.slice(0, -unit.length).trim() : trimmed;
    if (bare === "") return;
    const parsed = Number(bare.replace(",", "."));
    if (Number.isFinite(parsed)) onChange(snap(parsed));
  };

  const on_key_down = (event: ReactKeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.currentTarget.blur();
    } else if (event.key === "Escape") {
      skip_commit.current = true;
      event.currentTarget.blur();
    } else if (event.key === "ArrowUp" || event.key === "ArrowDown") {
      event.preventDefault();
      const delta = (event.key === "ArrowUp" ? 1 : -1) * step * (event.shiftKey ? 10 : 1);
      const next = snap(value + delta);
      onChange(next);
      setDraft(`${next.toFixed(decimals)}${unit}`);
    }
  };

  const classes = ["num-field"];
  if (changed) classes.push("is-changed");
  if (disabled) classes.push("is-disabled");
  if (slider) classes.push("num-field--slider");

  return (
    <div className={classes.join(" ")} style={{ ["--num-pos" as string]: `${position}%` }}>
      <label
        className="num-field__label"
        htmlFor={id}
        data-tip="Drag to change. Double-click to reset."
        onPointerDown={on_pointer_down}
        onPointerMove={on_pointer_move}
        onPointerUp={on_pointer_up}
        onPointerCancel={on_pointer_up}
        onDoubleClick={() => {
          if (!disabled) onChange(defaultValue);
        }}
      >
        {label}
      </label>
      <input
        id={id}
        className="num-field__input"
        type="text"
        inputMode="decimal"
        disabled={disabled}
        value={draft ?? shown}
        onFocus={(event) => {
          setDraft(shown);
          event.currentTarget.select();
        }}
        onChange={(event) => setDraft(event.currentTarget.value)}
        onKeyDown={on_key_down}
        onBlur={(event) => {
          if (!skip_commit.current) commit(event.currentTarget.value);
          skip_commit.current = false;
          setDraft(null);
        }}
      />
      <input
        className="num-field__slider"
        type="range"
        min={min}
        max={max}
        step={step}
        value={value}
        disabled={disabled}
        aria-label={`${label} slider`}
        onChange={(event) => onChange(snap(Number(event.currentTarget.value)))}
      />
      <button
        type="button"
        className="icon-btn num-field__reset"
        aria-label={`Reset ${label}`}
        data-tip="Reset"
        disabled={disabled || !changed}
        onClick={() => onChange(defaultValue)}
      >
        <Icon name="reset" size={16} />
      </button>
    </div>
  );
}

// ---- drop-down list -------------------------------------------------------------

export interface DropdownOption<T extends string | number = string> {
  value: T;
  label: string;
}

export interface DropdownProps<T extends string | number> {
  value: T | undefined;
  options: readonly DropdownOption<T>[];
  onChange: (value: T) => void;
  label: string;
  placeholder?: string;
  className?: string;
  disabled?: boolean;
}

const TYPE_AHEAD_PAUSE_MS = 600;

/** Top of a list of the given height for a button box: below when it fits or when above is smaller still. */
export function place_dropdown(button: { top: number; bottom: number }, list_height: number, view_height: number): number {
  const below = button.bottom + 4 + list_height + 8 <= view_height || button.top < list_height;
  return below ? button.bottom + 4 : button.top - 4 - list_height;
}

export function Dropdown<T extends string | number>({
  value,
  options,
  onChange,
  label,
  placeholder,
  className,
  disabled,
}: DropdownProps<T>) {
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const [place, setPlace] = useState<{ left: number; top: number; minWidth: number; ready: boolean }>({
    left: 0,
    top: 0,
    minWidth: 0,
    ready: false,
  });
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const typed = useRef({ text: "", at: 0 });
  const base_id = useId();
  const current = options.findIndex((option) => option.value === value);
  const shown = current >= 0 ? options[current].label : (placeholder ?? "Choose");

  const close = (focus_button: boolean) => {
    setOpen(false);
    if (focus_button) button.current?.focus();
  };
  const open_list = () => {
    if (disabled || options.length === 0) return;
    setHighlight(current >= 0 ? current : 0);
    setPlace((p) => ({ ...p, ready: false }));
    setOpen(true);
  };
  const choose = (index: number) => {
    const option = options[index];
    if (!option) return;
    onChange(option.value);
    close(true);
  };

  useLayoutEffect(() => {
    if (!open || !button.current || !list.current) return;
    const anchor = page_box(button.current);
    setPlace({
      left: anchor.left,
      top: place_dropdown(anchor, list.current.offsetHeight, page_view().height),
      minWidth: anchor.width,
      ready: true,
    });
  }, [open, options.length]);

  useEffect(() => {
    if (!open) return;
    list.current?.querySelector<HTMLElement>(`[data-index="${highlight}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [open, highlight]);

  useEffect(() => {
    if (!open) return;
    const inside = (target: EventTarget | null) =>
      target instanceof Node && (button.current?.contains(target) || list.current?.contains(target));
    const on_press = (event: PointerEvent | MouseEvent) => {
      if (!inside(event.target)) close(false);
    };
    const on_scroll = (event: Event) => {
      if (!(event.target instanceof Node && list.current?.contains(event.target))) close(false);
    };
    const on_resize = () => close(false);
    return listen_all([
      [document, "pointerdown", on_press, true],
      [document, "scroll", on_scroll, true],
      [window, "resize", on_resize],
    ]);
  }, [open]);

  const on_key_down = (event: ReactKeyboardEvent<HTMLButtonElement>) => {
    if (!open) {
      if (["ArrowDown", "ArrowUp", "Enter", " "].includes(event.key)) {
        event.preventDefault();
        open_list();
      }
      return;
    }
    const count = options.length;
    const key = event.key;
    if (key === "Tab") {
      close(false);
      return;
    }
    event.stopPropagation();
    if (key === "ArrowDown") setHighlight((h) => (h + 1) % count);
    else if (key === "ArrowUp") setHighlight((h) => (h - 1 + count) % count);
    else if (key === "Home") setHighlight(0);
    else if (key === "End") setHighlight(count - 1);
    else if (key === "Enter" || key === " ") choose(highlight);
    else if (key === "Escape") close(true);
    else if (key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey) {
      const now = Date.now();
      const text = (now - typed.current.at > TYPE_AHEAD_PAUSE_MS ? "" : typed.current.text) + key.toLowerCase();
      typed.current = { text, at: now };
      const found = options.findIndex((option) => option.label.toLowerCase().startsWith(text));
      if (found >= 0) setHighlight(found);
    } else return;
    event.preventDefault();
  };

  const classes = ["dropdown"];
  if (open) classes.push("is-open");
  if (className) classes.push(className);

  return (
    <>
      <button
        ref={button}
        type="button"
        className={classes.join(" ")}
        role="combobox"
        aria-label={label}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? `${base_id}-list` : undefined}
        aria-activedescendant={open ? `${base_id}-${highlight}` : undefined}
        disabled={disabled}
        onClick={() => (open ? close(true) : open_list())}
        onKeyDown={on_key_down}
      >
        <span className="dropdown__value">{shown}</span>
        <Icon name="chevron-down" size={16} />
      </button>
      {open
        ? createPortal(
            <ul
              ref={list}
              id={`${base_id}-list`}
              className="dropdown__list"
              role="listbox"
              aria-label={label}
              style={{
                left: place.left,
                top: place.top,
                minWidth: place.minWidth,
                visibility: place.ready ? "visible" : "hidden",
              }}
            >
              {options.map((option, index) => (
                <li
                  key={String(option.value)}
                  id={`${base_id}-${index}`}
                  data-index={index}
                  role="option"
                  aria-selected={index === current}
                  className={index === highlight ? "dropdown__option is-highlighted" : "dropdown__option"}
                  onPointerEnter={() => setHighlight(index)}
                  onMouseDown={(event) => event.preventDefault()}
                  onClick={() => choose(index)}
                >
                  <span className="dropdown__check">{index === current ? <Icon name="check" size={16} /> : null}</span>
                  {option.label}
                </li>
              ))}
            </ul>,
            document.body,
          )
        : null}
    </>
  );
}

