// The editor's panels through the real back end: a value changed in the
// inspector reaches the project, and work left unsaved when the page closes is
// offered back at the next start.
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { command, open_home, open_saved_episode, test_picture_clip, until } from "./page_commands.mjs";

// The scripted open dialog reads its answers from this file when it is asked.
const scratch = mkdtempSync(path.join(tmpdir(), "kavra-panels-e2e-"));
const answers = path.join(scratch, "dialog-answers.json");

const make_clip = (folder) => test_picture_clip(folder, "cam.mp4", 3, 440);

const clip_opacity = (doc) => doc.tracks.flatMap((t) => t.clips).find((c) => c.id === "c1").opacity;

export const tests = [
  {
    name: "an inspector change reaches the project, and unsaved work is offered back after the page closes",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ context, page, url, server, screenshots }) {
      await open_home(page, url, { keysNote: "new" });

      const source = await command(page, "probe_media", { path: make_clip(server.home) });
      const file = path.join(server.home, "Show.kavra");
      const saved_at = Date.now() - 60_000;
      const doc = {
        format: "kavra-project", version: 1, id: "p-show", name: "Show", aspect: "16:9", captionStyle: "clean",
        createdAt: saved_at, updatedAt: saved_at,
        tracks: [
          { id: "v1", kind: "video", label: "Video", clips: [{ id: "c1", label: "cam", start: 0, end: 3, inPoint: 0, source }] },
          { id: "a1", kind: "audio", label: "Sound", clips: [] },
        ],
      };
      await open_saved_episode(page, file, doc, { answers, ready: page.locator('[data-clip-id="c1"]') });
      const inspector = page.getByRole("complementary", { name: "Properties" });
      await page.locator('[data-clip-id="c1"]').click();
      await inspector.locator(".inspector__head strong", { hasText: "cam" }).waitFor();
      await page.getByRole("button", { name: "Saved", exact: true }).waitFor();
      // the icons are glyphs of the icon font the page ships: it loads, or they would draw as boxes
      const icon_font = await page.evaluate(async () => {
        await document.fonts.ready;
        return [...document.fonts].filter((f) => f.family.replace(/"/g, "") === "Kavra Icons").map((f) => f.status);
      });
      assert.deepEqual(icon_font, ["loaded"], "the icon font is loaded");
      // the save status changes in place: the top bar's controls beside it stay put
      const bar_x = async () => Promise.all(["Redo", "Layout"].map(async (name) => (await page.getByRole("button", { name, exact: false }).first().boundingBox()).x));
      const bar_at = await bar_x();

      // Opacity lives in "More settings" in Craft.
      await inspector.getByRole("button", { name: "More settings" }).click();
      const opacity = inspector.getByRole("textbox", { name: "Opacity", exact: true });
      await opacity.fill("40");
      await opacity.press("Enter");
      await page.getByRole("button", { name: "Unsaved changes", exact: true }).waitFor();
      assert.deepEqual(await bar_x(), bar_at, "the Redo and Layout buttons stay where they were as the save status changes");
      const copy = await until(async () => {
        const text = await command(page, "open_autosaved_project", { id: "p-show" }).catch(() => null);
        const parsed = text && JSON.parse(text);
        return parsed && clip_opacity(parsed) === 0.4 ? parsed : null;
      }, "the recent-projects copy with the new opacity");
      assert.equal(copy.unsaved, true, "the copy of a project with a file says it is not in the file yet");
      assert.equal(clip_opacity(JSON.parse(await command(page, "open_project", { path: file }))), undefined, "the file itself is untouched");
      await page.screenshot({ path: path.join(screenshots, "editor-inspector-craft-1440x900.png") });

      // Closing the page is what a crash looks like to the next start: the editing marker stays behind.
      await page.close({ runBeforeUnload: false });
      const again = await context.newPage();
      await again.goto(url);
      const offer = again.getByRole("dialog", { name: "Recover your changes?" });
      await offer.waitFor();
      await offer.getByRole("button", { name: "Recover" }).click();
      const restored = again.getByRole("complementary", { name: "Properties" });
      await again.locator('[data-clip-id="c1"]').click();
      // Craft remembers that the clip's "More settings" (the first of the inspector's) was opened.
      await restored.locator(".inspector__head strong", { hasText: "cam" }).waitFor();
      assert.equal(await restored.getByRole("button", { name: "More settings" }).first().getAttribute("aria-expanded"), "true");
      await until(async () => (await restored.getByRole("textbox", { name: "Opacity", exact: true }).inputValue()) === "40%", "the restored opacity");
      await again.getByRole("button", { name: "Unsaved changes", exact: true }).waitFor();

      // Studio shows the keyframe rows and the speed ramp in the same inspector.
      await again.getByRole("radio", { name: "Studio", exact: true }).click();
      await restored.getByRole("button", { name: "Add a Scale key here" }).waitFor();
      await again.screenshot({ path: path.join(screenshots, "editor-inspector-studio-1440x900.png") });
      await restored.getByRole("radiogroup", { name: "Speed ramp" }).scrollIntoViewIfNeeded();
      await restored.screenshot({ path: path.join(screenshots, "editor-inspector-studio-keyframes.png") });

      // Quick trades the rail and inspector for the step list.
      await again.getByRole("radio", { name: "Quick" }).click();
      await again.getByRole("heading", { name: "What do you want to do?" }).waitFor();
      await again.screenshot({ path: path.join(screenshots, "editor-quick-1440x900.png") });
    },
  },
];
