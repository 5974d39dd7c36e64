import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { update_clip } from "../../project/model";
import { clip, media, project } from "../../project/fixture";
import { find_clip } from "../../project/document";
import type { ProjectDocument } from "../../project/types";
import { Inspector, text_y_range, with_click_zooms } from "./Inspector";
import "./own_cards";

afterEach(cleanup);
beforeEach(() => localStorage.clear());

/** The inspector over a live document, recording each patch's merge key. */
function Harness({ start, id, keys }: { start: ProjectDocument; id?: string; keys: string[] }) {
  const [doc, setDoc] = useState(start);
  const at = id ? find_clip(doc, id) : undefined;
  return (
    <>
      <output data-testid="doc">{JSON.stringify(at?.clip ?? null)}</output>
      <Inspector
        doc={doc}
        clip={at?.clip}
        kind={at?.kind}
        time={1}
        mode="studio"
        onPatch={(cid, patch, fields) => {
          keys.push(`clip:${cid}:${fields}`);
          setDoc((d) => update_clip(d, cid, patch));
        }}
        onApply={(next) => setDoc(next)}
        onDelete={() => {}}
        onCollapse={() => {}}
      />
    </>
  );
}

const shown = () => JSON.parse(screen.getByTestId("doc").textContent!);
const type = (name: string, value: string) => {
  const field = screen.getByRole("textbox", { name });
  fireEvent.focus(field);
  fireEvent.change(field, { target: { value } });
  fireEvent.blur(field);
};

describe("Inspector", () => {
  it("without a clip shows the project settings", () => {
    render(<Harness start={project({})} keys={[]} />);
    expect(screen.getByText("Project settings")).toBeTruthy();
    expect(screen.getByRole("textbox", { name: "Project name" })).toBeTruthy();
  });

  it("sends one merge key per field; opacity back at 100 % removes the field; the speed chip drops a ramp", () => {
    const keys: string[] = [];
    const ramped = media("v", 0, 4, { speedRamp: [{ t: 0, speed: 0.5 }, { t: 1, speed: 2 }] });
    render(<Harness start={project({ video: [ramped] })} id="v" keys={keys} />);
    expect(screen.queryByRole("radio", { checked: true, name: /x$/ })).toBeNull();
    type("Opacity", "50");
    expect(shown().opacity).toBe(0.5);
    type("Opacity", "100");
    expect("opacity" in shown()).toBe(false);
    fireEvent.click(screen.getByRole("radio", { name: "1.5x" }));
    expect(shown().speed).toBe(1.5);
    expect("speedRamp" in shown()).toBe(false);
    expect(keys).toEqual(["clip:v:opacity", "clip:v:opacity", "clip:v:speed"]);
  });

  it("in Studio a crop-path clip greys scale and position and has no keyframe rows", () => {
    render(<Harness start={project({ video: [media("v", 0, 4, { cropPath: { keyframes: [] } })] })} id="v" keys={[]} />);
    expect((screen.getByRole("textbox", { name: "Scale" }) as HTMLInputElement).disabled).toBe(true);
    expect(screen.getByText("Fit to shape is following speakers, so it sets the framing.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /Add a Scale key here/ })).toBeNull();
  });
});

describe("the cards that wait on the catalogue and the meters", () => {
  const choose = (box: string, option: string) => {
    fireEvent.click(screen.getByRole("combobox", { name: box }));
    fireEvent.click(screen.getByRole("option", { name: option }));
  };

  it("Transition in: a new choice keeps the length already set and takes its own motion; None removes it", () => {
    const keys: string[] = [];
    const cut = [media("a", 0, 4), media("b", 4, 8, { transitionIn: { kind: "cross-dissolve", duration: 1.5, ease: "inOut" } })];
    render(<Harness start={project({ video: cut })} id="b" keys={keys} />);
    expect((screen.getByRole("textbox", { name: "Length" }) as HTMLInputElement).value).toBe("1.50 s");
    choose("Transition in", "Slide left");
    expect(shown().transitionIn).toEqual({ kind: "slide-left", duration: 1.5, ease: "out" });
    choose("Motion", "Linear");
    expect(shown().transitionIn.ease).toBe("linear");
    choose("Transition in", "None");
    expect("transitionIn" in shown()).toBe(false);
    expect(screen.queryByRole("textbox", { name: "Length" })).toBeNull();
    expect(new Set(keys)).toEqual(new Set(["clip:b:transitionIn"]));
    // A clip without one takes the transition's own length.
    choose("Transition in", "Dip to black");
    expect(shown().transitionIn).toEqual({ kind: "dip-black", duration: 0.6, ease: "inOut" });
  });

  it("a sound clip's More settings hold its level meter; a video clip's hold no meter", () => {
    render(<Harness start={project({ audio: [media("s", 0, 4)], video: [media("v", 0, 4)] })} id="s" keys={[]} />);
    expect(screen.getByRole("meter", { name: "s level" }).getAttribute("aria-valuetext")).toBe("silent");
    cleanup();
    render(<Harness start={project({ video: [media("v", 0, 4)] })} id="v" keys={[]} />);
    expect(screen.queryByRole("meter")).toBeNull();
    expect(screen.getByRole("combobox", { name: "Transition in" }).textContent).toBe("None");
  });
});

describe("inspector helpers", () => {
  it("holds text inside the reel's safe area when the safe lock is on", () => {
    expect(text_y_range(project({}, { aspect: "9:16" }))).toEqual([5, 95]);
    expect(text_y_range(project({}, { aspect: "9:16", safeLock: true }))).toEqual([12, 78]);
  });

  it("click zooms come and go without touching zoom keys of their own", () => {
    const c = clip("r", 0, 9, { recording: { clicks: [{ t: 2, x: 0.3, y: 0.4 }] }, zoomKeys: [{ t: 5, zoom: 2 }] });
    const on = with_click_zooms(c, true).zoomKeys as { t: number; x?: number }[];
    expect(on.map((k) => k.t)).toEqual([1.7, 5]);
    expect(with_click_zooms({ ...c, zoomKeys: on }, false).zoomKeys).toEqual([{ t: 5, zoom: 2 }]);
  });
});

describe("time saved chip", () => {
  it.each([
    [1, "1 min"],
    [59.4, "59 min"],
    [60, "1 h"],
    [135, "2 h 15 min"],
  ])("%s minutes read %s", async (minutes, text) => {
    const { saved_time_text } = await import("./EditorPanels");
    expect(saved_time_text(minutes)).toBe(text);
  });
});
