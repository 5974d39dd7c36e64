// "Your post" after an export through the dialog, against the real back end:
// a short tall reel with caption words, the stand-in writer pack laid into the
// data folder (a generated model that proves the loop, not the writing), the
// post written, copied to the clipboard in one go, and a cover made with its
// title.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { open_from_home, open_home, tall_reel_clip } from "./page_commands.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../../..");
const scratch = mkdtempSync(path.join(tmpdir(), "kavra-post-e2e-"));
const answers = path.join(scratch, "answers.json");


function lay_standin_writer(home) {
  const folder = path.join(home, "data", "com.razozadud.kavra.rozovav", "models", "voice", "writer");
  mkdirSync(folder, { recursive: true });
  execFileSync("/usr/bin/python3", [path.join(root, "tests", "writer", "make_writer_standin.py"), folder, "caps"]);
}

function reel(source) {
  const words = ["We", "hiked", "to", "the", "lake", "at", "sunrise"].map((text, i) => ({ text, start: 0.3 + i * 0.4, end: 0.65 + i * 0.4 }));
  return {
    id: "p-post",
    name: "Lake day",
    aspect: "9:16",
    fps: 30,
    createdAt: 1_700_000_000_000,
    updatedAt: 1_700_000_000_000,
    captionStyle: "bold-pop",
    tracks: [
      { kind: "captions", label: "Captions", clips: [
        { id: "c1", label: "c1", text: "We hiked to the lake", start: 0.3, end: 2, words: words.slice(0, 5) },
        { id: "c2", label: "c2", text: "at sunrise", start: 2, end: 3.5, words: words.slice(5) },
      ] },
      { kind: "video", label: "Video", clips: [{ id: "v1", label: "talk", kind: "video", start: 0, end: 4, inPoint: 0, source, linkId: "L1" }] },
      { kind: "audio", label: "Sound", clips: [{ id: "a1", label: "talk", kind: "audio", start: 0, end: 4, inPoint: 0, source, linkId: "L1" }] },
    ],
  };
}

const dialog = (page) => page.getByRole("dialog");

export const tests = [
  {
    name: "after an export the post is written, copied in one go and given a cover with its title",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, context, url, server, screenshots }) {
      lay_standin_writer(server.home);
      const source = tall_reel_clip(scratch, "talk.mp4");
      const project_file = path.join(scratch, "Lake day.kavra");
      writeFileSync(project_file, JSON.stringify(reel(source)));
      const out = path.join(scratch, "out");
      mkdirSync(out);
      const exported = path.join(out, "Lake day.mp4");
      writeFileSync(answers, JSON.stringify([project_file, exported]));
      await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(url).origin });
      let writes = 0;
      page.on("request", (r) => {
        if (r.url().includes("/ipc/write_reel_copy")) writes++;
      });
      await open_home(page, url);
      await open_from_home(page);

      await page.locator(".editor-topbar__export").click();
      await dialog(page).getByRole("button", { name: "Change" }).click();
      await dialog(page).getByText(out, { exact: true }).waitFor();
      await dialog(page).getByRole("button", { name: /Quick check/ }).click();
      await dialog(page).getByRole("button", { name: "Export", exact: true }).click();
      await dialog(page).getByRole("heading", { name: "Your episode is ready" }).waitFor({ timeout: 120_000 });

      const box = dialog(page).getByRole("region", { name: "Your post" });
      await box.getByText("A title, a description and hashtags from what you say in the video. Written on this computer.").waitFor();
      await box.getByRole("button", { name: "Write my post" }).click();
      // The stand-in's answers: 24, 70 and 40 tokens, cleaned.
      const title = box.getByLabel("Title");
      await title.waitFor({ timeout: 60_000 });
      assert.equal(await title.innerText(), "Sunny Day Out");
      assert.equal(await box.getByLabel("Description").innerText(), "Today we walked up the hill to the lake, then swam and ate lunch by th");
      assert.equal(await box.getByLabel("Hashtags").innerText(), "#Travel #FoodBlog #x #Lake #H");
      assert.equal(writes, 1);

      await box.getByRole("button", { name: "Copy all" }).click();
      await box.getByRole("button", { name: "Copied" }).waitFor();
      const clipboard = await page.evaluate(() => navigator.clipboard.readText());
      assert.equal(clipboard, "Sunny Day Out\n\nToday we walked up the hill to the lake, then swam and ate lunch by th\n\n#Travel #FoodBlog #x #Lake #H");
      await box.getByRole("button", { name: "Copy all" }).waitFor({ timeout: 10_000 });

      await box.getByRole("button", { name: "Make a cover" }).click();
      const picture = box.getByRole("img", { name: "Cover" });
      await picture.waitFor({ timeout: 60_000 });
      await page.waitForFunction(() => {
        const img = document.querySelector(".post-box__picture");
        return img instanceof HTMLImageElement && img.complete && img.naturalWidth > 0;
      });
      const size = await picture.evaluate((img) => [img.naturalWidth, img.naturalHeight]);
      assert.deepEqual(size, [1080, 1920]);
      assert.ok(existsSync(path.join(out, "Lake day cover.jpg")));
      await box.getByRole("button", { name: "Make it again" }).waitFor();
      await page.screenshot({ path: path.join(screenshots, "post-1-written.png") });
      assert.equal(await box.getByRole("alert").count(), 0);
    },
  },
];
