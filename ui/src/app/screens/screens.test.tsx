import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";

const bridge = await vi.hoisted(() => import("../test_bridge").then((fake) => fake.fake_bridge({ unanswered_shell_ops: "answer null" })));
vi.mock("../bridge", () => bridge.module());

import { HomeScreen, type HomeScreenProps, type ProjectSummary } from "./HomeScreen";
import { AccountSessionProvider } from "../../account/session";
import { FirstRunSetup } from "./FirstRunSetup";
import { remember_batch_reels, set_batch_folder_open } from "../batch_folder";
import { get_settings, reload_settings_for_tests, update_settings } from "../stores/settings";
import { reset_filmstrips_for_tests } from "../../media/filmstrip";

const { calls } = bridge;
/** The filmstrip answer; until a test sets one, it never comes. */
let filmstrip: Promise<unknown> = new Promise(() => {});
bridge.answers.media_filmstrip = () => filmstrip;
bridge.answers["app|version"] = "0.1.0";

beforeEach(() => {
  localStorage.clear();
  reload_settings_for_tests();
  reset_filmstrips_for_tests();
  calls.length = 0;
});
afterEach(() => {
  cleanup();
  act(() => set_batch_folder_open(false));
});

function recent(i: number, coverSource: ProjectSummary["coverSource"] = null): ProjectSummary {
  return { id: `p${i}`, name: `Episode ${i}`, updatedAt: Date.now() - 120_000, durationSec: 754, coverSource };
}

function home(props: Partial<HomeScreenProps> = {}) {
  const handlers = {
    onNewProject: vi.fn(),
    onOpenFile: vi.fn(),
    onOpenRecent: vi.fn(),
    onMulticam: vi.fn(),
    onSettings: vi.fn(),
  };
  render(
    <AccountSessionProvider>
      <HomeScreen importing={false} dropping={false} recents={[]} multicamStatus={false} {...handlers} {...props} />
    </AccountSessionProvider>,
  );
  return handlers;
}

describe("HomeScreen", () => {
  it("shows the first 6 of 9 recents, each opening its project", () => {
    const { onOpenRecent } = home({ recents: Array.from({ length: 9 }, (_, i) => recent(i + 1)) });
    expect(screen.getByRole("heading", { name: "Recent episodes" })).toBeTruthy();
    const cards = document.querySelectorAll(".recent");
    expect(cards.length).toBe(6);
    expect(cards[0].textContent).toContain("12:34 · edited 2 min ago");
    fireEvent.click(cards[2]);
    expect(onOpenRecent).toHaveBeenCalledWith("p3");
  });

  it("keeps batch reels in their own folder, so the user's episodes stay on the list", () => {
    remember_batch_reels(Array.from({ length: 12 }, (_, i) => `p${i + 1}`));
    const { onOpenRecent } = home({ recents: [...Array.from({ length: 12 }, (_, i) => recent(i + 1)), recent(20), recent(21)] });
    const names = () => [...document.querySelectorAll(".recent__name")].map((n) => n.textContent);
    expect(names()).toEqual(["Batch reels", "Episode 20", "Episode 21"]);
    fireEvent.click(screen.getByRole("button", { name: /^Batch reels/ }));
    expect(screen.getByRole("heading", { name: "Batch reels" })).toBeTruthy();
    expect(names()).toEqual(Array.from({ length: 12 }, (_, i) => `Episode ${i + 1}`));
    fireEvent.click(screen.getAllByRole("button", { name: /^Episode 12/ })[0]);
    expect(onOpenRecent).toHaveBeenCalledWith("p12");
    fireEvent.click(screen.getByRole("button", { name: "Back to your episodes" }));
    expect(screen.getByRole("heading", { name: "Recent episodes" })).toBeTruthy();
  });

  it("while a line-up runs the featured card reads Opening… and the others stay usable", () => {
    const { onMulticam, onNewProject } = home({ multicamStatus: true });
    const featured = screen.getByRole("button", { name: /^Opening…/ }) as HTMLButtonElement;
    expect(featured.disabled).toBe(true);
    fireEvent.click(featured);
    expect(onMulticam).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: /^Empty episode/ }));
    expect(onNewProject).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["no cover", null, "mark", false],
    ["a video without a picture", { path: "/v/a.wav", hasVideo: false }, "mark", false],
    ["a photo", { path: "/v/cover.PNG" }, "asset:/v/cover.PNG", false],
    ["a video still loading", { path: "/v/a.mp4", durationSec: 90, hasVideo: true }, null, true],
  ])("a recent with %s shows %s at once", (_name, cover, picture, skeleton) => {
    home({ recents: [recent(1, cover)] });
    const thumb = document.querySelector(".recent__thumb")!;
    expect(thumb.classList.contains("is-loading")).toBe(skeleton);
    const img = thumb.querySelector("img");
    if (picture === null) expect(img).toBeNull();
    else if (picture === "mark") expect(img?.className).toBe("recent__mark");
    else expect(img?.getAttribute("src")).toBe(picture);
    expect(calls.some((call) => call.name === "media_filmstrip")).toBe(skeleton);
  });

  it("a cover video shows the middle frame of its filmstrip", async () => {
    filmstrip = Promise.resolve(["/f/0.jpg", "/f/1.jpg", "/f/2.jpg", "/f/3.jpg", "/f/4.jpg"]);
    home({ recents: [recent(1, { path: "/v/a.mp4", durationSec: 90, hasVideo: true })] });
    await act(async () => {
      await filmstrip;
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(document.querySelector(".recent__cover")?.getAttribute("src")).toBe("asset:/f/2.jpg");
    expect(calls.find((call) => call.name === "media_filmstrip")?.args).toEqual({ path: "/v/a.mp4", durationSec: 90, count: 24, height: 96 });
  });

  it("records the running version on a first run without showing news, and shows news after an update", async () => {
    home();
    await act(async () => {});
    expect(get_settings().seenVersion).toBe("0.1.0");
    expect(screen.queryByText(/^New in/)).toBeNull();
    cleanup();
    update_settings({ seenVersion: "0.0.9" });
    home();
    await act(async () => {});
    expect(screen.getByRole("heading", { name: "New in Kavra Rozovav 0.1.0" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Got it" }));
    expect(get_settings().seenVersion).toBe("0.1.0");
    expect(screen.queryByText(/^New in/)).toBeNull();
  });
});

describe("FirstRunSetup", () => {
  it("Skip on the second page keeps nothing of the first answer", () => {
    render(<FirstRunSetup />);
    fireEvent.click(screen.getByRole("radio", { name: /Marathi/ }));
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    expect((screen.getByRole("button", { name: "Start editing" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Skip" }));
    expect(get_settings()).toMatchObject({ setupDone: true, captionLanguage: "auto", mode: "quick", keysNote: "new" });
  });

  it("Back keeps the answers picked so far, and Start editing writes them in one go", () => {
    render(<FirstRunSetup />);
    fireEvent.click(screen.getByRole("radio", { name: /Hinglish/ }));
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    fireEvent.click(screen.getByRole("radio", { name: /CapCut/ }));
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(screen.getByRole("radio", { name: /Hinglish/ }).getAttribute("aria-checked")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(screen.getByRole("radio", { name: /CapCut/ }).getAttribute("aria-checked")).toBe("true");
    expect(screen.getByText("2 of 2")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Start editing" }));
    expect(get_settings()).toMatchObject({
      setupDone: true,
      captionLanguage: "hinglish",
      mode: "quick",
      keys: { preset: "capcut", custom: {} },
      keysNote: "seen",
    });
  });
});
