// @vitest-environment node
import { describe, expect, it } from "vitest";
import { cameras_note } from "./CamerasCard";

describe("the note under the camera pictures", () => {
  it.each([
    [true, false, 2, "Tap a camera to cut to it at the playhead."],
    [false, false, 3, "Tap a camera to show it for this whole clip."],
    [true, true, 2, "Tap a camera to cut to it at the playhead. Keys 1 and 2 do the same."],
    [false, true, 4, "Tap a camera to show it for this whole clip. Keys 1 to 4 do the same."],
  ])("inside %s, keys %s, %i cameras", (inside, keys, count, text) => expect(cameras_note(inside, keys, count)).toBe(text));
});
