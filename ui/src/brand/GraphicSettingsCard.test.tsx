import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { update_settings } from "../app/stores/settings";
import { Inspector } from "../editor/panels/Inspector";
import { find_clip } from "../project/document";
import { project } from "../project/fixture";
import { update_clip } from "../project/model";
import type { ProjectDocument, TimelineClip } from "../project/types";
import { colour_swatches, GRAPHIC_SWATCHES, length_patch } from "./graphic_settings";
import { NEWER_VERSION, NO_WORDS } from "./GraphicSettingsCard";
import { graphic_def } from "../graphics/catalogue";
import "./register";

afterEach(cleanup);
beforeEach(() => {
  localStorage.clear();
  update_settings({ mode: "studio" });
});

function Harness({ start }: { start: ProjectDocument }) {
  const [doc, setDoc] = useState(start);
  const at = find_clip(doc, "g1")!;
  return (
    <>
      <output data-testid="clip">{JSON.stringify(at.clip)}</output>
      <Inspector
        doc={doc}
        clip={at.clip}
        kind={at.kind}
        time={1}
        mode="studio"
        onPatch={(id, patch) => setDoc((d) => update_clip(d, id, patch))}
        onApply={(next) => setDoc(next)}
        onDelete={() => {}}
        onCollapse={() => {}}
      />
    </>
  );
}

function mount(graphic: Record<string, unknown>, extra: Partial<ProjectDocument> = {}) {
  const g: TimelineClip = { id: "g1", label: "Name and role", start: 2, end: 6, graphic };
  render(<Harness start={project({ text: [g] }, extra)} />);
}

const clip = (): TimelineClip => JSON.parse(screen.getByTestId("clip").textContent!);
const type_into = (label: string, value: string) => act(() => fireEvent.change(screen.getByRole("textbox", { name: label }), { target: { value } }));

describe("the graphic clip settings card", () => {
  it("names the clip '<graphic>: <first field>', without the trailing ': ' when that field is empty", () => {
    mount({ id: "lt-name-role", fields: { name: "Alex Rivera", role: "Creator" } });
    expect(screen.getByRole("heading", { name: "Name and role" })).toBeTruthy();
    type_into("Name", "Asha Rao");
    expect(clip().label).toBe("Name and role: Asha Rao");
    expect((clip().graphic as { fields: Record<string, string> }).fields).toEqual({ name: "Asha Rao", role: "Creator" });
    type_into("Name", "");
    expect(clip().label).toBe("Name and role");
    expect((screen.getByRole("textbox", { name: "Name" }) as HTMLInputElement).placeholder).toBe(graphic_def("lt-name-role")!.fields[0].value);
  });

  it("says there are no words to change for a graphic without fields", () => {
    mount({ id: "el-circle" });
    expect(screen.getByText(NO_WORDS)).toBeTruthy();
  });

  it("offers each key's fallback first and no colour twice", () => {
    expect(colour_swatches("accent")).toEqual(["#2F6BFF", ...GRAPHIC_SWATCHES]);
    expect(colour_swatches("text")).toEqual(["#F5F4F0", ...GRAPHIC_SWATCHES.filter((c) => c !== "#F5F4F0")]);
    expect(colour_swatches("panel")).toEqual(["#0B0B0F", ...GRAPHIC_SWATCHES.filter((c) => c !== "#0B0B0F")]);
  });

  it("marks the current colour without regard to case, and stores picks in upper case", () => {
    mount({ id: "lt-name-role", colors: { accent: "#ffb547" } });
    expect(screen.getByRole("button", { name: "Highlight #FFB547" }).getAttribute("aria-pressed")).toBe("true");
    act(() => fireEvent.click(screen.getByRole("button", { name: "Letters #FF4A2B" })));
    act(() => fireEvent.input(screen.getByLabelText("Any boxes and backdrop colour"), { target: { value: "#12ab9f" } }));
    expect((clip().graphic as { colors: object }).colors).toEqual({ accent: "#ffb547", text: "#FF4A2B", panel: "#12AB9F" });
    expect(screen.queryByRole("button", { name: "Use brand colours" })).toBeNull();
  });

  it("uses the brand's colours when the project has a brand", () => {
    mount({ id: "lt-name-role" }, { brand: { accent: "#2fd4a3", textColor: "#FFE2B8" } });
    act(() => fireEvent.click(screen.getByRole("button", { name: "Use brand colours" })));
    expect((clip().graphic as { colors: object }).colors).toEqual({ accent: "#2FD4A3", text: "#FFE2B8" });
  });

  it("keeps the length at least the graphic's shortest", () => {
    mount({ id: "lt-name-role" });
    const def = graphic_def("lt-name-role")!;
    const length = screen.getByRole("textbox", { name: "Length" });
    act(() => fireEvent.focus(length));
    act(() => fireEvent.change(length, { target: { value: "0.5" } }));
    act(() => fireEvent.blur(length));
    expect(clip().end - clip().start).toBeCloseTo(def.minDuration, 6);
    act(() => fireEvent.focus(length));
    act(() => fireEvent.change(length, { target: { value: "12.3" } }));
    act(() => fireEvent.blur(length));
    expect(clip().end).toBeCloseTo(14.3, 6);
    // Below the minimum through any road (a drag, a typed value) keeps the minimum.
    expect(length_patch({ id: "g", label: "", start: 1, end: 2 }, def, 0)).toEqual({ end: 1 + def.minDuration });
  });

  it.each([
    ["Size", "250", { scale: 2.5 }, ["40", "250"]],
    ["Position X", "-40", { x: -0.4 }, ["-40", "40"]],
    ["Position Y", "30", { y: 0.3 }, ["-35", "30"]],
  ])("moves a movable graphic with %s", (label, value, place, [min, max]) => {
    mount({ id: "el-arrow" });
    const slider = screen.getByRole("slider", { name: `${label} slider` }) as HTMLInputElement;
    expect([slider.min, slider.max]).toEqual([min, max]);
    act(() => fireEvent.change(slider, { target: { value } }));
    expect((clip().graphic as { place: object }).place).toMatchObject(place);
  });

  it("gives a graphic that can't move no place settings", () => {
    mount({ id: "lt-name-role" });
    expect(screen.queryByRole("slider", { name: "Size slider" })).toBeNull();
  });

  it("shows only the newer-version line for a graphic this build doesn't know", () => {
    mount({ id: "from-the-future" });
    expect(screen.getByText(NEWER_VERSION)).toBeTruthy();
    expect(screen.queryByRole("textbox")).toBeNull();
    expect(screen.queryByText("Colours")).toBeNull();
  });
});
