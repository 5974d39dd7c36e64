// The title bar's view of the work running in the background.

import { useEffect, useRef, useState } from "react";
import { eta_text, use_tasks, type TaskEntry } from "../stores/tasks";
import { ProgressBar } from "./controls";
import { listen_all } from "./dom";

/** The average percent of the tasks that report one, or nothing when none does. */
export function tasks_progress(tasks: readonly TaskEntry[]): number | undefined {
  const known = tasks.filter((task) => typeof task.percent === "number");
  if (known.length === 0) return undefined;
  return known.reduce((sum, task) => sum + (task.percent as number), 0) / known.length;
}

export function tasks_label(tasks: readonly TaskEntry[]): string {
  if (tasks.length === 1) {
    const [task] = tasks;
    return typeof task.percent === "number" ? `${task.label}, ${Math.floor(task.percent)}%` : task.label;
  }
  return `${tasks.length} things running`;
}

const RING = 18;
const STROKE = 2;
const RADIUS = (RING - STROKE) / 2;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;

export function TasksIndicator() {
  const tasks = use_tasks();
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const on_press = (event: PointerEvent) => {
      if (!(event.target instanceof Node && root.current?.contains(event.target))) setOpen(false);
    };
    const on_key = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    return listen_all([
      [document, "pointerdown", on_press, true],
      [document, "keydown", on_key],
    ]);
  }, [open]);

  useEffect(() => {
    if (tasks.length === 0) setOpen(false);
  }, [tasks.length]);

  if (tasks.length === 0) return null;
  const progress = tasks_progress(tasks);
  const label = tasks_label(tasks);
  const filled = progress === undefined ? 0.25 : Math.min(100, Math.max(0, progress)) / 100;

  return (
    <div className="tasks" ref={root}>
      <button
        type="button"
        className={open ? "icon-btn tasks__button is-active" : "icon-btn tasks__button"}
        aria-label={label}
        aria-expanded={open}
        data-tip={open ? undefined : label}
        onClick={() => setOpen((value) => !value)}
      >
        <svg
          className={progress === undefined ? "tasks__ring is-spinning" : "tasks__ring"}
          width={RING}
          height={RING}
          viewBox={`0 0 ${RING} ${RING}`}
          aria-hidden="true"
          data-progress={progress === undefined ? "" : String(Math.round(progress))}
        >
          <circle className="tasks__track" cx={RING / 2} cy={RING / 2} r={RADIUS} strokeWidth={STROKE} fill="none" />
          <circle
            className="tasks__fill"
            cx={RING / 2}
            cy={RING / 2}
            r={RADIUS}
            strokeWidth={STROKE}
            fill="none"
            strokeDasharray={`${CIRCUMFERENCE * filled} ${CIRCUMFERENCE}`}
            transform={`rotate(-90 ${RING / 2} ${RING / 2})`}
          />
        </svg>
        {tasks.length > 1 ? <span className="tasks__count">{tasks.length}</span> : null}
      </button>
      {open ? (
        <section className="tasks__panel" aria-label="Running in the background">
          <h3 className="tasks__title">Running now</h3>
          {tasks.map((task) => (
            <div key={task.id} className="tasks__row">
              <div className="tasks__label">{task.label}</div>
              <ProgressBar
                value={task.percent}
                label={task.step ?? "Starting…"}
                eta={eta_text(task.etaSec)}
                onCancel={task.cancel}
              />
            </div>
          ))}
        </section>
      ) : null}
    </div>
  );
}
