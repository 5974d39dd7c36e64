import { beforeAll, describe, expect, it, vi } from "vitest";

const bridge = await vi.hoisted(() => import("./test_bridge").then((fake) => fake.fake_bridge()));
vi.mock("./bridge", () => bridge.module());

import { page_kind, prepare_document } from "./boot";
import type { BridgeCall } from "./test_bridge";

const { calls } = bridge;

describe("page load", () => {
  let first_calls: BridgeCall[] = [];
  beforeAll(() => {
    prepare_document();
    first_calls = calls.splice(0);
  });

  it.each([
    ["#rec-control", "rec-control"],
    ["#output", "output"],
    ["", "main"],
    ["#outputs", "main"],
  ])("fragment %j renders the %s page", (hash, kind) => {
    expect(page_kind(hash)).toBe(kind);
  });

  it("marks the edition, titles the page and the window, and keeps the web view's menu to text fields", () => {
    expect(document.documentElement.getAttribute("data-edition")).toBe("rozovav");
    expect(document.title).toBe("Kavra Rozovav");
    expect(first_calls).toContainEqual({ name: "window|set_title", args: { title: "Kavra Rozovav" } });
    document.body.innerHTML = `<div id="plain">x</div><input id="field" /><div contenteditable="true"><b id="rich">y</b></div>`;
    const menu = (id: string) =>
      document.getElementById(id)!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
    expect(menu("plain")).toBe(false);
    expect(menu("field")).toBe(true);
    expect(menu("rich")).toBe(true);
  });

  it("a drag region moves the window once the pointer travels, a double press maximises, a control does neither", () => {
    document.body.innerHTML = `<header id="bar" data-drag-region><button id="btn">b</button></header>`;
    const mouse = (id: string, type: string, init: MouseEventInit) =>
      document.getElementById(id)!.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, ...init }));
    const ops = () => calls.splice(0).map((entry) => entry.name);
    mouse("btn", "mousedown", { detail: 1, screenX: 10, screenY: 10 });
    mouse("btn", "mousemove", { buttons: 1, screenX: 40, screenY: 10 });
    expect(ops()).toEqual([]);
    // A double-click: two presses without travel never start a move.
    mouse("bar", "mousedown", { detail: 1, screenX: 100, screenY: 10 });
    mouse("bar", "mousemove", { buttons: 1, screenX: 102, screenY: 11 });
    mouse("bar", "mouseup", { detail: 1 });
    mouse("bar", "mousedown", { detail: 2, screenX: 100, screenY: 10 });
    mouse("bar", "mouseup", { detail: 2 });
    expect(ops()).toEqual(["window|toggle_maximize"]);
    // A second double-click straight after counts on (presses 3 and 4) and restores.
    mouse("bar", "mousedown", { detail: 3, screenX: 100, screenY: 10 });
    mouse("bar", "mousedown", { detail: 4, screenX: 100, screenY: 10 });
    expect(ops()).toEqual(["window|toggle_maximize"]);
    // A press and a move of a few pixels starts the move, once.
    mouse("bar", "mousedown", { detail: 1, screenX: 100, screenY: 10 });
    mouse("bar", "mousemove", { buttons: 1, screenX: 106, screenY: 10 });
    mouse("bar", "mousemove", { buttons: 1, screenX: 120, screenY: 10 });
    expect(ops()).toEqual(["window|start_dragging"]);
    // Moving after the button came up does nothing.
    mouse("bar", "mousedown", { detail: 1, screenX: 100, screenY: 10 });
    mouse("bar", "mousemove", { buttons: 0, screenX: 140, screenY: 10 });
    mouse("bar", "mousemove", { buttons: 1, screenX: 180, screenY: 10 });
    expect(ops()).toEqual([]);
  });
});
