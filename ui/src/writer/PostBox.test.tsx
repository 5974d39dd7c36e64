import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deliver_event_for_tests as send } from "../app/bridge";
import { get_tasks } from "../app/stores/tasks";
import { media, project } from "../project/fixture";
import type { ProjectDocument } from "../project/types";
import { PostBox } from "./PostBox";

/** The back end: each command answers what the test gives, or fails with its sentence. */
function fake_backend(answers: Record<string, () => Promise<Response>>) {
  const calls: { route: string; body: unknown }[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      const route = decodeURIComponent(String(url).split("/ipc/")[1]);
      calls.push({ route, body: JSON.parse(String(init.body ?? "null")) });
      return answers[route]?.() ?? new Response("null", { status: 200 });
    }),
  );
  return calls;
}

const sentence = (text: string) => async () => new Response(JSON.stringify(text), { status: 400 });

function with_words(doc: ProjectDocument): ProjectDocument {
  const words = [{ text: "hello", start: 0.2, end: 0.5 }, { text: "there", start: 0.5, end: 0.9 }];
  return { ...doc, tracks: [...doc.tracks, { kind: "captions", label: "Captions", clips: [{ id: "c", label: "c", start: 0, end: 1, text: "hello there", words }] }] };
}

describe("PostBox", () => {
  beforeEach(() => {
    window.__KAVRA_SHELL__ = { kind: "desktop", label: "main" };
  });
  afterEach(() => {
    cleanup();
    delete window.__KAVRA_SHELL__;
    vi.unstubAllGlobals();
  });

  it("shows the writer's progress as a task and each failure below the box", async () => {
    let finish: (r: Response) => void = () => {};
    const calls = fake_backend({
      write_reel_copy: () => new Promise((resolve) => (finish = resolve)),
      make_cover: sentence("We couldn't make the cover."),
    });
    const doc = with_words(project({ video: [media("v", 0, 2)] }, { name: "Ep 1", aspect: "9:16" }));
    render(<PostBox project={doc} aspect="9:16" outputPath="/videos/Ep 1.mp4" />);
    fireEvent.click(screen.getByRole("button", { name: "Write my post" }));
    await screen.findByRole("button", { name: "Writing…" });
    await vi.waitFor(() => expect(calls.map((c) => c.route)).toContain("write_reel_copy"));
    expect(calls.find((c) => c.route === "write_reel_copy")?.body).toEqual({ transcript: "hello there" });
    await act(async () => send("voice://progress", { task: "download", id: "writer", percent: 50, stage: "downloading" }));
    expect(get_tasks().map((t) => [t.label, t.percent, t.step])).toEqual([["Writing your post", 40, "Getting the writer ready, one time"]]);
    await act(async () => finish(new Response(JSON.stringify("The writer is busy. Try again."), { status: 400 })));
    expect((await screen.findByRole("alert")).textContent).toBe("The writer is busy. Try again.");
    expect(get_tasks()).toEqual([]);

    // The cover falls back to the project name while nothing is written.
    fireEvent.click(screen.getByRole("button", { name: "Make a cover" }));
    await vi.waitFor(() => expect(screen.getByRole("alert").textContent).toBe("We couldn't make the cover."));
    expect(calls.find((c) => c.route === "make_cover")?.body).toMatchObject({ title: "Ep 1", outputPath: "/videos/Ep 1 cover.jpg", width: 1080, height: 1920 });
  });

  it("offers only the cover without caption words, and nothing without video either", () => {
    fake_backend({});
    const { rerender } = render(<PostBox project={project({ video: [media("v", 0, 2)] })} aspect="16:9" outputPath="/v/a.mp4" />);
    expect(screen.getByRole("region", { name: "Cover" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Write my post" })).toBeNull();
    rerender(<PostBox project={project({ audio: [media("a", 0, 2)] })} aspect="16:9" outputPath="/v/a.mp4" />);
    expect(screen.queryByRole("region")).toBeNull();
  });
});
