import { beforeEach, describe, expect, it, vi } from "vitest";
import { first_episode_visible, mark_first_episode_step, whats_new_for } from "./first_run";
import { get_settings, reload_settings_for_tests, subscribe_settings, update_settings } from "./stores/settings";

describe("whats_new_for", () => {
  it.each([
    ["0.0.9", "0.1.0", 6],
    ["0.0.9", "0.2.0", undefined],
    ["0.1.0", "0.1.0", undefined],
    [undefined, "0.1.0", undefined],
    ["", "0.1.0", undefined],
  ])("seen %s, running %s: %s items", (seen, running, items) => {
    expect(whats_new_for(seen, running)?.items.length).toBe(items);
  });
});

describe("first-episode checklist", () => {
  it.each([
    [{}, true],
    [{ video: true, captions: true }, true],
    [{ video: true, captions: true, export: true }, false],
    [{ hidden: true }, false],
  ])("%j is shown: %s", (firstReel, shown) => {
    expect(first_episode_visible(firstReel)).toBe(shown);
  });

  beforeEach(() => {
    localStorage.clear();
    reload_settings_for_tests();
  });

  it("marking a step twice writes the settings once and keeps the other steps", () => {
    update_settings({ firstReel: { captions: true } });
    const told = vi.fn();
    const stop = subscribe_settings(told);
    mark_first_episode_step("video");
    mark_first_episode_step("video");
    stop();
    expect(told).toHaveBeenCalledTimes(1);
    expect(get_settings().firstReel).toEqual({ captions: true, video: true });
  });
});
