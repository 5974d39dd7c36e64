import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";

// The real module delivers the events; commands and shell operations go to the fake.
const bridge = await vi.hoisted(() => import("../app/test_bridge").then((fake) => fake.fake_bridge({ unanswered_shell_ops: "answer null" })));
vi.mock("../app/bridge", async (original) => ({
  ...(await original<typeof import("../app/bridge")>()),
  invoke_command: bridge.invoke_command,
  shell_op: bridge.shell_op,
}));

import { deliver_event_for_tests as send_event } from "../app/bridge";
import { new_project } from "../project/document";
import type { ProjectDocument } from "../project/types";
import { reset_filmstrips_for_tests } from "../media/filmstrip";
import { set_kestrow_base, type Job, type Package } from "./client";
import { SendDialog } from "./SendDialog";

const CONNECTED = { connected: true, email: "maya@example.com", workspace: "Maya's Podcasts", chunkedUpload: true, error: null };
const OUT = "/out/Lake day.mp4";
const { answers, named } = bridge;

function project(): ProjectDocument {
  const doc = new_project("Lake day");
  return {
    ...doc,
    id: "p-lake",
    tracks: [
      { id: "cap", kind: "captions", label: "Captions", clips: [{ id: "c1", start: 0, end: 1.5, text: "We hiked up a hill near our lake at sunrise" }] },
      {
        id: "m",
        kind: "music",
        label: "Music",
        clips: [{ id: "m1", start: 0, end: 4, source: { path: "/lib/birds.mp3", credit: { source: "Kavra library", title: "Birds", author: "Ana", pageUrl: "https://lib/1", licence: "CC0-1.0" } } }],
      },
    ],
  } as unknown as ProjectDocument;
}

function connected_service(jobs: Partial<Job>[] = []) {
  answers.kestrow_status = () => CONNECTED;
  answers.kestrow_clients = () => [{ id: "cl_1", name: "Morning Show" }, { id: "cl_2", name: "Night Talks" }];
  answers.kestrow_video_reach = () => ({ video: ["Instagram"], noVideo: ["LinkedIn"], maxVideoBytes: null });
  answers.kestrow_jobs = () => jobs;
  answers.probe_media = () => ({ path: OUT, durationSec: 4, hasVideo: true, sizeBytes: 1000 });
  answers.media_filmstrip = () => ["/cache/f0.jpg", "/cache/f1.jpg"];
  answers.kestrow_enqueue = () => "job9";
}

const dialog = () => screen.getByRole("dialog");
const heading = () => within(dialog()).getByRole("heading").textContent;

beforeEach(() => {
  window.__KAVRA_SHELL__ = { kind: "desktop", label: "main" };
  bridge.reset();
  localStorage.clear();
  reset_filmstrips_for_tests();
  set_kestrow_base("https://kestrow.example");
});
afterEach(() => {
  cleanup();
  delete window.__KAVRA_SHELL__;
});

async function open_form(jobs: Partial<Job>[] = []) {
  connected_service(jobs);
  const onClose = vi.fn();
  render(<SendDialog outputPath={OUT} project={project()} aspect="9:16" onClose={onClose} />);
  await screen.findByRole("radio", { name: "Frame 1", checked: true });
  return onClose;
}

// The dialog reads the Jobs again once it listens for its own Job's events
// (the first read is the form's); an event sent before that would be missed.
const listening = () => vi.waitFor(() => expect(named("kestrow_jobs")).toHaveLength(2));

describe("the send dialog", () => {
  it.each([
    ["no address", () => set_kestrow_base(" // "), "Add your Kestrow address in Settings first."],
    ["not connected", () => (answers.kestrow_status = () => ({ ...CONNECTED, connected: false })), "Connect Kestrow in Settings first."],
    ["no brands", () => ((answers.kestrow_status = () => CONNECTED), (answers.kestrow_clients = () => [])), "Add a brand in Kestrow first, then come back."],
    ["a failing status", () => (answers.kestrow_status = () => Promise.reject("We couldn't reach Kestrow.")), "We couldn't reach Kestrow."],
  ])("is blocked with %s", async (_name, given, sentence) => {
    given();
    render(<SendDialog outputPath={OUT} project={project()} aspect="9:16" onClose={() => {}} />);
    expect(await screen.findByText(sentence)).toBeTruthy();
    expect(dialog().querySelector(".modal__foot")!.textContent).toBe("Close");
  });

  it("prefills the post, sends the Package and follows the Job to its post page", async () => {
    await open_form([{ id: "old", state: "failed", package: { videoPath: OUT } as Package }]);
    expect((screen.getByLabelText("Title") as HTMLInputElement).value).toBe("Lake day");
    expect((screen.getByLabelText("Hook") as HTMLInputElement).value).not.toBe("");
    expect(screen.getByLabelText("Hashtags")).toBeTruthy();
    expect(screen.getByText("Can post this video to Instagram. LinkedIn can't take video in Kestrow yet, so pick another account there.")).toBeTruthy();
    expect(screen.queryByText(/You already sent this file/)).toBeNull(); // its earlier Job failed
    expect(screen.getByRole("combobox", { name: "Kestrow brand" })).toBeTruthy();
    expect(screen.getAllByRole("button", { name: /^Idea \d$/ }).length).toBe(3);
    expect(screen.getByLabelText(/^Add credits: /).closest("label")!.textContent).toBe("Add credits: Sound: Birds by Ana (CC0).");

    fireEvent.change(screen.getByLabelText("Title"), { target: { value: "  At the lake " } });
    fireEvent.change(screen.getByLabelText("Caption"), { target: { value: " Sunrise swim. " } });
    fireEvent.change(screen.getByLabelText("Hashtags"), { target: { value: "lake, sunrise #hike" } });
    fireEvent.click(screen.getByRole("radio", { name: "Frame 2" }));
    fireEvent.click(within(dialog()).getByRole("button", { name: "Send to Kestrow" }));
    await screen.findByRole("heading", { name: "Sending… 0%" });
    await listening();
    const sent = named("kestrow_enqueue")[0].args;
    expect(sent.base).toBe("https://kestrow.example");
    expect(sent.package).toMatchObject({
      projectId: "p-lake",
      projectName: "Lake day",
      videoPath: OUT,
      coverPath: null,
      coverTimeSec: 3, // the middle of the second half of 4 s
      clientId: "cl_1",
      title: "At the lake",
      caption: "Sunrise swim.\n\nSound: Birds by Ana (CC0).",
      hashtags: ["#lake", "#sunrise", "#hike"],
      srt: "1\n00:00:00,000 --> 00:00:01,500\nWe hiked up a hill near our lake at sunrise\n",
      language: "en",
      durationSec: 4,
      aspect: "9:16",
    });
    expect(screen.getByText("You can close this. Sending carries on in the background.")).toBeTruthy();

    act(() => send_event("publish://progress", { jobId: "job9", phase: "uploading", sent: 409, total: 1000 }));
    expect(heading()).toBe("Sending… 40%");
    act(() => send_event("publish://progress", { jobId: "job9", phase: "creating", sent: 1000, total: 1000 }));
    expect(heading()).toBe("Creating the post…");
    act(() => send_event("publish://done", { jobId: "other", postId: "p0" }));
    act(() => send_event("publish://done", { jobId: "job9", postId: "post 5" }));
    expect(heading()).toBe("Sent to Kestrow");
    expect(named("opener|open_url").map((c) => c.args.url)).toEqual(["https://kestrow.example/posts/post%205/edit"]);
    fireEvent.click(screen.getByRole("button", { name: "Open in Kestrow" }));
    expect(named("opener|open_url").length).toBe(2);
  });

  it("asks for a title, and takes a failed Job back to the form with its sentence", async () => {
    await open_form([{ id: "j0", state: "sent", package: { videoPath: OUT } as Package }]);
    expect(screen.getByText("You already sent this file. Sending it again makes another draft in Kestrow.")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Title"), { target: { value: "   " } });
    fireEvent.click(within(dialog()).getByRole("button", { name: "Send to Kestrow" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Give the reel a title.");
    expect(named("kestrow_enqueue")).toEqual([]);

    fireEvent.change(screen.getByLabelText("Title"), { target: { value: "Lake" } });
    fireEvent.click(within(dialog()).getByRole("button", { name: "Send to Kestrow" }));
    await screen.findByRole("heading", { name: "Sending… 0%" });
    await listening();
    act(() => send_event("publish://failed", { jobId: "job9", error: "Kestrow refused the post (caption too long)." }));
    expect((await screen.findByRole("alert")).textContent).toBe("Kestrow refused the post (caption too long).");
    expect(heading()).toBe("Send to Kestrow");
  });

  it("catches up with a Job that ended before the dialog listened", async () => {
    await open_form();
    answers.kestrow_jobs = () => [{ id: "job9", state: "failed", error: "Kestrow didn't take the video.", package: { videoPath: OUT } }];
    fireEvent.click(within(dialog()).getByRole("button", { name: "Send to Kestrow" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Kestrow didn't take the video.");
  });

  it("says it is still waiting after 15 seconds without progress", async () => {
    await open_form();
    vi.useFakeTimers();
    try {
      fireEvent.click(within(dialog()).getByRole("button", { name: "Send to Kestrow" }));
      await act(async () => {});
      await act(async () => {});
      expect(heading()).toBe("Sending… 0%");
      await act(async () => vi.advanceTimersByTime(15_000));
      expect(screen.getByText("Still waiting for Kestrow. We'll keep trying, even if you close Kavra.")).toBeTruthy();
      act(() => send_event("publish://progress", { jobId: "job9", phase: "uploading", sent: 1, total: 2 }));
      expect(screen.getByText("You can close this. Sending carries on in the background.")).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });
});
