import { beforeEach, describe, expect, it, vi } from "vitest";

// The real module delivers the events; commands go to the fake.
const bridge = await vi.hoisted(() => import("../app/test_bridge").then((fake) => fake.fake_bridge()));
vi.mock("../app/bridge", async (original) => ({
  ...(await original<typeof import("../app/bridge")>()),
  invoke_command: bridge.invoke_command,
}));

import { new_project } from "../project/document";
import type { ProjectDocument } from "../project/types";
import { moment, test_ids } from "./fixture";
import { set_plan_deps, type PlanDeps } from "./ops";
import { new_planned_reel, type ReelPlanState } from "./plan";
import { set_kestrow_base } from "../publishing/client";
import { build_srt } from "../publishing/post_text";
import { kestrow_offer, send_reels_to_kestrow } from "./publish";

function with_captions(project: ProjectDocument): ProjectDocument {
  return {
    ...project,
    tracks: [
      {
        id: "cap",
        kind: "captions",
        label: "Captions",
        clips: [
          { id: "c2", start: 61.5, end: 3725.25, text: "second line" },
          { id: "c1", start: 0, end: 1.2, text: " first " },
        ],
      },
    ],
  } as ProjectDocument;
}

const { answers, calls } = bridge;

beforeEach(() => {
  // events reach the page as in the desktop shell, so sending can subscribe
  window.__KAVRA_SHELL__ = { kind: "desktop", label: "main" };
  bridge.reset();
});

const CONNECTED = { connected: true, email: "maya@example.com", workspace: "Maya's Podcasts", chunkedUpload: true, error: null };

describe("the Kestrow section", () => {
  beforeEach(() => set_kestrow_base(" https://kestrow.example/ "));

  it.each([
    ["a missing command", {}],
    ["not connected", { kestrow_status: () => ({ ...CONNECTED, connected: false, email: null, workspace: null }) }],
    ["a failing brand list", { kestrow_status: () => CONNECTED, kestrow_clients: () => { throw "Connect Kestrow in Settings first."; } }],
  ])("stays hidden with %s", async (_name, given) => {
    Object.assign(answers, given);
    expect(await kestrow_offer()).toBeNull();
  });

  it("asks nothing without an address", async () => {
    set_kestrow_base("");
    Object.assign(answers, { kestrow_status: () => CONNECTED });
    expect(await kestrow_offer()).toBeNull();
    expect(calls).toEqual([]);
  });

  it("lists the brands of a connected workspace, asking at the stored address", async () => {
    Object.assign(answers, { kestrow_status: () => CONNECTED, kestrow_clients: () => [{ id: "k1", name: "Studio" }] });
    expect(await kestrow_offer()).toEqual([{ id: "k1", name: "Studio" }]);
    expect(calls).toEqual([
      { name: "kestrow_status", args: { base: "https://kestrow.example" } },
      { name: "kestrow_clients", args: { base: "https://kestrow.example" } },
    ]);
  });
});

describe("sending exported reels", () => {
  it("queues one package per exported reel and skips a reel that fails", async () => {
    set_plan_deps({
      moment_project: (_m: unknown, mo: { title: string }) => with_captions({ ...new_project(mo.title), id: `p-${mo.title}` }),
      open_saved: async () => {
        throw new Error("gone");
      },
    } as unknown as PlanDeps);
    const m = { ...moment(10, 40, 80, "Why we quit"), sentences: [{ text: "Why did we quit?", start: 10, end: 12, words: [], complete: true }, { text: "Money.", start: 12, end: 13, words: [], complete: true }] };
    const plan = {
      source: { path: "/v.mp4", fileName: "v.mp4", durationSec: 600, hasVideo: true, hasAudio: true },
      reels: [
        { ...new_planned_reel(m, "4:5", 1, test_ids), outputPath: "/out/01 Why we quit.mp4" },
        new_planned_reel(moment(100, 130, 70, "Not exported"), "9:16", 1, test_ids),
        { ...new_planned_reel(moment(200, 200.5, 60, "Fails"), "9:16", 1, test_ids), outputPath: "/out/03 Fails.mp4" },
      ],
    } as unknown as ReelPlanState;
    answers.kestrow_enqueue = (args) => {
      if ((args.package as { title: string }).title === "Fails") throw "Queue full.";
      return "job1";
    };
    set_kestrow_base("https://kestrow.example//");
    expect(await send_reels_to_kestrow(plan, "k1", "hi")).toBe(1);
    const queued = bridge.named("kestrow_enqueue");
    expect(queued.map((c) => c.args.base)).toEqual(["https://kestrow.example", "https://kestrow.example"]);
    const sent = queued.map((c) => c.args.package);
    expect(sent[0]).toEqual({
      projectId: "p-Why we quit",
      projectName: "Why we quit",
      videoPath: "/out/01 Why we quit.mp4",
      coverPath: null,
      coverTimeSec: 1,
      clientId: "k1",
      title: "Why we quit",
      hook: "Why did we quit?",
      caption: "Why did we quit? Money.",
      hashtags: [],
      srt: "1\n00:00:00,000 --> 00:00:01,200\nfirst\n\n2\n00:01:01,500 --> 01:02:05,250\nsecond line\n",
      language: "hi",
      durationSec: 30,
      aspect: "4:5",
    });
    expect(sent[1]).toMatchObject({ coverTimeSec: 0.5, hook: "Fails", caption: "" });
  });

  it("writes no SubRip entries without captions", () => {
    expect(build_srt(new_project("x"))).toBe("");
  });
});
