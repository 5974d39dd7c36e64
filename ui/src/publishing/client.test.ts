import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The real module delivers the events; commands and shell operations go to the fake.
const bridge = await vi.hoisted(() => import("../app/test_bridge").then((fake) => fake.fake_bridge({ unanswered_shell_ops: "answer null" })));
vi.mock("../app/bridge", async (original) => ({
  ...(await original<typeof import("../app/bridge")>()),
  invoke_command: bridge.invoke_command,
  shell_op: bridge.shell_op,
}));

import { deliver_event_for_tests as send } from "../app/bridge";
import { fails_with } from "../app/test_bridge";
import { get_tasks } from "../app/stores/tasks";
import { kestrow_post_url, listen_publish_events, open_link, send_to_kestrow, set_kestrow_base, type Package } from "./client";

const PACKAGE: Package = {
  projectId: "p1",
  projectName: "Ep",
  videoPath: "/out/ep.mp4",
  coverPath: null,
  coverTimeSec: null,
  clientId: "cl_1",
  title: "Ep",
  hook: "",
  caption: "",
  hashtags: [],
  srt: "",
  language: "en",
  durationSec: 4,
  aspect: "9:16",
};
const { calls } = bridge;

/** An enqueue that answers when the test says so. */
function held_enqueue() {
  let answer!: (id: string) => void;
  bridge.answers.kestrow_enqueue = () => new Promise((resolve) => (answer = resolve));
  return (id: string) => answer(id);
}

beforeEach(() => {
  window.__KAVRA_SHELL__ = { kind: "desktop", label: "main" };
  bridge.reset();
  set_kestrow_base("https://kestrow.example/");
});
afterEach(() => {
  delete window.__KAVRA_SHELL__;
});

describe("sending a Package", () => {
  it("shows the upload as a task until the Job's own ending event", async () => {
    const answer = held_enqueue();
    const sending = send_to_kestrow(PACKAGE);
    await vi.waitFor(() => expect(calls.map((c) => c.name)).toEqual(["kestrow_enqueue"]));
    expect(calls[0].args).toEqual({ base: "https://kestrow.example", package: PACKAGE });
    answer("job1");
    expect(await sending).toBe("job1");
    const task = () => get_tasks().find((t) => t.label === "Sending to Kestrow");
    send("publish://progress", { jobId: "job1", phase: "uploading", sent: 0, total: 0 });
    expect(task()?.percent).toBeUndefined();
    send("publish://progress", { jobId: "job1", phase: "uploading", sent: 25, total: 100 });
    expect(task()).toMatchObject({ percent: 25, step: "Uploading the video" });
    send("publish://progress", { jobId: "job1", phase: "creating", sent: 100, total: 100 });
    expect(task()).toMatchObject({ percent: 100, step: "Creating the post" });
    send("publish://done", { jobId: "other", postId: "x" });
    expect(task()).toBeDefined();
    send("publish://done", { jobId: "job1", postId: "post_1" });
    expect(task()).toBeUndefined();
  });

  it.each([
    ["publish://failed", { jobId: "job2", error: "Kestrow refused the post." }],
    ["publish://done", { jobId: "job2", postId: "post_2" }],
  ])("ends its task when %s comes before the enqueue answers", async (topic, payload) => {
    const answer = held_enqueue();
    const sending = send_to_kestrow(PACKAGE);
    await vi.waitFor(() => expect(calls.length).toBe(1));
    send(topic, payload);
    expect(get_tasks().map((t) => t.label)).toEqual(["Sending to Kestrow"]);
    answer("job2");
    expect(await sending).toBe("job2");
    expect(get_tasks()).toEqual([]);
  });

  it("passes a refused enqueue on and leaves no task", async () => {
    bridge.answers.kestrow_enqueue = fails_with("Connect Kestrow in Settings first.");
    await expect(send_to_kestrow(PACKAGE)).rejects.toBe("Connect Kestrow in Settings first.");
    expect(get_tasks()).toEqual([]);
  });
});

describe("publishing events and links", () => {
  it("hands each payload to its handler and ends all three subscriptions at once", async () => {
    const seen: string[] = [];
    const stop = await listen_publish_events({ done: (p) => seen.push(`done ${p.postId}`), failed: (p) => seen.push(`failed ${p.error}`) });
    send("publish://progress", { jobId: "j", phase: "creating", sent: 1, total: 1 });
    send("publish://done", { jobId: "j", postId: "p" });
    send("publish://failed", { jobId: "j", error: "No." });
    stop();
    send("publish://done", { jobId: "j", postId: "late" });
    expect(seen).toEqual(["done p", "failed No."]);
  });

  it("puts the post id into its page address as one path segment", () => {
    expect(kestrow_post_url("post 7/../x?y#z")).toBe("https://kestrow.example/posts/post%207%2F..%2Fx%3Fy%23z/edit");
  });

  it.each([
    ["https://kestrow.example/p/1", true],
    ["http://127.0.0.1:9/x", true],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["not an address", false],
  ])("opens %j: %s", (address, opened) => {
    open_link(address);
    expect(calls).toEqual(opened ? [{ name: "opener|open_url", args: { url: address } }] : []);
  });
});
