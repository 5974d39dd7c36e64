// The Background card through the real back end, with a stand-in person
// finder (red is the person) in the back end's model folder and a clip of a
// red square moving over a test picture whose red is kept low: a quick
// preview loops, "Apply to clip" sets the clip's override and the preview
// plays the render, a stop leaves no error note, a render in flight still
// shows after the inspector was closed and opened again, and "Turn off"
// clears the override.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ffmpeg } from "./ffmpeg.mjs";
import { command, first_clip, open_home, open_saved_episode, until } from "./page_commands.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const APP = "com.razozadud.kavra.rozovav";
const scratch = mkdtempSync(path.join(tmpdir(), "kavra-background-e2e-"));

function install_finder(data) {
  const folder = path.join(data, APP, "models", "background");
  mkdirSync(folder, { recursive: true });
  execFileSync("/usr/bin/python3", [path.join(root, "tests/background/make_person_finders.py"), "nhwc",
    path.join(folder, "mediapipe_selfie_segmentation_256.onnx")]);
}

/** `seconds` at 320 × 240, 30 fps: an 80-pixel red square moving right over a cool test picture. */
function square_clip(name, seconds) {
  const file = path.join(scratch, name);
  ffmpeg(["-f", "lavfi", "-i", `testsrc2=s=320x240:r=30:d=${seconds},colorchannelmixer=rr=0.3`,
    "-f", "lavfi", "-i", `color=c=red:s=80x80:r=30:d=${seconds}`, "-f", "lavfi", "-i", `sine=f=440:d=${seconds}`,
    "-filter_complex", "[0:v][1:v]overlay=x='20+t*20':y=80,format=yuv420p[v]", "-map", "[v]", "-map", "2:a",
    "-c:v", "libx264", "-preset", "ultrafast", "-g", "15", "-c:a", "aac", "-t", String(seconds), file]);
  return file;
}

function project(id, clip) {
  const now = Date.now();
  return { format: "kavra-project", version: 1, id, name: "Backdrop", aspect: "16:9", captionStyle: "bold-pop", createdAt: now, updatedAt: now,
    tracks: [{ kind: "video", label: "Video", clips: [clip] }] };
}

/** Opens Home in Studio with the first-run steps done but the keyboard note; answers the clip's media info. */
async function start_page(page, url, media) {
  await open_home(page, url, { mode: "studio", keysNote: "new" });
  return command(page, "probe_media", { path: media });
}

async function select_clip(page, id) {
  await page.locator(`[data-clip-id="${id}"]`).click();
  const inspector = page.getByRole("complementary", { name: "Properties" });
  await inspector.waitFor();
  return inspector;
}

/** The clip as the editor holds it, read from a save. */
async function saved_clip(page, file, id) {
  await page.keyboard.press("Control+s");
  await page.getByText("Saved", { exact: true }).first().waitFor();
  const doc = JSON.parse(await command(page, "open_project", { path: file }));
  return doc.tracks.flatMap((t) => t.clips).find((c) => c.id === id);
}

const answers = path.join(scratch, "dialog-answers.json");

export const tests = [
  {
    name: "previews, applies, plays, stops and turns off a new background",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, server, screenshots }) {
      install_finder(path.join(server.home, "data"));
      const media = square_clip("square.mp4", 8);
      const source = await start_page(page, url, media);
      const file = path.join(server.home, "Backdrop.kavra");
      const doc = project("p-bg", { id: "v1", label: "square", start: 0, end: 6, inPoint: 1, source });
      await open_saved_episode(page, file, doc, { answers, ready: first_clip(page, doc) });

      let inspector = await select_clip(page, "v1");
      const card = inspector.locator("section.grp", { has: page.getByRole("heading", { name: "Background" }) });
      await card.getByText("Blur, remove or swap what's behind you. Your original video stays untouched.").waitFor();
      const modes = card.getByRole("radiogroup", { name: "What to do with the background" });
      assert.equal(await modes.getByRole("radio").count(), 4);

      // A quick preview of "Remove it": a looping, muted video of the render.
      await modes.getByRole("radio", { name: /Remove it/ }).click();
      await card.getByRole("button", { name: "Preview a few seconds" }).click();
      const preview = card.getByRole("figure").locator("video");
      await preview.waitFor({ timeout: 120_000 });
      assert.equal(await preview.evaluate((v) => v.loop && v.muted), true);
      assert.match(decodeURIComponent(await preview.getAttribute("src")), /background\/[0-9a-f]{16}\.webm/);

      // Swap for a colour, then apply: the clip carries the override and the preview plays the render.
      await modes.getByRole("radio", { name: /Swap for a colour or photo/ }).click();
      assert.equal(await card.getByRole("figure").count(), 0, "choosing a mode drops the preview");
      await card.getByRole("radiogroup", { name: "New background" }).getByRole("radio", { name: "Sky", exact: true }).click();
      await card.getByRole("button", { name: "Apply to clip" }).click();
      await card.getByText("Background: Swapped").waitFor({ timeout: 120_000 });
      const clip = await saved_clip(page, file, "v1");
      assert.equal(clip.videoOverride.kind, "background");
      assert.equal(clip.videoOverride.mode, "replace");
      assert.equal(clip.videoOverride.start, 1);
      assert.equal(clip.videoOverride.end, 7);
      assert.ok(clip.source.path === media, "the source is untouched");
      await until(
        () => page.evaluate((p) => [...document.querySelectorAll(".frame__live video")].some((v) => decodeURIComponent(v.getAttribute("src") ?? "").includes(p)), clip.videoOverride.path),
        "the preview playing the render", 30_000);
      await card.getByRole("button", { name: "Apply again" }).waitFor();
      await page.screenshot({ path: path.join(screenshots, "background-card.png") });

      // A render in flight survives closing and reopening the inspector; "Stop" ends it without a note.
      await modes.getByRole("radio", { name: /Blur the background/ }).click();
      await card.getByRole("button", { name: "Apply again" }).click();
      await card.getByRole("progressbar").waitFor();
      await page.keyboard.press("Escape");
      await page.locator(".timeline").first().click({ position: { x: 5, y: 5 } }).catch(() => {});
      inspector = await select_clip(page, "v1");
      const again = inspector.locator("section.grp", { has: page.getByRole("heading", { name: "Background" }) });
      const stop = again.getByRole("button", { name: "Stop" });
      await stop.waitFor({ timeout: 60_000 });
      await again.getByRole("progressbar").waitFor();
      await stop.click();
      await again.getByRole("button", { name: "Apply again" }).waitFor({ timeout: 60_000 });
      assert.equal(await again.getByRole("alert").count(), 0, "a stop leaves no error note");

      // Turn off: the override is gone and the source plays again.
      await again.getByRole("button", { name: "Turn off" }).click();
      await again.getByRole("button", { name: "Apply to clip" }).waitFor();
      const off = await saved_clip(page, file, "v1");
      assert.equal(off.videoOverride, undefined);
    },
  },
];
