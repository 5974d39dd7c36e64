import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";

const bridge = await vi.hoisted(() => import("../app/test_bridge").then((fake) => fake.fake_bridge({ unanswered_shell_ops: "answer null" })));
vi.mock("../app/bridge", async (load) => ({
  ...(await load<typeof import("../app/bridge")>()),
  invoke_command: bridge.invoke_command,
  shell_op: bridge.shell_op,
}));

import { new_project } from "../project/document";
import { moment, test_ids } from "./fixture";
import { current_plan, new_plan_project, open_plan, reset_plan_runs_for_tests, set_plan_deps, type PlanDeps } from "./ops";
import { new_planned_reel, type PlannedReel } from "./plan";
import ReelPlan from "./ReelPlan";
import { fails_with } from "../app/test_bridge";

bridge.answers.render_still = fails_with("no stills here");

const frame = vi.fn(async () => ({ analysisId: "an", speakers: [], speechSegments: [] }));

beforeEach(() => {
  reset_plan_runs_for_tests();
  frame.mockClear();
  set_plan_deps({
    make_id: test_ids,
    now: () => 1,
    autosave: async () => {},
    moment_project: () => new_project("reel"),
    cached_speakers: async () => null,
    ensure_face_packs: async () => {},
    find_speakers: frame,
    plan_crop: async () => ({}),
    open_saved: async () => {
      throw new Error("none");
    },
  } as unknown as PlanDeps);
});
afterEach(cleanup);

let n = 0;
function show(reels: PlannedReel[], extra: Record<string, unknown> = {}) {
  const id = `screen${++n}`;
  const project = new_plan_project({ ...new_project("x"), id }, { path: "/v.mp4", fileName: "v.mp4", durationSec: 600, hasVideo: true, hasAudio: true }, "/out", 1);
  open_plan({ ...project, reelPlan: { ...(project.reelPlan as object), status: "ready", reels, ...extra } });
  render(<ReelPlan planId={id} onHome={vi.fn()} onEditReel={vi.fn()} onJustEdit={vi.fn()} notify={vi.fn()} />);
  return id;
}

const reel = (extra: Partial<PlannedReel> = {}, title = "A title") => ({ ...new_planned_reel(moment(10, 40, 50, title), "9:16", 1, test_ids), ...extra });

describe("the reel list", () => {
  it("checks Select all only when every reel is selected, and titles a card without a title by its first sentence or number", () => {
    const untitled = reel({ selected: false }, "");
    const sentenced = reel({}, "");
    sentenced.moment = { ...sentenced.moment, sentences: [{ text: "We quit.", start: 10, end: 11, words: [], complete: true }] };
    const id = show([reel(), untitled, sentenced]);
    const all = screen.getByRole("checkbox", { name: "Select all" }) as HTMLInputElement;
    expect(all.checked).toBe(false);
    expect(screen.getByText("\u201cReel 2\u201d")).toBeTruthy();
    expect(screen.getByText("\u201cWe quit.\u201d")).toBeTruthy();
    fireEvent.click(screen.getByRole("checkbox", { name: "Include reel 2" }));
    expect(all.checked).toBe(true);
    expect(screen.getByText("3 of 3 selected · saves about 1 h of editing")).toBeTruthy();
    fireEvent.click(all);
    expect(current_plan(id)!.reels.every((r) => !r.selected)).toBe(true);
  });

  it("with every reel removed offers to plan again", () => {
    const id = show([]);
    screen.getByText("No reels left in this plan");
    fireEvent.click(screen.getByRole("button", { name: "Plan again" }));
    expect(current_plan(id)!.status).toBe("new");
  });

  it.each([
    ["YouTube (16:9)", ["1:1", "4:5"], "high"],
    ["Feed post (4:5)", ["4:5", "4:5"], "standard"],
  ])("made for %s gives shapes %j and quality %s", async (title, shapes, quality) => {
    const id = show([reel({ aspect: "1:1" }), reel({ aspect: "4:5" })]);
    fireEvent.click(screen.getByRole("combobox", { name: "Made for" }));
    fireEvent.click(await screen.findByRole("option", { name: title }));
    expect(current_plan(id)!.reels.map((r) => r.aspect)).toEqual(shapes);
    expect(current_plan(id)!.export.quality).toBe(quality);
  });
});

describe("speaker view on a card", () => {
  it("choosing the view a reel has, with crops for its shape, only switches framing back on", async () => {
    const id = show([reel({ speakerView: false, view: "both", crops: { "9:16": {} }, analysisId: "a" })]);
    fireEvent.click(screen.getByRole("combobox", { name: "Speaker view" }));
    fireEvent.click(await screen.findByRole("option", { name: "Both speakers" }));
    expect(current_plan(id)!.reels[0]).toMatchObject({ speakerView: true, crops: { "9:16": {} } });
    expect(frame).not.toHaveBeenCalled();
  });

  it("the people picker for both speakers replaces the older chosen one", async () => {
    const speakers = [1, 2, 3].map((i) => ({ id: i, label: `Person ${i}`, talkTimeSec: 3 }));
    const id = show([reel({ speakerView: true, view: "both", speakerIds: [1, 2], speakers, analysisId: "a", crops: { "9:16": {} } })]);
    fireEvent.click(screen.getByRole("button", { name: "Person 3" }));
    await waitFor(() => expect(frame).toHaveBeenCalled());
    expect(current_plan(id)!.reels[0].speakerIds?.slice(0, 2)).toEqual([2, 3]);
  });
});
