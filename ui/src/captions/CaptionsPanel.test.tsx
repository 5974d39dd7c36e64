import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";

const bridge = await vi.hoisted(() => import("../app/test_bridge").then((fake) => fake.fake_bridge({ unanswered_commands: "answer null" })));
vi.mock("../app/bridge", async (load) => ({ ...(await load<typeof import("../app/bridge")>()), invoke_command: bridge.invoke_command }));
bridge.answers.caption_models = [{ id: "large-v3-turbo-q5_0", label: "Large v3 Turbo (best)", sizeBytes: 574_041_195, present: false, partialBytes: 0 }];
bridge.answers.list_user_fonts = [{ id: "user:Inter.ttf", path: "/f/Inter.ttf", family: "Inter" }];

import { new_project } from "../project/document";
import { set_caption_clips } from "../project/model";
import type { ProjectDocument } from "../project/types";
import { OneTapRunner } from "../editor/onetap/runner";
import { CaptionsPanel, type CaptionsPanelProps } from "./CaptionsPanel";

afterEach(cleanup);

function show(project: ProjectDocument, extra: Partial<CaptionsPanelProps> = {}) {
  const applied: [ProjectDocument, string][] = [];
  const props: CaptionsPanelProps = {
    project,
    applyProject: (p, m) => applied.push([p, m]),
    openTab: vi.fn(),
    styleId: project.captionStyle,
    setStyle: vi.fn(),
    previewStyle: vi.fn(),
    fontId: "manrope",
    setFont: vi.fn(),
    seek: vi.fn(),
    notify: vi.fn(),
    runner: new OneTapRunner({ project: () => project, history: { set_credited: () => {} }, notify: () => {}, undo: () => {} }),
    ...extra,
  };
  render(<CaptionsPanel {...props} />);
  return { props, applied };
}

const words = (text: string, start: number) => text.split(" ").map((t, i) => ({ text: t, start: start + i * 0.5, end: start + (i + 1) * 0.5 }));

describe("Captions panel", () => {
  it("without a transcript or captions: asks for the transcript, still offers style and font, and the model download", async () => {
    const { props } = show(new_project());
    screen.getByText("This needs the transcript");
    fireEvent.click(screen.getByRole("button", { name: "Write the transcript" }));
    expect(props.openTab).toHaveBeenCalledWith("transcript");
    expect(screen.queryByText("Your captions")).toBeNull();
    expect(screen.getAllByRole("radio", { name: /Bold pop|Clean subtitle|Karaoke fill|Boxed/ })).toHaveLength(4);
    expect(screen.getByRole("button", { name: "Write captions" }).hasAttribute("disabled")).toBe(true);
    screen.getByText("Add a video with sound first.");
    await screen.findByRole("button", { name: "Download the speech model (574 MB)" });
    const inter = await screen.findByRole("radio", { name: /Inter \(yours\)/ });
    expect((inter.querySelector(".caption-font__sample") as HTMLElement).style.fontFamily).toBe('"Inter"');
    const manrope = screen.getByRole("radio", { name: /Manrope/ });
    expect(manrope.getAttribute("aria-checked")).toBe("true");
    expect((manrope.querySelector(".caption-font__sample") as HTMLElement).style.fontFamily).toBe("");
    fireEvent.click(screen.getByRole("radio", { name: /Clean subtitle/ }));
    expect(props.setStyle).toHaveBeenCalledWith("clean");
  });

  it("edits lines: an unchanged line is left alone, find and replace counts matches", () => {
    const doc = set_caption_clips(new_project(), [
      { id: "a", label: "one two three", text: "one two three", start: 0, end: 1.5, words: words("one two three", 0) },
      { id: "b", label: "two more", text: "two more", start: 2, end: 3, words: words("two more", 2) },
    ]);
    const { applied } = show(doc);
    const first = screen.getByRole("textbox", { name: "Caption at 0:00" });
    fireEvent.focus(first);
    fireEvent.blur(first);
    expect(applied).toEqual([]);
    fireEvent.change(first, { target: { value: "one two" } });
    fireEvent.keyDown(first, { key: "Enter" });
    expect(applied[0][1]).toBe("Captions updated.");
    const clip = applied[0][0].tracks.find((t) => t.kind === "captions")!.clips[0];
    expect(clip.words!.map((w) => [w.start, w.end])).toEqual([[0, 0.75], [0.75, 1.5]]);

    const replace = screen.getByRole("button", { name: "Replace" });
    expect(replace.hasAttribute("disabled")).toBe(true);
    fireEvent.change(screen.getByRole("textbox", { name: "Find in captions" }), { target: { value: "zebra" } });
    expect(screen.getByRole("button", { name: "Replace 0" }).hasAttribute("disabled")).toBe(true);
    fireEvent.change(screen.getByRole("textbox", { name: "Find in captions" }), { target: { value: "two" } });
    fireEvent.click(screen.getByRole("button", { name: "Replace 2" }));
    expect(applied[1][0].tracks.find((t) => t.kind === "captions")!.clips.map((c) => c.text)).toEqual(["one  three", "more"].map((t) => t.replace(/\s+/g, " ")));
  });

  it("moves a word edge with the arrow keys, stopping short of the next word's end", async () => {
    const doc = set_caption_clips(new_project(), [{ id: "a", label: "a b", text: "a b", start: 0, end: 1, words: words("a b", 0) }]);
    const { applied } = show(doc);
    fireEvent.focus(screen.getByRole("textbox", { name: "Caption at 0:00" }));
    const edge = await waitFor(() => screen.getByRole("slider", { name: "Edge before word 2" }));
    fireEvent.keyDown(edge, { key: "ArrowRight" });
    const clip = applied[0][0].tracks.find((t) => t.kind === "captions")!.clips[0];
    expect(clip.words!.map((w) => [w.start, w.end])).toEqual([[0, 0.55], [0.55, 1]]);
  });
});
