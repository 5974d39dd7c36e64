import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";

vi.mock("../bridge", () => ({ listen_event: async () => async () => {} }));

import { TasksIndicator } from "./TasksIndicator";
import { start_task, type TaskHandle } from "../stores/tasks";

const handles: TaskHandle[] = [];
afterEach(() => {
  act(() => handles.splice(0).forEach((handle) => handle.end()));
  cleanup();
});

function start(label: string, percent?: number, cancel?: () => void) {
  const handle = start_task(label, cancel);
  if (percent !== undefined) handle.update({ percent });
  handles.push(handle);
  return handle;
}

describe("TasksIndicator", () => {
  it("draws nothing without tasks", () => {
    const { container } = render(<TasksIndicator />);
    expect(container.innerHTML).toBe("");
  });

  it.each([
    [[["Writing captions", 42.7]], "Writing captions, 42%", "43"],
    [[["Writing captions", undefined]], "Writing captions", ""],
    [[["A", 20], ["B", 60]], "2 things running", "40"],
    [[["A", 20], ["B", undefined], ["C", 60]], "3 things running", "40"],
  ] as [[string, number | undefined][], string, string][])("tasks %j read %s", (tasks, label, progress) => {
    act(() => tasks.forEach(([name, percent]) => start(name, percent)));
    render(<TasksIndicator />);
    const button = screen.getByRole("button", { name: label });
    expect(button.querySelector("svg")!.getAttribute("data-progress")).toBe(progress);
    expect(button.querySelector("svg")!.classList.contains("is-spinning")).toBe(progress === "");
  });

  it("opens a panel with a row per task and its cancel action, and closes on Escape", () => {
    const cancel = vi.fn();
    act(() => {
      start("Exporting reel.mp4", 10, cancel);
      start("Making editing copies");
    });
    render(<TasksIndicator />);
    fireEvent.click(screen.getByRole("button", { name: "2 things running" }));
    const panel = screen.getByRole("region", { name: "Running in the background" });
    expect(panel.textContent).toContain("Running now");
    expect(panel.textContent).toContain("Starting…");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(cancel).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(screen.queryByRole("region")).toBeNull();
  });
});
