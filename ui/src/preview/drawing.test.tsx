import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { DrawingOverlay } from "./DrawingOverlay";
import { answer_drawing, request_drawing } from "./drawing";

afterEach(() => {
  act(() => answer_drawing(null));
  cleanup();
});

/** The overlay spans 100 × 100 pixels at the page's corner. */
function overlay(container: HTMLElement): HTMLElement {
  const el = container.querySelector(".draw-overlay") as HTMLElement;
  el.getBoundingClientRect = () => ({ left: 0, top: 0, width: 100, height: 100, right: 100, bottom: 100, x: 0, y: 0, toJSON: () => ({}) });
  return el;
}

function stroke(el: HTMLElement, points: [number, number][]) {
  const [first, ...rest] = points;
  fireEvent.pointerDown(el, { button: 0, clientX: first[0], clientY: first[1], pointerId: 1 });
  for (const [x, y] of rest) fireEvent.pointerMove(el, { clientX: x, clientY: y, pointerId: 1 });
  fireEvent.pointerUp(el, { clientX: rest.at(-1)?.[0] ?? first[0], clientY: rest.at(-1)?.[1] ?? first[1], pointerId: 1 });
}

describe("drawing overlay", () => {
  it("answers an outline of at least three points, as fractions clamped to the picture", async () => {
    const { container, getByText } = render(<DrawingOverlay />);
    let answer!: Promise<unknown>;
    act(() => {
      answer = request_drawing("outline");
    });
    getByText("Draw around the part to keep · Esc to cancel");
    act(() => stroke(overlay(container), [[10, 10], [50, 10], [50.1, 10], [150, 60]]));
    expect(await answer).toEqual([{ x: 0.1, y: 0.1 }, { x: 0.5, y: 0.1 }, { x: 1, y: 0.6 }]);
    expect(container.querySelector(".draw-overlay")).toBeNull();
  });

  it("answers none for a two-point outline, for Escape and for a newer request", async () => {
    const { container } = render(<DrawingOverlay />);
    let first!: Promise<unknown>;
    act(() => {
      first = request_drawing("outline");
    });
    act(() => stroke(overlay(container), [[10, 10], [40, 40]]));
    expect(await first).toBeNull();

    let second!: Promise<unknown>;
    act(() => {
      second = request_drawing("outline");
    });
    let third!: Promise<unknown>;
    act(() => {
      third = request_drawing("box");
    });
    expect(await second).toBeNull();
    act(() => {
      fireEvent.keyDown(window, { key: "Escape" });
    });
    expect(await third).toBeNull();
  });

  it("answers a box from its top-left corner whichever way it was dragged", async () => {
    const { container, getByText } = render(<DrawingOverlay />);
    let answer!: Promise<unknown>;
    act(() => {
      answer = request_drawing("box");
    });
    getByText("Drag a box around what to follow · Esc to cancel");
    act(() => stroke(overlay(container), [[80, 70], [20, 30]]));
    expect(await answer).toEqual({ x: 0.2, y: 0.3, w: expect.closeTo(0.6, 9), h: expect.closeTo(0.4, 9) });
  });
});
