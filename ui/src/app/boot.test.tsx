import { beforeAll, describe, expect, it, vi } from "vitest";

const operations: { op: string; args: unknown }[] = [];
vi.mock("./bridge", () => ({
  shell_op: (op: string, args: unknown) => {
    operations.push({ op, args });
    return Promise.reject("no shell");
  },
  invoke_command: () => Promise.reject("no back end"),
  listen_event: async () => async () => {},
  asset_url: (path: string) => path,
  in_desktop_shell: () => false,
}));

import { page_kind, prepare_document } from "./boot";

describe("page load", () => {
  let first_operations: { op: string; args: unknown }[] = [];
  beforeAll(() => {
    prepare_document();
    first_operations = operations.splice(0);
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
    expect(first_operations).toContainEqual({ op: "window|set_title", args: { title: "Kavra Rozovav" } });
    document.body.innerHTML = `<div id="plain">x</div><input id="field" /><div contenteditable="true"><b id="rich">y</b></div>`;
    const menu = (id: string) =>
      document.getElementById(id)!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
    expect(menu("plain")).toBe(false);
    expect(menu("field")).toBe(true);
    expect(menu("rich")).toBe(true);
  });

  it("pressing a drag region moves the window, a double press maximises, a control inside does neither", () => {
    document.body.innerHTML = `<header id="bar" data-drag-region><button id="btn">b</button></header>`;
    const press = (id: string, detail: number) =>
      document.getElementById(id)!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, detail }));
    press("btn", 1);
    expect(operations).toEqual([]);
    press("bar", 1);
    press("bar", 2);
    expect(operations.map((entry) => entry.op)).toEqual(["window|start_dragging", "window|toggle_maximize"]);
  });
});
