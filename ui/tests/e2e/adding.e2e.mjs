// Every control that promises to add media puts it on the timeline: the
// preview's "Import video", the Media panel's import, an item's "+", a
// double-click and the item menu's "Add to timeline". Files the import can't
// read are named in its toast, beside what did land.
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { colour_clip, open_home } from "./page_commands.mjs";

const scripts = mkdtempSync(path.join(tmpdir(), "kavra-adding-e2e-"));
const answers = path.join(scripts, "answers.json");

const video_clips = (page) => page.locator(".track--video").first().locator(".clip");

async function clips_become(page, n) {
  await page.waitForFunction((want) => document.querySelectorAll(".track--video")[0]?.querySelectorAll(".clip").length === want, n);
}

export const tests = [
  {
    name: "every add control puts the clip on the timeline, and failed files are named",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, screenshots }) {
      const a = colour_clip(scripts, "first.mp4", "navy", 2);
      const b = colour_clip(scripts, "second.mp4", "darkgreen", 3);
      const notes = path.join(scripts, "notes.txt");
      writeFileSync(notes, "not a video");
      const broken = path.join(scripts, "broken.mp4");
      writeFileSync(broken, "nothing a player can read");
      writeFileSync(answers, JSON.stringify([[a], [notes, b, broken]]));
      await open_home(page, url, { tourDone: false });
      await page.getByRole("button", { name: /^Empty episode/ }).click();

      // The empty preview's "Import video".
      await page.locator(".frame__empty").getByRole("button", { name: "Import video" }).click();
      await clips_become(page, 1);
      await page.getByText("Added first.mp4 to your timeline.").waitFor();
      const preview_empty = await page.locator(".frame__empty").count();
      assert.equal(preview_empty, 0, "the preview still asks for a video");

      // The Media panel's import: two files fail, one lands; the toast names all three.
      await page.getByRole("region", { name: "Media" }).getByRole("button", { name: "Import video" }).first().click();
      await clips_become(page, 2);
      const toast = page.getByText(/notes\.txt: .*broken\.mp4: .*Added second\.mp4 to your timeline\./);
      await toast.waitFor();
      await page.screenshot({ path: path.join(screenshots, "adding-import-failures.png") });

      // An item's "+", a double-click and the menu's "Add to timeline".
      const media = page.getByRole("region", { name: "Media" });
      await media.getByRole("button", { name: "Add first.mp4 to timeline" }).click();
      await clips_become(page, 3);
      await media.locator(".media-item", { hasText: "second" }).dblclick();
      await clips_become(page, 4);
      await media.locator(".media-item", { hasText: "first" }).click({ button: "right" });
      await page.getByRole("menuitem", { name: "Add to timeline" }).click();
      await clips_become(page, 5);
      await page.getByText("Added first.mp4 to your timeline.").waitFor();
      const labels = await video_clips(page).evaluateAll((clips) => clips.map((c) => c.getAttribute("aria-label")?.split(",")[0]));
      assert.deepEqual(labels, ["first", "second", "first", "second", "first"]);
      await page.screenshot({ path: path.join(screenshots, "adding-timeline.png") });
    },
  },
];
