// Colour through the real back end, on FFmpeg-made clips: a quick look that is
// one undo step and reaches the export's grade, a curve look that changes the
// preview's pixels, "Auto fix" on a dark clip, a .cube file that swaps red and
// blue in the export until its strength is off, the readability check of white
// captions over a white clip (and its fix), and the podcast Look tab.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { ffmpeg } from "./ffmpeg.mjs";
import { colour_clip, command, open_home, open_saved_episode } from "./page_commands.mjs";

const scratch = mkdtempSync(path.join(tmpdir(), "kavra-colour-e2e-"));
const answers = path.join(scratch, "answers.json");

/** The middle pixel of a file's frame at a time, as [r, g, b]. */
function pixel(file, t = 0.5) {
  const frame = ffmpeg(["-ss", String(t), "-i", file, "-frames:v", "1", "-vf", "crop=2:2:iw/2:ih/2,scale=1:1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"]);
  if (frame.length < 3) throw new Error(`could not read a pixel of ${file}`);
  return [...frame.subarray(0, 3)];
}

/** A 2-point .cube table whose output for (r, g, b) is (b, g, r). */
function swap_lut() {
  const rows = [];
  for (let b = 0; b < 2; b++) for (let g = 0; g < 2; g++) for (let r = 0; r < 2; r++) rows.push(`${b} ${g} ${r}`);
  const file = path.join(scratch, "swap.cube");
  writeFileSync(file, ['TITLE "Swap red and blue"', "LUT_3D_SIZE 2", ...rows, ""].join("\n"));
  return file;
}

async function source(page, file) {
  return command(page, "probe_media", { path: file });
}

function episode(id, tracks, extra = {}) {
  return { format: "kavra-project", version: 1, id, name: id, aspect: "16:9", fps: 30, captionStyle: "bold-pop", createdAt: 1, updatedAt: 1, tracks, ...extra };
}

const toast = (page, text) => page.getByText(text, { exact: true }).first().waitFor({ timeout: 60_000 });
const dialog = (page) => page.getByRole("dialog");

/** Exports through the dialog to the scripted save dialog's next answer. */
async function export_through_dialog(page, out) {
  await page.locator(".editor-topbar__export").click();
  await dialog(page).getByRole("heading", { name: "Export episode" }).waitFor();
  await dialog(page).getByRole("button", { name: "Change" }).click();
  await dialog(page).getByText(path.dirname(out), { exact: true }).waitFor();
  await dialog(page).getByRole("button", { name: "Export", exact: true }).click();
  await dialog(page).getByRole("heading", { name: "Your episode is ready" }).waitFor({ timeout: 180_000 });
  await dialog(page).getByRole("button", { name: "Done" }).click();
  return out;
}

/** The mean colour of the middle of the preview's frame. */
async function preview_colour(page) {
  const png = await page.locator(".preview-stage .frame").screenshot();
  return page.evaluate(async (b64) => {
    const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${b64}`)).blob());
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const ctx = canvas.getContext("2d");
    ctx.drawImage(bitmap, 0, 0);
    const w = bitmap.width >> 2;
    const h = bitmap.height >> 2;
    const data = ctx.getImageData(w + (w >> 1), h + (h >> 1), w, h).data;
    const sum = [0, 0, 0];
    for (let i = 0; i < data.length; i += 4) for (let c = 0; c < 3; c++) sum[c] += data[i + c];
    return sum.map((s) => Math.round(s / (data.length / 4)));
  }, png.toString("base64"));
}

/** A filter text the way the page's style keeps it. */
const as_css = (page, filter) =>
  page.evaluate((f) => {
    const el = document.createElement("div");
    el.style.filter = f;
    return el.style.filter;
  }, filter);

const panel_filter = (page) => page.locator(".preview-stage .frame__panel").first().evaluate((el) => el.style.filter);

export const tests = [
  {
    name: "a clip's colour: a quick look, a curve look, Auto fix and a colour file reach the preview and the export",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, screenshots }) {
      const out = path.join(scratch, "out");
      mkdirSync(out, { recursive: true });
      const project_file = path.join(scratch, "Colour.kavra");
      const lut = swap_lut();
      const exports = ["mono.mp4", "swapped.mp4", "off.mp4"].map((n) => path.join(out, n));
      // in the order the dialogs open: the project, the first export, the colour file, two more exports
      writeFileSync(answers, JSON.stringify([project_file, exports[0], lut, exports[1], exports[2]]));
      await open_home(page, url, { mode: "studio" });
      const red = await source(page, colour_clip(scratch, "red.mp4", "red", 2));
      const dark = await source(page, colour_clip(scratch, "dark.mp4", "0x202020", 2));
      await open_saved_episode(page, project_file, episode("colour", [
        { kind: "video", label: "Video", clips: [
          { id: "v1", label: "red", start: 0, end: 2, inPoint: 0, source: red },
          { id: "v2", label: "dark", start: 2, end: 4, inPoint: 0, source: dark },
        ] },
      ]));

      // A quick look: one undo step, and the picture's filter is the look's preview filter.
      await page.locator('[data-clip-id="v1"]').click();
      const looks = page.getByRole("radiogroup", { name: "Looks" });
      await looks.getByRole("radio", { name: "Original" }).waitFor();
      const before = await preview_colour(page);
      assert.ok(before[0] > 200 && before[2] < 60, `the red clip previews red: ${before}`);
      await page.screenshot({ path: path.join(screenshots, "colour-1-inspector.png") });
      await looks.getByRole("radio", { name: "Mono punch" }).click();
      await toast(page, "Look: Mono punch.");
      assert.equal(await looks.getByRole("radio", { name: "Mono punch" }).getAttribute("aria-checked"), "true");
      // the filter as the page writes it: preview_filter of the Mono punch colour
      assert.equal(await panel_filter(page), await as_css(page, "brightness(1.000) contrast(1.200) saturate(0.000)"));
      await page.keyboard.press("Control+z");
      await page.waitForFunction(() => !document.querySelector(".preview-stage .frame__panel")?.style.filter);
      assert.equal(await looks.getByRole("radio", { name: "Original" }).getAttribute("aria-checked"), "true");
      await looks.getByRole("radio", { name: "Mono punch" }).click();
      await toast(page, "Look: Mono punch.");
      const mono = pixel(await export_through_dialog(page, exports[0]));
      assert.ok(Math.max(...mono) - Math.min(...mono) <= 2, `a Mono punch export is grey: ${mono}`);

      // A curve look from the quick picker: its SVG filter changes the preview's pixels.
      const quick = page.getByRole("radiogroup", { name: "Look", exact: true });
      await quick.getByRole("radio", { name: "Original" }).click();
      await toast(page, "Back to the original colours.");
      await page.waitForFunction(() => !document.querySelector(".preview-stage .frame__panel")?.style.filter);
      const plain = await preview_colour(page);
      await quick.getByRole("radio", { name: "Night" }).click();
      await toast(page, "Look: Night.");
      assert.match(await panel_filter(page), /^url\("?#kav-look-night"?\)/);
      const night = await preview_colour(page);
      assert.ok(plain[0] - night[0] > 40, `the night look darkens red in the preview: ${plain} → ${night}`);
      await page.screenshot({ path: path.join(screenshots, "colour-2-curve-look.png") });
      await quick.getByRole("radio", { name: "Original" }).click();

      // "Warmth" dragged to the far right (keys here) gives 1 and clears the look.
      const warmth = page.getByRole("slider", { name: /^Warmth/ });
      await warmth.focus();
      await page.keyboard.press("End");
      await toast(page, "Warmth changed.");
      assert.equal(await warmth.inputValue(), "100");
      assert.equal(await looks.getByRole("radio", { name: "Original" }).getAttribute("aria-checked"), "true");
      await page.getByRole("button", { name: "Reset colours" }).click();
      await toast(page, "Colours reset.");

      // "Auto fix" on the dark clip raises its brightness.
      await page.locator('[data-clip-id="v2"]').click();
      await page.getByRole("button", { name: "Auto fix" }).click();
      await toast(page, "Colours fixed automatically.");
      const brightness = page.getByRole("slider", { name: /^Brightness/ });
      assert.ok(Number(await brightness.inputValue()) > 50, `brightness raised: ${await brightness.inputValue()}`);

      // A colour file that swaps red and blue: the red clip exports blue, and red again at strength "Off".
      await page.locator('[data-clip-id="v1"]').click();
      await page.getByRole("button", { name: "Import colour file" }).click();
      await toast(page, "Colour file added: Swap red and blue.");
      await page.getByText("The preview is close. Your exported reel uses the exact colours.").waitFor();
      await page.getByRole("button", { name: "Change colour file" }).waitFor();
      await page.screenshot({ path: path.join(screenshots, "colour-3-colour-file.png") });
      const swapped = pixel(await export_through_dialog(page, exports[1]));
      assert.ok(swapped[2] > 200 && swapped[0] < 60, `the red clip exports blue: ${swapped}`);
      const strength = page.getByRole("slider", { name: /^Strength/ });
      await strength.focus();
      await page.keyboard.press("Home");
      await toast(page, "Colour file strength changed.");
      const off = pixel(await export_through_dialog(page, exports[2]));
      assert.ok(off[0] > 200 && off[2] < 60, `strength off exports red: ${off}`);

      // The Fix card and the wheels (Studio shows them).
      await page.getByRole("switch", { name: "Steady a shaky shot" }).click();
      await page.getByRole("radio", { name: "Green" }).click();
      assert.equal(await page.getByRole("radio", { name: "Green" }).getAttribute("aria-checked"), "true");
      const pad = page.getByRole("slider", { name: "Shadows colour" });
      await pad.scrollIntoViewIfNeeded();
      const box = await pad.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width - 1, box.y + 1, { steps: 4 });
      await page.mouse.up();
      await toast(page, "Colour wheels changed.");
      assert.equal(await pad.getAttribute("aria-valuetext"), "Pushed towards a colour");
      await page.screenshot({ path: path.join(screenshots, "colour-4-fix-and-wheels.png") });
    },
  },
  {
    name: "white captions over a white clip are hard to read, in the Captions panel and the export dialog, until boxed",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, screenshots }) {
      const project_file = path.join(scratch, "Readable.kavra");
      writeFileSync(answers, JSON.stringify([project_file]));
      await open_home(page, url);
      const white = await source(page, colour_clip(scratch, "white.mp4", "white", 3));
      const black = await source(page, colour_clip(scratch, "black.mp4", "black", 3));
      await open_saved_episode(page, project_file, episode("readable", [
        { kind: "captions", label: "Captions", clips: [
          { id: "c1", label: "Hello there", text: "Hello there", start: 0.5, end: 2 },
          { id: "c2", label: "Over black", text: "Over black", start: 3.5, end: 5 },
        ] },
        { kind: "video", label: "Video", clips: [
          { id: "v1", label: "white", start: 0, end: 3, inPoint: 0, source: white },
          { id: "v2", label: "black", start: 3, end: 6, inPoint: 0, source: black },
        ] },
      ], { captionStyle: "marker-pink" }));
      const problem = "Your captions are hard to read at 0:01: the background is bright.";

      // The export dialog checks quietly and shows the same problem.
      await page.locator(".editor-topbar__export").click();
      await dialog(page).getByText(problem, { exact: true }).waitFor({ timeout: 60_000 });
      await page.screenshot({ path: path.join(screenshots, "colour-5-export-readability.png") });
      await dialog(page).getByRole("button", { name: "Cancel" }).click();

      await page.getByRole("navigation", { name: "Tools" }).getByRole("button", { name: "Captions" }).click();
      const panel = page.getByRole("region", { name: "Captions" });
      await panel.getByRole("button", { name: "Check text is readable" }).click();
      await panel.getByText(problem, { exact: true }).waitFor({ timeout: 60_000 });
      assert.equal(await panel.getByRole("alert").count(), 1, "only the caption over white is a problem");
      await page.screenshot({ path: path.join(screenshots, "colour-6-readability.png") });
      await panel.getByRole("button", { name: "Add a box behind captions" }).click();
      await toast(page, "Added a box behind your captions.");
      await panel.getByRole("button", { name: "Check text is readable" }).click();
      await panel.getByText("All your words are easy to read.", { exact: true }).waitFor({ timeout: 60_000 });
    },
  },
  {
    name: "the podcast Look tab puts one look on both cameras, matches them and sets cinema bars",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, screenshots }) {
      const project_file = path.join(scratch, "Podcast.kavra");
      writeFileSync(answers, JSON.stringify([project_file]));
      await open_home(page, url);
      const cams = [await source(page, colour_clip(scratch, "cam1.mp4", "0x8a5a5a", 3)), await source(page, colour_clip(scratch, "cam2.mp4", "0x4a6a8a", 3))];
      const clip = { start: 0, end: 3, inPoint: 0, source: cams[0], multi: { id: "mc1", angle: 0 } };
      await open_saved_episode(page, project_file, episode("podcast", [{ kind: "video", label: "Video", clips: [{ id: "v1", label: "Camera 1", ...clip }] }], {
        multiClips: [{ id: "mc1", angles: cams.map((s) => ({ source: s, offset: 0 })), audioAngle: 0 }],
        rozovav: { multiId: "mc1" },
      }));
      await page.getByRole("navigation", { name: "Tools" }).getByRole("button", { name: "Look" }).click();
      const tab = page.getByRole("region", { name: "Look" });
      await tab.getByRole("radio", { name: "Warm" }).click();
      await toast(page, "Warm look on every camera.");
      assert.equal(await tab.getByRole("radio", { name: "Warm" }).getAttribute("aria-checked"), "true");
      assert.match(await panel_filter(page), /kav-look-warm/);
      await tab.getByRole("radio", { name: /^2\.39 : 1/ }).click();
      await toast(page, "Cinema bars 2.39:1.");
      assert.equal(await page.locator(".preview-stage .look__bar").count(), 2);
      await tab.getByRole("button", { name: "Match colours" }).click();
      await toast(page, "Cameras now match camera 1.");
      await page.screenshot({ path: path.join(screenshots, "colour-7-podcast-look.png") });
    },
  },
];
