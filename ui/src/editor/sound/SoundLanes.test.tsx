import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { media } from "../../project/fixture";
import type { LiveEditEvent } from "../screen/live";
import { FadeHandles, VolumeLane } from "./SoundLanes";

afterEach(cleanup);

/** Gives every element a 200 by 60 box at the page's origin. */
function lane_box() {
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockReturnValue({
    left: 0, top: 0, right: 200, bottom: 60, width: 200, height: 60, x: 0, y: 0, toJSON: () => ({}),
  } as DOMRect);
}

describe("sound lanes", () => {
  afterEach(() => vi.restoreAllMocks());

  it("ctrl-click on the volume line adds a key in source time as one step; double-click removes one", () => {
    lane_box();
    const events: LiveEditEvent[] = [];
    const clip = media("a", 10, 14, { inPoint: 2, volumeKeys: [{ t: 3, v: 0.5 }, { t: 5, v: 1 }] });
    render(<VolumeLane clip={clip} live={(e) => events.push(e)} />);
    const keys = document.querySelectorAll(".volume-lane__key");
    expect([...keys].map((k) => k.getAttribute("data-tip"))).toEqual([
      "50%: drag to move, double-click to remove",
      "100%: drag to move, double-click to remove",
    ]);
    // halfway along the lane: clip-local 2 s, source 4 s, between the keys at 75 %
    fireEvent.pointerDown(document.querySelector(".volume-lane .speed-lane__hit")!, { button: 0, ctrlKey: true, clientX: 100, clientY: 30 });
    expect(events).toEqual([
      { type: "patch", id: "a", patch: { volumeKeys: [{ t: 3, v: 0.5 }, { t: 5, v: 1 }, { t: 4, v: 0.75 }] } },
      { type: "end" },
    ]);
    events.length = 0;
    fireEvent.doubleClick(keys[1]);
    expect(events).toEqual([{ type: "patch", id: "a", patch: { volumeKeys: [{ t: 3, v: 0.5 }] } }, { type: "end" }]);
    expect(screen.getByRole("group", { name: "Volume" })).toBeTruthy();
  });

  it("a fade handle dragged past the other fade stops where they meet", () => {
    lane_box();
    const events: LiveEditEvent[] = [];
    render(<FadeHandles clip={media("a", 0, 1, { fadeOut: 0.5 })} live={(e) => events.push(e)} />);
    const fade_in = screen.getByRole("slider", { name: "Fade in" });
    expect(fade_in.getAttribute("data-tip")).toBe("Fade in 0.0 s: drag");
    fireEvent.pointerDown(fade_in, { button: 0, clientX: 0 });
    fireEvent.pointerMove(window, { clientX: 170 });
    fireEvent.pointerUp(window);
    expect(events).toEqual([{ type: "patch", id: "a", patch: { fadeIn: 0.5 } }, { type: "end" }]);
  });
});
