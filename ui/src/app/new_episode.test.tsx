import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import type { ProjectDocument } from "../project/types";

// Home's New episode against a scripted back end: picked files, probes and
// the sound line-up answers; the editor view is a stand-in that keeps its props.
const picks: (string[] | null)[] = [];
const dialog_titles: string[] = [];
const MEDIA: Record<string, object> = {
  "/m/cam1.mp4": { fileName: "cam1.mp4", durationSec: 100, hasVideo: true, hasAudio: true, fps: 25 },
  "/m/cam2.mp4": { fileName: "cam2.mp4", durationSec: 100, hasVideo: true, hasAudio: true, fps: 25 },
  "/m/host.wav": { fileName: "host.wav", durationSec: 100, hasVideo: false, hasAudio: true },
};
const bridge = await vi.hoisted(() => import("./test_bridge").then((fake) => fake.fake_bridge()));
vi.mock("./bridge", () => bridge.module());
bridge.answers.probe_media = ({ path }) => ({ path, ...MEDIA[path as string] });
// a second camera lines up well; a mic only weakly
bridge.answers.multicam_align = ({ angles }) =>
  (angles as { path: string }[]).map((a, i) => (i === 0 ? { offset: 0, confidence: 5 } : a.path.endsWith(".wav") ? { offset: 0.2, confidence: 1 } : { offset: 1.5, confidence: 5 }));
bridge.answers.list_projects = [];
bridge.answers["dialog|open"] = ({ title }) => {
  dialog_titles.push((title as string | undefined) ?? "");
  return picks.shift() ?? null;
};

let editor_props: { initialTab: string; initialProject: ProjectDocument; media: { path: string }[] } | null = null;
vi.mock("./root_views", () => ({
  ROOT_VIEWS: {
    editor: (props: NonNullable<typeof editor_props>) => {
      editor_props = props;
      return <p>editor</p>;
    },
  },
  SETTINGS_SCREEN: {},
  preload_editor: () => Promise.resolve(),
}));

import { AppRoot } from "./AppRoot";
import { MIC_DIALOG_TITLE } from "./new_episode";
import { reload_settings_for_tests, SETTINGS_KEY } from "./stores/settings";

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  localStorage.setItem(SETTINGS_KEY, JSON.stringify({ eulaAccepted: 1, setupDone: true }));
  reload_settings_for_tests();
  window.matchMedia = ((query: string) => ({ matches: false, media: query })) as typeof window.matchMedia;
  picks.length = 0;
  dialog_titles.length = 0;
  editor_props = null;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function new_episode_from_home() {
  render(<AppRoot />);
  await act(async () => {
    await vi.advanceTimersByTimeAsync(800);
  });
  await act(async () => {
    screen.getByRole("button", { name: /New episode/ }).click();
    await vi.advanceTimersByTimeAsync(0);
  });
}

describe("Home's New episode", () => {
  it.each([
    [["/m/host.wav"], "host.wav didn't clearly match by sound. Check the line-up.", 1],
    [null, "2 cameras lined up. Press 1 to 2 to switch.", 0],
  ])("lines up the cameras into a studio episode and opens the Cameras tab (mics %j)", async (mics, toast, mic_tracks) => {
    picks.push(["/m/cam1.mp4", "/m/cam2.mp4"], mics);
    await new_episode_from_home();
    expect(dialog_titles).toEqual(["Pick 2 to 4 camera files of the same podcast", MIC_DIALOG_TITLE]);
    expect(editor_props?.initialTab).toBe("cameras");
    const project = editor_props!.initialProject;
    expect([project.name, project.aspect, project.fps, project.quality, project.captionStyle]).toEqual(["cam1", "16:9", 25, "high", "clean"]);
    const studio = project.rozovav as { multiId?: string; people: { name: string; angle?: number }[] };
    expect(studio.multiId).toBe((project.multiClips as { id: string }[])[0].id);
    expect(studio.people.map((p) => [p.name, p.angle])).toEqual([
      ["Host", 0],
      ["Guest", 1],
    ]);
    expect(project.tracks.filter((t) => t.micId).length).toBe(mic_tracks);
    expect(editor_props!.media.map((m) => m.path)).toEqual(["/m/cam1.mp4", "/m/cam2.mp4", ...(mics ?? [])]);
    expect(screen.getByText(toast)).toBeTruthy();
  });

  it("a failed line-up says why in one sentence and leaves Home ready again", async () => {
    picks.push(["/m/cam1.mp4"]);
    await new_episode_from_home();
    expect(editor_props).toBeNull();
    expect(screen.getByRole("alert").textContent).toContain("Pick at least 2 camera files.");
    const card = screen.getByRole("button", { name: /New episode/ }) as HTMLButtonElement;
    expect(card.disabled).toBe(false);
  });
});
