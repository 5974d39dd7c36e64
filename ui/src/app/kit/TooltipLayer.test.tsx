import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { TooltipLayer, place_tooltip } from "./TooltipLayer";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  document.documentElement.removeAttribute("data-mode");
});

function page() {
  render(
    <>
      <TooltipLayer />
      <button type="button" data-tip="Split" data-kbd="Ctrl+K">
        <span>inner</span>
      </button>
      <button type="button" data-tip="Trim">
        b
      </button>
      <p>plain</p>
    </>,
  );
  return { split: screen.getByText("inner").parentElement!, trim: screen.getByText("b"), plain: screen.getByText("plain") };
}

const tip = () => screen.queryByRole("tooltip")?.textContent ?? null;

describe("TooltipLayer timing", () => {
  it("shows after 500 ms, and at once for the next element within 400 ms of hiding", () => {
    const { split, trim, plain } = page();
    fireEvent.pointerOver(screen.getByText("inner"));
    act(() => vi.advanceTimersByTime(499));
    expect(tip()).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(tip()).toBe("Split");
    fireEvent.pointerOut(split, { relatedTarget: trim });
    act(() => vi.advanceTimersByTime(399));
    fireEvent.pointerOver(trim);
    expect(tip()).toBe("Trim");
    fireEvent.pointerOut(trim, { relatedTarget: plain });
    act(() => vi.advanceTimersByTime(401));
    fireEvent.pointerOver(split);
    expect(tip()).toBeNull();
    act(() => vi.advanceTimersByTime(500));
    expect(tip()).toBe("Split");
  });

  it.each([
    ["a key press", () => fireEvent.keyDown(document.body, { key: "a" })],
    ["a pointer press", () => fireEvent.pointerDown(document.body)],
    ["a scroll", () => fireEvent.scroll(document)],
    ["the window losing focus", () => fireEvent.blur(window)],
  ])("hides on %s and cancels a pending show", (_name, action) => {
    page();
    fireEvent.pointerOver(screen.getByText("inner"));
    act(() => vi.advanceTimersByTime(500));
    act(() => action());
    expect(tip()).toBeNull();
    fireEvent.pointerOver(screen.getByText("b"));
    act(() => action());
    act(() => vi.advanceTimersByTime(1000));
    expect(tip()).toBeNull();
  });

  it("moving inside the element keeps it; the shortcut shows only in studio mode", () => {
    const { split } = page();
    fireEvent.pointerOver(split);
    act(() => vi.advanceTimersByTime(500));
    fireEvent.pointerOut(split, { relatedTarget: screen.getByText("inner") });
    expect(tip()).toBe("Split");
    expect(screen.queryByText("Ctrl+K")).toBeNull();
    fireEvent.pointerOut(split, { relatedTarget: document.body });
    document.documentElement.setAttribute("data-mode", "studio");
    fireEvent.pointerOver(split);
    expect(tip()).toBe("SplitCtrl+K");
  });
});

describe("place_tooltip", () => {
  const view = { width: 1000, height: 800 };
  const size = { width: 100, height: 24 };
  const box = (top: number, left: number, height = 30, width = 40) => ({ top, left, height, width, bottom: top + height });
  it.each([
    ["below an ordinary element", box(100, 300), false, { left: 270, top: 136 }],
    ["above an element in the timeline", box(500, 300), true, { left: 270, top: 470 }],
    ["below a timeline element 4 px from the top", box(4, 300), true, { left: 270, top: 40 }],
    ["above an element at the bottom", box(760, 300), false, { left: 270, top: 730 }],
    ["inside a tall element", box(100, 300, 400), false, { left: 270, top: 468 }],
    ["inside the left edge", box(100, 0, 30, 20), false, { left: 4, top: 136 }],
    ["inside the right edge", box(100, 980, 30, 20), false, { left: 896, top: 136 }],
  ])("goes %s", (_name, anchor, above, expected) => {
    expect(place_tooltip(anchor, size, view, above)).toEqual(expected);
  });
});
