import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { clip, media } from "../../project/fixture";
import type { TimelineClip } from "../../project/types";
import type { MenuCommand } from "../../app/kit/ContextMenu";
import { KeyLane, SpeedLane, key_menu_items } from "./Lanes";

afterEach(cleanup);

const keyed = clip("v", 0, 4, { anim: { rotation: [{ t: 1, v: 10, ease: "hold" }, { t: 3, v: 0 }] } });

describe("key menu", () => {
  it("checks the key's own curve (ease when it has none) and each choice patches the clip", () => {
    const patches: Partial<TimelineClip>[] = [];
    const items = key_menu_items(keyed, "rotation", 3, (p) => patches.push(p)) as MenuCommand[];
    expect(items.filter((i) => i.label).map((i) => [i.label, i.checked ?? false])).toEqual([
      ["Linear", false],
      ["Ease in and out", true],
      ["Hold", false],
      ["Delete keyframe", false],
    ]);
    items[0].onSelect();
    items[4].onSelect();
    expect(patches[0].anim?.rotation?.[1]).toEqual({ t: 3, v: 0, ease: "linear" });
    expect(patches[1].anim?.rotation).toEqual([{ t: 1, v: 10, ease: "hold" }]);
  });
});

describe("lanes", () => {
  it("a key lane draws one handle per key, styled by its curve, with its tip", () => {
    render(<KeyLane clip={keyed} property="rotation" live={() => {}} onMenu={() => {}} />);
    const lane = screen.getByRole("group", { name: "rotation keyframes" });
    const keys = lane.querySelectorAll(".keylane__key");
    expect([...keys].map((k) => k.className)).toEqual(["keylane__key keylane__key--hold", "keylane__key keylane__key--ease"]);
    expect(keys[0].getAttribute("data-tip")).toBe("1.00 s · hold: drag to move, right-click for options");
    expect((keys[1] as HTMLElement).style.left).toBe("75%");
  });

  it("the speed lane labels the speed halfway and shows handles only for a ramp", () => {
    render(<SpeedLane clip={media("v", 0, 4, { speed: 2 })} live={() => {}} />);
    expect(screen.getByText("200%")).toBeTruthy();
    expect(document.querySelectorAll(".speed-lane__key")).toHaveLength(0);
    cleanup();
    render(<SpeedLane clip={media("v", 0, 4, { speedRamp: [{ t: 0, speed: 0.5 }, { t: 1, speed: 1.5 }] })} live={() => {}} />);
    expect(screen.getByRole("group", { name: "Speed (time remapping)" })).toBeTruthy();
    expect(screen.getByText("100%")).toBeTruthy();
    expect([...document.querySelectorAll(".speed-lane__key")].map((k) => k.getAttribute("data-tip"))).toEqual([
      "50%: drag up or down, double-click to remove",
      "150%: drag up or down, double-click to remove",
    ]);
  });
});
