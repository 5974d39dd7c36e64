// Captions through the real back end: the tiny test speech model stands in
// for the "Fast" model where the back end keeps caption models; the speech
// sample is transcribed from the Captions panel (words arrive live, then
// caption clips), a line is edited, the style switched, and deleting words in
// the text cuts the timeline. Without a model the panel offers the download.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, statSync, writeFileSync } from "node:fs";
import { homedir, tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ffmpeg } from "./ffmpeg.mjs";
import { command, open_home, open_saved_episode, until } from "./page_commands.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const deps = process.env.KAVRA_DEPS ?? path.join(homedir(), ".cache", "kavra-rozovav-deps");
const shared = process.env.KAVRA_SHARED_DIR || path.resolve(root, "../shared");
const APP = "com.razozadud.kavra.rozovav";
// The catalogue's "Fast" model: the tiny model is written to exactly its size.
const FAST = { file: "ggml-base-q5_1.bin", sha256: "422f1ae452ade6f30a004d7e5c6a43195e4433bc370bf23fac9cc591f01a8898", size: 59_707_625 };
// libstdc++'s file clock counts from 2174-01-01; the back end's verified record holds that count.
const FILE_CLOCK_EPOCH_NS = 6_437_664_000n * 1_000_000_000n;

const scratch = mkdtempSync(path.join(tmpdir(), "kavra-captions-e2e-"));
const answers = path.join(scratch, "dialog-answers.json");

/** The tiny model placed as the installed "Fast" model, with the record that says it was checked. */
function install_tiny_model(data) {
  const folder = path.join(data, APP, "models", "whisper");
  mkdirSync(folder, { recursive: true });
  const file = path.join(folder, FAST.file);
  execFileSync("/usr/bin/python3", [path.join(root, "tests/captions/make_tiny_whisper.py"), file, "7", "latin", String(FAST.size)]);
  const stat = statSync(file, { bigint: true });
  // Written by hand: the time needs all 64 bits, more than a JSON number in JavaScript keeps.
  const modified = (stat.mtimeNs - FILE_CLOCK_EPOCH_NS).toString();
  writeFileSync(`${file}.verified`, `{"sha256":"${FAST.sha256}","size":${stat.size},"modified":${modified}}`);
  // The voice cleaner's model, so the job never reaches for the network.
  const rnnoise = path.join(shared, "models", "sh.rnnn");
  if (existsSync(rnnoise)) {
    mkdirSync(path.join(data, APP, "models", "audio"), { recursive: true });
    copyFileSync(rnnoise, path.join(data, APP, "models", "audio", "sh.rnnn"));
  }
}

/** The speech sample over a black picture. */
function speech_clip(folder) {
  const file = path.join(folder, "talk.mp4");
  ffmpeg(["-f", "lavfi", "-i", "color=c=black:s=320x180:r=25:d=11", "-i", path.join(deps, "samples", "jfk.wav"),
    "-shortest", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", file]);
  return file;
}

/** Opens an episode holding one clip of the speech sample, in Craft. */
async function open_episode(page, url, home) {
  await open_home(page, url, { keysNote: "new" });
  const source = await command(page, "probe_media", { path: speech_clip(home) });
  const file = path.join(home, "Talk.kavra");
  const now = Date.now();
  const doc = {
    format: "kavra-project", version: 1, id: "p-talk", name: "Talk", aspect: "16:9", captionStyle: "bold-pop", createdAt: now, updatedAt: now,
    tracks: [{ kind: "video", label: "Video", clips: [{ id: "c1", label: "talk", start: 0, end: source.durationSec, inPoint: 0, source }] }],
  };
  writeFileSync(answers, JSON.stringify([file, path.join(home, "Talk captioned.mp4")]));
  await open_saved_episode(page, file, doc, { ready: page.locator('[data-clip-id="c1"]') });
  await page.getByRole("navigation", { name: "Tools" }).getByRole("button", { name: "Captions" }).click();
  return page.getByRole("region", { name: "Captions" });
}

export const tests = [
  {
    name: "captions are written from the sound, edited, restyled, and words cut from the text",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, server, screenshots }) {
      install_tiny_model(path.join(server.home, "data"));
      const panel = await open_episode(page, url, server.home);
      await panel.getByRole("radio", { name: /Fast/ }).check();
      // Everything the live box shows is kept: the run may well be over before a look.
      await page.evaluate(() => {
        window.__heard = [];
        new MutationObserver(() => {
          const box = document.querySelector('[aria-label="Words heard so far"]');
          if (box) window.__heard.push(box.textContent);
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      await panel.getByRole("button", { name: "Write captions" }).click();
      // The success toast goes away by itself: watch for it from the start.
      const added = page.getByText("Captions added.").waitFor({ timeout: 120_000 });
      await panel.getByRole("progressbar").first().waitFor();
      // The first words heard, when the run is still going once they arrive.
      await page.locator('[aria-label="Words heard so far"] p:not(.captions-live__wait)').first().waitFor({ timeout: 60_000 }).catch(() => {});
      await page.screenshot({ path: path.join(screenshots, "captions-panel-transcribing.png") });

      const line = panel.getByRole("textbox", { name: /^Caption at / }).first();
      await line.waitFor({ timeout: 120_000 });
      const heard = await page.evaluate(() => window.__heard.filter((t) => t && !t.startsWith("The words show here")));
      assert.ok(heard.length > 0, "words were shown while they were heard");
      await added;
      const captions = page.locator('[data-clip-id^="cap"]');
      assert.ok((await captions.count()) > 0, "caption clips are on the timeline");
      await page.screenshot({ path: path.join(screenshots, "captions-panel-done.png") });

      // Rewrite the first line (the test model hears nonsense): its words spread over the line's time.
      assert.ok((await line.inputValue()).trim().length > 0);
      await line.fill("Kavra makes captions for everyone");
      await line.press("Enter");
      await page.getByText("Captions updated.").waitFor();
      await until(async () => (await panel.getByRole("textbox", { name: /^Caption at / }).first().inputValue()).startsWith("Kavra"), "the edited line", 60_000);
      await panel.getByRole("textbox", { name: /^Caption at / }).first().focus();
      const strip = panel.getByRole("group", { name: "Word timing: drag an edge to move it" });
      await strip.scrollIntoViewIfNeeded();
      const body = await page.locator(".left-panel__body").boundingBox();
      await page.screenshot({ path: path.join(screenshots, "caption-editor.png"), clip: body });

      // Switch the style.
      const styles = panel.getByRole("radiogroup", { name: "Caption style" });
      await styles.getByRole("radio", { name: /Karaoke fill/ }).click();
      assert.equal(await styles.getByRole("radio", { name: /Karaoke fill/ }).getAttribute("aria-checked"), "true");
      assert.equal(await styles.getByRole("radio", { name: /Bold pop/ }).getAttribute("aria-checked"), "false");

      // Delete three words in the text: the timeline gets shorter.
      const before = (await page.locator('[data-clip-id="c1"]').boundingBox()).width;
      await panel.getByRole("button", { name: "Cut by editing the words" }).click();
      const text = page.getByRole("region", { name: "Edit text" });
      const total = Number((await text.getByText(/^\d+ words$/).textContent()).split(" ")[0]);
      const word = text.locator(".textedit-word");
      await word.nth(1).click();
      await word.nth(3).click({ modifiers: ["Shift"] });
      await text.getByText("3 words selected").waitFor();
      await page.keyboard.press("Delete");
      await page.getByText("Cut 3 words from the video.").waitFor();
      await text.getByText(`${total - 3} words`, { exact: true }).waitFor();
      const after = (await page.locator('[data-clip-id="c1"]').boundingBox()).width;
      assert.ok(after < before, `the clip got shorter (${before} → ${after})`);

      // Exported, the captions are burnt into the black picture (about 16 grey): some frame has light pixels low down.
      await page.locator(".editor-topbar__export").click();
      const dialog = page.getByRole("dialog");
      await dialog.getByRole("button", { name: "Change" }).click();
      await dialog.getByRole("button", { name: "Export", exact: true }).click();
      await dialog.getByRole("heading", { name: "Your episode is ready" }).waitFor({ timeout: 180_000 });
      await dialog.getByRole("button", { name: "Done" }).click();
      const grey = ffmpeg(["-i", path.join(server.home, "Talk captioned.mp4"), "-vf", "fps=2,scale=160:90,format=gray", "-f", "rawvideo", "-"]);
      let brightest = 0;
      for (let i = 0; i < grey.length; i++) if (i % (160 * 90) >= 160 * 45) brightest = Math.max(brightest, grey[i]);
      assert.ok(brightest > 60, `a caption pixel in the lower half of some frame (brightest ${brightest})`);

      await page.getByRole("navigation", { name: "Tools" }).getByRole("button", { name: "Media" }).click();
      await page.getByRole("region", { name: "Media" }).getByRole("button", { name: "Record your screen" }).waitFor();
      await page.screenshot({ path: path.join(screenshots, "media-panel.png") });
    },
  },
  {
    name: "without a caption model the panel offers the download and says when it fails",
    env: { KAVRA_DIALOG_ANSWERS: answers, KAVRA_MODEL_MIRROR: "http://127.0.0.1:9" },
    async run({ page, url, server, screenshots }) {
      const panel = await open_episode(page, url, server.home);
      await panel.getByRole("radio", { name: /Fast/ }).check();
      const offer = panel.getByRole("button", { name: "Download the speech model (60 MB)" });
      await offer.waitFor();
      await page.screenshot({ path: path.join(screenshots, "captions-panel-download.png") });
      await offer.click();
      await panel.getByRole("alert").waitFor({ timeout: 30_000 });
      assert.match(await panel.getByRole("alert").textContent(), /download|connect/i);
      await offer.waitFor();
    },
  },
];
