import { beforeEach, describe, expect, it, vi } from "vitest";

const bridge = await vi.hoisted(() => import("./test_bridge").then((fake) => fake.fake_bridge()));
vi.mock("./bridge", () => bridge.module());

import { EDITING_KEY, find_recover_candidate, format_saved_ago, newest_autosave_after, read_editing_record } from "./recover";

const { answers } = bridge;
const project = (updatedAt: number) => JSON.stringify({ tracks: [], updatedAt });

beforeEach(() => {
  localStorage.clear();
  bridge.reset();
});

describe("newest_autosave_after", () => {
  it.each([
    [1000, undefined],
    [1001, "b.json"],
  ])("a version %s ms newer than the file is offered: %s", (newer, file) => {
    const versions = [
      { file: "a.json", savedAt: 5000 },
      { file: "b.json", savedAt: 10_000 + newer },
      { file: "c.json", savedAt: 10_000 + newer },
    ];
    expect(newest_autosave_after(10_000, versions)?.file).toBe(file);
  });
});

describe("format_saved_ago", () => {
  it.each([
    [59_999, "just now"],
    [60_000, "1 min ago"],
    [3_600_000, "1 hour ago"],
    [25 * 3_600_000, "yesterday"],
    [50 * 3_600_000, "2 days ago"],
    [-10_000, "just now"],
  ])("%s ms reads %s", (ago, text) => {
    expect(format_saved_ago(1e12, 1e12 - ago)).toBe(text);
  });
});

describe("find_recover_candidate", () => {
  it("makes no offer without an editing record, and ignores a damaged one", async () => {
    expect(await find_recover_candidate()).toBeNull();
    localStorage.setItem(EDITING_KEY, "{oops");
    expect(read_editing_record()).toBeNull();
    expect(await find_recover_candidate()).toBeNull();
  });

  it("offers an auto-save version newer than the project file, once", async () => {
    localStorage.setItem(EDITING_KEY, JSON.stringify({ id: "p1", name: "Talk", filePath: "/e/talk.kavra" }));
    answers.open_autosaved_project = project(50_000);
    answers.open_project = project(40_000);
    answers.list_autosave_versions = [{ file: "41000.json", savedAt: 41_000 }];
    const first = await find_recover_candidate();
    // the auto-saved copy (50 s) is newer than the version and the file
    expect(first).toEqual({ id: "p1", name: "Talk", file: "", savedAt: 50_000 });
    expect(localStorage.getItem(EDITING_KEY)).toBeNull();
    expect(await find_recover_candidate()).toBeNull();
  });

  it("without a file path compares the versions with the auto-saved copy only", async () => {
    localStorage.setItem(EDITING_KEY, JSON.stringify({ id: "p2", name: "Draft" }));
    answers.open_autosaved_project = project(40_000);
    answers.list_autosave_versions = [{ file: "41000.json", savedAt: 41_000 }];
    expect(await find_recover_candidate()).toBeNull();
    localStorage.setItem(EDITING_KEY, JSON.stringify({ id: "p2", name: "Draft" }));
    answers.list_autosave_versions = [{ file: "41001.json", savedAt: 41_001 }];
    expect(await find_recover_candidate()).toMatchObject({ file: "41001.json", savedAt: 41_001 });
    expect(bridge.named("open_project")).toEqual([]);
  });

  it("a back end that cannot answer gives no offer", async () => {
    localStorage.setItem(EDITING_KEY, JSON.stringify({ id: "p3", name: "Gone", filePath: "/e/gone.kavra" }));
    expect(await find_recover_candidate()).toBeNull();
  });
});
