import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";

// The real module delivers the events; commands and shell operations go to the fake.
const bridge = await vi.hoisted(() => import("../app/test_bridge").then((fake) => fake.fake_bridge({ unanswered_shell_ops: "answer null" })));
vi.mock("../app/bridge", async (original) => ({
  ...(await original<typeof import("../app/bridge")>()),
  invoke_command: bridge.invoke_command,
  shell_op: bridge.shell_op,
}));

import * as page_bridge from "../app/bridge";
import type { Job } from "./client";
import { set_kestrow_base } from "./client";
import { SentList, job_chip, schedule_text } from "./SentList";
import { RELOAD_EVERY_MS, use_kestrow_jobs } from "./use_kestrow_jobs";

function job(over: Partial<Job> & { title?: string } = {}): Job {
  const { title = "Why we quit", ...rest } = over;
  return {
    id: "job1",
    base: "https://kestrow.example",
    createdAt: 1,
    package: { projectId: "p", projectName: "Episode 4", videoPath: "/v.mp4", coverPath: null, coverTimeSec: null, clientId: "c", title, hook: "", caption: "", hashtags: [], srt: "", language: "en", durationSec: 1, aspect: "9:16" },
    state: "sent",
    attempts: 0,
    nextAttemptAt: 0,
    error: null,
    videoMediaId: null,
    coverMediaId: null,
    upload: null,
    postId: null,
    remoteStatus: null,
    scheduledAt: null,
    links: [],
    checkedAt: null,
    ...rest,
  };
}

const { answers, named } = bridge;

beforeEach(() => {
  window.__KAVRA_SHELL__ = { kind: "desktop", label: "main" };
  bridge.reset();
  set_kestrow_base("https://kestrow.example");
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete window.__KAVRA_SHELL__;
});

describe("a Job's chip and time", () => {
  it.each([
    [{ state: "failed", attempts: 3, remoteStatus: "published" }, "Didn't send", "danger"],
    [{ state: "queued", attempts: 1 }, "Waiting to retry", "info"],
    [{ state: "uploading", attempts: 0 }, "Sending", "info"],
    [{ state: "creating", attempts: 0 }, "Sending", "info"],
    [{ remoteStatus: "published" }, "Posted", "success"],
    [{ remoteStatus: "partial" }, "Posted on some", "success"],
    [{ remoteStatus: "failed" }, "Failed in Kestrow", "danger"],
    [{ remoteStatus: "publishing" }, "Posting", "info"],
    [{ remoteStatus: "scheduled" }, "Scheduled", "info"],
    [{ remoteStatus: "awaiting_approval" }, "Waiting for approval", "info"],
    [{ remoteStatus: "changes_requested" }, "Waiting for approval", "info"],
    [{ remoteStatus: "deleted" }, "Removed in Kestrow", "danger"],
    [{ remoteStatus: "cancelled" }, "Removed in Kestrow", "danger"],
    [{ remoteStatus: "draft" }, "Draft in Kestrow", "info"],
    [{ remoteStatus: "toString" }, "Draft in Kestrow", "info"],
    [{ remoteStatus: null }, "Draft in Kestrow", "info"],
  ])("%j → %s", (over, text, tone) => {
    expect(job_chip(job(over as Partial<Job>))).toEqual({ text, tone });
  });

  // 14:07 on 5 March 2027 on this machine's clock, whatever its time zone
  const LOCAL = new Date(2027, 2, 5, 14, 7).toISOString();
  it.each([
    [{ scheduledAt: LOCAL, remoteStatus: "scheduled" }, "Fri 5 Mar, 14:07"],
    [{ scheduledAt: LOCAL, remoteStatus: null }, "Fri 5 Mar, 14:07"],
    [{ scheduledAt: LOCAL, remoteStatus: "published" }, null],
    [{ scheduledAt: null, remoteStatus: "scheduled" }, null],
    [{ scheduledAt: "next Tuesday-ish", remoteStatus: "scheduled" }, null],
  ])("schedule of %j is %j", (over, text) => {
    expect(schedule_text(job(over), "en-GB")).toBe(text);
  });
});

describe("keeping the Jobs current", () => {
  it("reloads at once, every three minutes, on focus and when any Job ends; falls back to the plain list", async () => {
    vi.useFakeTimers();
    let round = 0;
    answers.kestrow_refresh = () => {
      round++;
      if (round === 2) throw "Kestrow had a problem.";
      return [job({ id: `r${round}` })];
    };
    answers.kestrow_jobs = () => [job({ id: "plain" })];
    const { result } = renderHook(() => use_kestrow_jobs());
    await act(async () => {});
    expect(result.current.jobs.map((j) => j.id)).toEqual(["r1"]);

    await act(async () => vi.advanceTimersByTime(RELOAD_EVERY_MS - 1));
    expect(named("kestrow_refresh").length).toBe(1);
    await act(async () => vi.advanceTimersByTime(1));
    expect(result.current.jobs.map((j) => j.id)).toEqual(["plain"]);

    await act(async () => void window.dispatchEvent(new Event("focus")));
    expect(result.current.jobs.map((j) => j.id)).toEqual(["r3"]);
    await act(async () => page_bridge.deliver_event_for_tests("publish://failed", { jobId: "x", error: "No." }));
    await act(async () => page_bridge.deliver_event_for_tests("publish://done", { jobId: "y", postId: null }));
    expect(named("kestrow_refresh").length).toBe(5);
    expect(result.current.jobs.map((j) => j.id)).toEqual(["r5"]);
  });

  it("keeps the list when both loads fail, and drops an older answer that arrives last", async () => {
    const pending: ((list: Job[]) => void)[] = [];
    answers.kestrow_refresh = () => new Promise<Job[]>((resolve) => pending.push(resolve));
    const { result } = renderHook(() => use_kestrow_jobs());
    await act(async () => void window.dispatchEvent(new Event("focus")));
    expect(pending.length).toBe(2);
    await act(async () => pending[1]([job({ id: "fresh" })]));
    await act(async () => pending[0]([job({ id: "stale" })]));
    expect(result.current.jobs.map((j) => j.id)).toEqual(["fresh"]);

    answers.kestrow_refresh = () => Promise.reject("offline");
    answers.kestrow_jobs = () => Promise.reject("offline");
    await act(async () => result.current.reload());
    expect(result.current.jobs.map((j) => j.id)).toEqual(["fresh"]);
  });

  it.each([
    ["after subscribing", true],
    ["while the subscription is still being set up", false],
  ])("ends timer, focus and events on unmount %s", async (_name, settled) => {
    vi.useFakeTimers();
    answers.kestrow_refresh = () => [];
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const unlistened: string[] = [];
    const real = page_bridge.listen_event;
    vi.spyOn(page_bridge, "listen_event").mockImplementation(async (topic, handler) => {
      const stop = await real(topic, handler);
      if (!settled) await gate;
      return async () => {
        unlistened.push(topic);
        await stop();
      };
    });
    const { unmount } = renderHook(() => use_kestrow_jobs());
    await act(async () => {});
    unmount();
    release();
    await act(async () => {});
    expect(unlistened.sort()).toEqual(["publish://done", "publish://failed"]);
    const before = named("kestrow_refresh").length;
    window.dispatchEvent(new Event("focus"));
    page_bridge.deliver_event_for_tests("publish://done", { jobId: "x", postId: null });
    vi.advanceTimersByTime(RELOAD_EVERY_MS * 2);
    expect(named("kestrow_refresh").length).toBe(before);
  });
});

describe("the sent list", () => {
  it("shows nothing without Jobs", async () => {
    answers.kestrow_refresh = () => [];
    const { container } = render(<SentList />);
    await act(async () => {});
    expect(container.innerHTML).toBe("");
  });

  it("shows the five newest with their line, chip and actions", async () => {
    const many = Array.from({ length: 8 }, (_, i) => job({ id: `j${i}`, title: `Reel ${i}`, postId: `post ${i}`, remoteStatus: "draft" }));
    many[0] = job({ id: "j0", title: "", state: "failed", attempts: 5, error: "Kestrow refused the post." });
    many[1] = job({ id: "j1", title: "Reel 1", postId: "post_1", remoteStatus: "scheduled", scheduledAt: "2027-03-05T14:07:00Z", links: ["https://insta.example/p/1"] });
    many[2] = job({ id: "j2", title: "Reel 2", postId: "post_2", remoteStatus: "deleted" });
    many[3] = job({ id: "j3", title: "Reel 3", state: "failed", error: null });
    answers.kestrow_refresh = () => many;
    answers.kestrow_retry = () => null;
    render(<SentList />);
    const section = await screen.findByRole("region", { name: "Sent to Kestrow" });
    const rows = [...section.querySelectorAll(".sent__item")];
    expect(rows.map((r) => r.querySelector(".sent__title")!.textContent)).toEqual(["Episode 4", "Reel 1", "Reel 2", "Reel 3", "Reel 4"]);
    const text = (i: number) => ({
      meta: rows[i].querySelector(".sent__meta")!.textContent,
      chip: rows[i].querySelector(".sent__chip")!.className.replace("sent__chip ", "") + " " + rows[i].querySelector(".sent__chip")!.textContent,
      actions: [...rows[i].querySelectorAll("button")].map((b) => b.textContent),
    });
    expect(text(0)).toEqual({ meta: "Kestrow refused the post.", chip: "sent__chip--danger Didn't send", actions: ["Try again", "Remove"] });
    expect(text(1)).toMatchObject({ chip: "sent__chip--info Scheduled", actions: ["View post", "Open in Kestrow"] });
    expect(text(1).meta).toMatch(/^Goes out /);
    expect(text(2)).toEqual({ meta: "", chip: "sent__chip--danger Removed in Kestrow", actions: [] });
    expect(text(3)).toEqual({ meta: "", chip: "sent__chip--danger Didn't send", actions: ["Try again", "Remove"] });

    fireEvent.click(screen.getAllByRole("button", { name: "Open in Kestrow" })[1]);
    fireEvent.click(screen.getByRole("button", { name: "View post" }));
    expect(named("opener|open_url").map((c) => c.args.url)).toEqual(["https://kestrow.example/posts/post%204/edit", "https://insta.example/p/1"]);
    fireEvent.click(screen.getAllByRole("button", { name: "Try again" })[0]);
    await act(async () => {});
    expect(named("kestrow_retry")).toEqual([{ name: "kestrow_retry", args: { jobId: "j0" } }]);
    expect(named("kestrow_refresh").length).toBe(2);
  });
});
