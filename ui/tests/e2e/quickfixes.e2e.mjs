// The quick fixes where the editor offers them, through the real back end on
// media made by FFmpeg: a clip's right-click menu (split at its scene changes,
// mute), the Graphics panel's one-tap cards, Quick's recommended fixes for a
// talking-head video, a ripple delete that can't close its whole gap, and an
// action search that starts no analysis and no download.
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { ffmpeg } from "./ffmpeg.mjs";
import { answer_queue, command, first_clip, HOME_HEADING, open_home, open_saved_episode, quiet_for, until } from "./page_commands.mjs";

const scratch = mkdtempSync(path.join(tmpdir(), "kavra-quickfix-e2e-"));
const answers = path.join(scratch, "dialog-answers.json");

/** 6 s at 640 × 360 with a tone: red for 3 s, then blue (one shot change at 3 s). */
function two_shots() {
  const file = path.join(scratch, "two-shots.mp4");
  ffmpeg([
    "-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=3", "-f", "lavfi", "-i", "smptebars=s=640x360:r=30:d=3",
    "-f", "lavfi", "-i", "sine=f=300:d=6:sample_rate=48000", "-filter_complex", "[0:v][1:v]concat=n=2:v=1:a=0,format=yuv420p[v]",
    "-map", "[v]", "-map", "2:a", "-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-c:a", "aac", "-shortest", file,
  ]);
  return file;
}

/** 10 s of a moving test picture at 1280 × 720 with a voice-like tone: someone talking to camera. */
function talking_head() {
  const file = path.join(scratch, "talking-head.mp4");
  ffmpeg([
    "-f", "lavfi", "-i", "testsrc2=s=1280x720:r=30:d=10", "-f", "lavfi", "-i", "sine=f=180:d=10:sample_rate=48000",
    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", file,
  ]);
  return file;
}

function project(id, name, aspect, tracks) {
  const now = Date.now();
  return { format: "kavra-project", version: 1, id, name, aspect, captionStyle: "bold-pop", createdAt: now, updatedAt: now, tracks };
}

// The serve shell answers its dialogs in order; each test's server starts from the first.
let answer_next = answer_queue(answers);

async function start_page(page, url, mode) {
  answer_next = answer_queue(answers);
  await open_home(page, url, { mode });
}

/** Saves a project file and opens it in the editor. */
async function open_doc(page, file, doc) {
  answer_next(file);
  await open_saved_episode(page, file, doc, { ready: first_clip(page, doc) });
}

/** The project as Ctrl+S saves it, once the save has landed. */
async function saved(page, file) {
  const before = await command(page, "open_project", { path: file });
  await page.keyboard.press("Control+s");
  const give_up = Date.now() + 5_000;
  const text = await until(async () => {
    const now = await command(page, "open_project", { path: file });
    if (JSON.parse(now).unsaved) return null;
    return now !== before || Date.now() > give_up ? now : null;
  }, "the save", 15_000);
  await page.locator(".save-status__btn.is-saved").waitFor();
  return JSON.parse(text);
}

const clips = (doc, kind) => doc.tracks.filter((t) => t.kind === kind).flatMap((t) => t.clips).sort((a, b) => a.start - b.start);
const toast = (page, text) => page.getByText(text, { exact: true }).first().waitFor({ timeout: 120_000 });

async function clip_menu(page, id) {
  await page.keyboard.press("Escape");
  await page.locator(`[data-clip-id="${id}"]`).click({ button: "right" });
  const menu = page.getByRole("menu");
  await menu.waitFor();
  return menu;
}

export const tests = [
  {
    name: "a clip's menu splits it at its scene changes and mutes it, one undo step each; the Graphics panel adds an end card; a short ripple delete says so",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, server, screenshots }) {
      await start_page(page, url, "craft");
      const source = await command(page, "probe_media", { path: two_shots() });
      const file = path.join(server.home, "Shots.kavra");
      await open_doc(page, file, project("p-shots", "Shots", "16:9", [{ kind: "video", label: "Video", clips: [{ id: "v", label: "shots", start: 0, end: 6, inPoint: 0, source }] }]));

      let menu = await clip_menu(page, "v");
      // The fixes worth running on a video clip with sound, its speaker views, and no second way to follow the speaker.
      const labels = (await menu.locator(".context-menu__label").allTextContents()).map((t) => t.trim());
      for (const label of ["Speaker view", "Remove pauses", "Split at scene changes", "Punch-ins", "Mute"]) assert.ok(labels.includes(label), `${label} in ${labels}`);
      assert.ok(!labels.includes("Follow the speaker"));
      await page.screenshot({ path: path.join(screenshots, "clip-menu-quick-fixes.png") });
      await menu.getByRole("menuitem", { name: "Split at scene changes" }).click();
      await toast(page, "Split at every scene change.");
      let doc = await saved(page, file);
      const split = clips(doc, "video");
      assert.equal(split.length, 2, JSON.stringify(split.map((c) => [c.start, c.end])));
      assert.ok(Math.abs(split[0].end - 3) < 0.1, `split at the scene change (${split[0].end} s)`);
      await page.keyboard.press("Control+z");
      doc = await saved(page, file);
      assert.deepEqual(clips(doc, "video").map((c) => [c.id, c.start, c.end]), [["v", 0, 6]], "one undo takes the split back");

      menu = await clip_menu(page, "v");
      await menu.getByRole("menuitem", { name: "Mute" }).click();
      await toast(page, "Muted.");
      doc = await saved(page, file);
      assert.equal(clips(doc, "video")[0].volume, 0);
      await page.keyboard.press("Control+z");
      doc = await saved(page, file);
      assert.notEqual(clips(doc, "video")[0].volume, 0, "one undo takes the mute back");

      // The Graphics panel's one-tap cards: an end card after the last clip.
      await page.getByRole("navigation", { name: "Tools" }).getByRole("button", { name: "Graphics" }).click();
      await page.getByRole("region", { name: "Graphics" }).getByRole("button", { name: "Add end card" }).click();
      await toast(page, "End card added after the last clip.");
      doc = await saved(page, file);
      const card = clips(doc, "text").find((c) => c.graphic?.id === "outro-follow");
      assert.ok(card && card.start === 6, "an end card after the clip");

      // A ripple delete whose gap a music bed keeps partly open says so (the menu acts on the selection).
      await page.reload();
      await page.getByRole("heading", { name: HOME_HEADING }).waitFor();
      const ripple = path.join(server.home, "Ripple.kavra");
      const part = (id, start, end) => ({ id, label: id, start, end, inPoint: 0, source });
      await open_doc(page, ripple, project("p-ripple", "Ripple", "16:9", [
        { kind: "video", label: "Video", clips: [part("a", 0, 2), part("x", 2, 4), part("b", 4, 6)] },
        { kind: "music", label: "Music", clips: [{ ...part("bed", 0, 5), volume: 0.3 }, { ...part("m", 5, 6), volume: 0.3 }] },
      ]));
      await page.locator('[data-clip-id="x"]').click();
      menu = await clip_menu(page, "x");
      await menu.getByRole("menuitem", { name: "Ripple delete (close the gap)" }).click();
      await toast(page, "Clip deleted. Part of the gap stays open: closing it all would run clips into others.");
      doc = await saved(page, ripple);
      assert.deepEqual(clips(doc, "video").map((c) => [c.id, c.start]), [["a", 0], ["b", 2]]);
      // the bed crosses the gap's end and stays, so the music after it can't move up
      assert.deepEqual(clips(doc, "music").map((c) => [c.id, c.start]), [["bed", 0], ["m", 5]]);
    },
  },
  {
    name: "Quick recommends the fixes for a talking-head video, and the action search starts no analysis or download",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, server, screenshots }) {
      await start_page(page, url, "quick");
      const source = await command(page, "probe_media", { path: talking_head() });
      const file = path.join(server.home, "Talk.kavra");
      await open_doc(page, file, project("p-talk", "Talk", "16:9", [{ kind: "video", label: "Video", clips: [{ id: "v", label: "talk", start: 0, end: 10, inPoint: 0, source }] }]));

      const aside = page.getByRole("complementary", { name: "Auto edit" });
      const fixes = aside.getByRole("region", { name: "Recommended fixes" });
      await fixes.getByText("This looks like talking to camera. These fixes suit it:").waitFor();
      assert.deepEqual(await fixes.getByRole("listitem").allTextContents(), ["Auto captions", "Remove pauses", "Punch-ins", "Add hook title", "Loudness fix", "Fit to 9:16"]);
      await page.screenshot({ path: path.join(screenshots, "quick-recommended-fixes.png") });

      // Opening and closing the action search, with a framable video on the timeline, asks for nothing heavy.
      const asked = [];
      page.on("request", (request) => {
        const name = new URL(request.url()).pathname.replace(/^\/ipc\//, "");
        if (request.url().includes("/ipc/")) asked.push(name);
      });
      await page.keyboard.press("Control+k");
      const search = page.getByRole("dialog", { name: "Search actions" });
      await search.getByRole("textbox", { name: "Search actions" }).fill("follow");
      await search.getByRole("option", { name: /^Follow the speaker/ }).waitFor();
      await page.keyboard.press("Escape");
      await search.waitFor({ state: "detached" });
      // Nothing heavy should be asked: anything the search set off would be sent within this.
      await quiet_for(page, 1500);
      const heavy = asked.filter((name) => /reframe|download|analy|face|detect/.test(name));
      assert.deepEqual(heavy, [], `the search asked for ${heavy}`);

      // A recommended fix runs with a tap and leaves the list.
      await fixes.getByRole("button", { name: "Fit to 9:16" }).click();
      await toast(page, "Switched to full-screen vertical.");
      await until(async () => (await fixes.getByRole("button", { name: "Fit to 9:16" }).count()) === 0, "Fit to 9:16 done");
      const doc = await saved(page, file);
      assert.equal(doc.aspect, "9:16");
    },
  },
];
