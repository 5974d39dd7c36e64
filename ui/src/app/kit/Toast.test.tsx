import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { Toast, type ToastMessage } from "./Toast";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("Toast", () => {
  it.each([
    // [message, role, ms it stays]
    [{ tone: "danger", text: "We couldn't save." }, "alert", Infinity],
    [{ tone: "info", text: "Saved." }, "status", 3500],
    [{ tone: "success", text: "Copied.", action: { label: "Undo", run: () => {} } }, "status", 6000],
  ] as [ToastMessage, string, number][])("%j is a %s that stays %s ms", (message, role, stays) => {
    const onDone = vi.fn();
    render(<Toast message={message} onDone={onDone} />);
    expect(screen.getByRole(role).textContent).toContain(message.text);
    act(() => vi.advanceTimersByTime(Math.min(stays, 60_000) - 1));
    expect(onDone).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onDone).toHaveBeenCalledTimes(stays === Infinity ? 0 : 1);
  });

  it("the pointer on the toast holds it; leaving starts a full new period", () => {
    const onDone = vi.fn();
    render(<Toast message={{ tone: "info", text: "Saved." }} onDone={onDone} />);
    const toast = screen.getByRole("status");
    act(() => vi.advanceTimersByTime(3000));
    fireEvent.pointerEnter(toast);
    act(() => vi.advanceTimersByTime(10_000));
    fireEvent.pointerLeave(toast);
    act(() => vi.advanceTimersByTime(3499));
    expect(onDone).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it("the action runs and then ends the toast; Dismiss ends it", () => {
    const onDone = vi.fn();
    const run = vi.fn(() => expect(onDone).not.toHaveBeenCalled());
    render(<Toast message={{ tone: "danger", text: "Deleted.", action: { label: "Undo", run } }} onDone={onDone} />);
    fireEvent.click(screen.getByText("Undo"));
    expect(run).toHaveBeenCalledTimes(1);
    expect(onDone).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(onDone).toHaveBeenCalledTimes(2);
  });
});
