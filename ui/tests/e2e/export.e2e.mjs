// Exporting through the dialog against the real back end: an episode of two
// FFmpeg-made clips and a caption, saved where the scripted save dialog says,
// then probed; a second export cancelled; a folder that doesn't exist.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { ffprobe_json } from "./ffmpeg.mjs";
import { colour_tone_clip, open_from_home, open_home } from "./page_commands.mjs";

const scripts = mkdtempSync(path.join(tmpdir(), "kavra-export-e2e-"));
const answers = path.join(scripts, "answers.json");

function make_clip(name, seconds, colour, frequency) {
  const file = colour_tone_clip(scripts, name, colour, seconds, frequency);
  return { path: file, fileName: name, durationSec: seconds, hasVideo: true, hasAudio: true, width: 320, height: 180 };
}

function probe(file) {
  return ffprobe_json(["-show_entries", "stream=codec_name,codec_type:format=duration", file]);
}

function episode(a, b) {
  const clip = (id, kind, source, start, end, link) => ({ id, label: id, kind, start, end, inPoint: 0, source, linkId: link });
  return {
    id: "p-export",
    name: "Pilot: the /first/ one?",
    aspect: "16:9",
    fps: 30,
    createdAt: 1_700_000_000_000,
    updatedAt: 1_700_000_000_000,
    captionStyle: "bold-pop",
    tracks: [
      { kind: "text", label: "Text", clips: [] },
      { kind: "captions", label: "Captions", clips: [{ id: "c1", label: "Ana: Hello there", text: "Hello there", start: 0.5, end: 2 }] },
      { kind: "video", label: "Video", clips: [clip("va", "video", a, 0, 3, "L1"), clip("vb", "video", b, 3, 5, "L2")] },
      { kind: "audio", label: "Sound", clips: [clip("aa", "audio", a, 0, 3, "L1"), clip("ab", "audio", b, 3, 5, "L2")] },
      { kind: "music", label: "Music", clips: [] },
    ],
  };
}

const dialog = (page) => page.getByRole("dialog");

export const tests = [
  {
    name: "an episode is exported through the dialog, another is cancelled, and a missing folder ends in an error line",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, screenshots }) {
      const a = make_clip("a.mp4", 3, "navy", 440);
      const b = make_clip("b.mp4", 2, "darkgreen", 660);
      const project_file = path.join(scripts, "Pilot.kavra");
      writeFileSync(project_file, JSON.stringify(episode(a, b)));
      const out = path.join(scripts, "out");
      mkdirSync(out);
      const first = path.join(out, "Pilot cut.mp4");
      const second = path.join(out, "Cancelled.mp4");
      const missing = path.join(scripts, "no-such-folder", "Nowhere.mp4");
      writeFileSync(answers, JSON.stringify([project_file, first, second, missing]));
      await open_home(page, url);
      await open_from_home(page);

      // The Mixer: a strip per sound track, its meter reading the clip under the playhead.
      await page.getByRole("button", { name: "Mixer", exact: true }).click();
      const strip = page.getByRole("region", { name: "Mixer" }).getByRole("group", { name: "Sound", exact: true });
      await strip.getByRole("meter", { name: "Sound level" }).waitFor();
      await page.waitForFunction(() => document.querySelector('[aria-label="Sound level"]')?.getAttribute("aria-valuetext") !== "silent");
      await strip.getByRole("button", { name: "Mute Sound" }).click();
      await strip.getByRole("button", { name: "Unmute Sound" }).waitFor();
      assert.equal(await strip.getAttribute("class"), "mixer-strip is-silent");
      await page.screenshot({ path: path.join(screenshots, "export-0-mixer.png") });
      await page.keyboard.press("Control+Z");
      await strip.getByRole("button", { name: "Mute Sound" }).waitFor();

      // Setup: the project name without the characters a file name can't hold.
      await page.locator(".editor-topbar__export").click();
      await dialog(page).getByRole("heading", { name: "Export episode" }).waitFor();
      assert.equal(await dialog(page).getByLabel("File name").inputValue(), "Pilot the first one");
      await dialog(page).getByRole("button", { name: "Change" }).click();
      await dialog(page).getByText(out, { exact: true }).waitFor();
      assert.equal(await dialog(page).getByLabel("File name").inputValue(), "Pilot cut");
      await dialog(page).getByRole("button", { name: /Quick check/ }).click();
      assert.equal(await dialog(page).getByRole("radio", { name: /Quick preview/ }).getAttribute("aria-checked"), "true");
      await page.screenshot({ path: path.join(screenshots, "export-1-setup.png") });

      // Running, then done.
      await dialog(page).getByRole("button", { name: "Export", exact: true }).click();
      await dialog(page).getByRole("progressbar").waitFor();
      await page.screenshot({ path: path.join(screenshots, "export-2-running.png") });
      await dialog(page).getByRole("heading", { name: "Your episode is ready" }).waitFor({ timeout: 120_000 });
      await dialog(page).getByText(first, { exact: true }).waitFor();
      await page.getByText("Your episode is ready.").waitFor();
      await page.screenshot({ path: path.join(screenshots, "export-3-done.png") });
      const facts = probe(first);
      const kinds = Object.fromEntries(facts.streams.map((s) => [s.codec_type, s.codec_name]));
      assert.deepEqual(kinds, { video: "h264", audio: "aac" });
      assert.ok(Math.abs(Number(facts.format.duration) - 5) < 0.25, `duration ${facts.format.duration}`);
      await dialog(page).getByRole("button", { name: "Done" }).click();

      // A second export, cancelled while it runs: no file is left.
      await page.locator(".editor-topbar__export").click();
      await dialog(page).getByRole("button", { name: "Change" }).click();
      await dialog(page).getByRole("button", { name: /YouTube 4K/ }).click();
      await dialog(page).getByRole("button", { name: "Export", exact: true }).click();
      await dialog(page).getByRole("heading", { name: "Exporting your episode" }).waitFor({ timeout: 60_000 });
      // Folded into a card while editing on; its Cancel ends the export.
      await dialog(page).getByRole("button", { name: "Keep editing" }).click();
      const card = page.locator(".export-toast");
      await card.getByRole("button", { name: "Show" }).waitFor();
      assert.equal(await dialog(page).count(), 0);
      await page.screenshot({ path: path.join(screenshots, "export-3b-folded.png") });
      await card.getByRole("button", { name: "Cancel" }).click();
      await page.getByText("Export cancelled.").waitFor({ timeout: 60_000 });
      await dialog(page).getByRole("heading", { name: "Export episode" }).waitFor();
      assert.equal(await dialog(page).getByRole("alert").count(), 0);
      assert.equal(existsSync(second), false);
      assert.deepEqual(readdirSync(out), ["Pilot cut.mp4"]);

      // A folder that doesn't exist: the dialog returns to setup with the reason.
      await dialog(page).getByRole("button", { name: "Change" }).click();
      await dialog(page).getByText(path.dirname(missing), { exact: true }).waitFor();
      await dialog(page).getByRole("button", { name: "Export", exact: true }).click();
      const error = dialog(page).getByRole("alert");
      await error.waitFor({ timeout: 60_000 });
      assert.ok((await error.innerText()).length > 0);
      await dialog(page).getByRole("heading", { name: "Export episode" }).waitFor();
      await page.screenshot({ path: path.join(screenshots, "export-4-error.png") });

      // Clearing the name asks for one first.
      await dialog(page).getByLabel("File name").fill("  ");
      await dialog(page).getByRole("button", { name: "Export", exact: true }).click();
      await dialog(page).getByText("Choose a file name and a folder first.").waitFor();
    },
  },
];
