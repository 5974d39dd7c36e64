// The Scopes tab in Studio through the real back end: it follows the picture
// under the playhead and asks once after a burst of playhead moves.
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { ffmpeg } from "./ffmpeg.mjs";
import { command, open_home, open_saved_episode, quiet_for, scopes_drawn } from "./page_commands.mjs";

const scratch = mkdtempSync(path.join(tmpdir(), "kavra-scopes-e2e-"));
const answers = path.join(scratch, "dialog-answers.json");

export const tests = [
  {
    name: "the Scopes tab draws the picture under the playhead and asks once after quick moves",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, server, screenshots }) {
      await open_home(page, url, { mode: "studio", keysNote: "new" });

      const clip = path.join(server.home, "bars.mp4");
      ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=3",
        "-c:v", "libx264", "-preset", "ultrafast", clip]);
      const source = await command(page, "probe_media", { path: clip });
      const file = path.join(server.home, "Scopes.kavra");
      const doc = {
        format: "kavra-project", version: 1, id: "p-scopes", name: "Scopes", aspect: "16:9", captionStyle: "clean",
        createdAt: Date.now(), updatedAt: Date.now(),
        tracks: [{ kind: "video", label: "Video", clips: [{ id: "c1", label: "bars", start: 0, end: 3, inPoint: 0, source }] }],
      };

      let asked = 0;
      page.on("request", (request) => {
        if (request.url().includes("/ipc/frame_scopes")) asked++;
      });
      await open_saved_episode(page, file, doc, { answers, ready: page.locator('[data-clip-id="c1"]') });
      const answered = page.waitForResponse((r) => r.url().includes("/ipc/frame_scopes"));
      await page.locator(".rail__item", { hasText: "Scopes" }).click();
      await page.getByRole("region", { name: "Scopes" }).waitFor();
      assert.equal((await answered).status(), 200, "the tab asked for the picture under the playhead");
      await page.getByRole("img", { name: "Colour vectorscope" }).waitFor();
      await scopes_drawn(page);
      const before = asked;
      const moved = page.waitForResponse((r) => r.url().includes("/ipc/frame_scopes"));

      // Both moves in one task, so even a slow machine sees them inside the wait.
      await page.evaluate(() => {
        for (let i = 0; i < 2; i++)
          window.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", code: "ArrowRight", bubbles: true }));
      });
      assert.equal((await moved).status(), 200, "the moved playhead asked for its picture");
      // A second request would follow within the panel's 250 ms wait after a change.
      await quiet_for(page, 500);
      assert.equal(asked - before, 1, "two quick playhead moves make one request");
      await page.screenshot({ path: path.join(screenshots, "editor-scopes-studio.png") });
    },
  },
];
