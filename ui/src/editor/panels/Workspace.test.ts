import { describe, expect, it } from "vitest";
import { place_tour_card } from "./Workspace";

const view = { width: 1440, height: 900 };

describe("tour card placement", () => {
  it.each([
    ["no target", null, { left: 16, top: 72 }],
    ["a step card in the left third goes to its right", { left: 16, top: 200, right: 260, bottom: 260 }, { left: 276, top: 200 }],
    ["low in the left third keeps its top inside the window", { left: 16, top: 850, right: 260, bottom: 890 }, { left: 276, top: 730 }],
    ["the export button goes below, centred and kept inside", { left: 1340, top: 8, right: 1430, bottom: 40 }, { left: 1144, top: 52 }],
    ["near the bottom it goes above", { left: 600, top: 800, right: 700, bottom: 850 }, { left: 510, top: 638 }],
  ])("%s", (_, target, place) => {
    expect(place_tour_card(target, view)).toEqual(place);
  });
});
