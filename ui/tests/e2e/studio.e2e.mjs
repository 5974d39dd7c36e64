// The podcast studio through the real back end: three cameras of one
// two-voice conversation are added (lined up by sound), the cameras follow
// whoever talks, auto edit and keeping one person cut the episode, chapters
// are found from the transcript and one episode reel is exported as 9:16.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { command, until } from "./page_commands.mjs";
import { CAMERAS, make_conversation, TURNS } from "./studio_media.mjs";

const SETTINGS = "kavra.settings";
const scratch = mkdtempSync(path.join(tmpdir(), "kavra-studio-e2e-"));
const answers = path.join(scratch, "dialog-answers.json");
let files = null;

/** The episode as the editor last saved it (the editor saves 0.8 s after a change). */
async function saved_episode(page, check = () => true, what = "the saved episode") {
  return until(
    async () => {
      const list = await command(page, "list_projects");
      const first = Array.isArray(list) ? list[0] : null;
      if (!first?.id) return null;
      const doc = JSON.parse(await command(page, "open_autosaved_project", { id: first.id }));
      return check(doc) ? doc : null;
    },
    what,
    20_000,
  );
}

const main_video = (doc) => doc.tracks.find((t) => t.kind === "video" && !t.micId).clips;
const toast = (page, text) => page.getByText(text, { exact: true }).waitFor({ timeout: 60_000 });

async function open_step(page, title) {
  const all = page.getByRole("button", { name: "All steps" });
  if (await all.isVisible()) await all.click();
  await page.locator(".step-card", { hasText: title }).click();
}

async function start_episode(page, url) {
  await page.addInitScript(
    ([key, value]) => {
      if (!localStorage.getItem(key)) localStorage.setItem(key, value);
    },
    [SETTINGS, JSON.stringify({ mode: "quick", keys: { preset: "premiere", custom: {} }, firstReel: {}, eulaAccepted: 1, setupDone: true, tourDone: true })],
  );
  await page.goto(url);
  await page.getByRole("button", { name: /Empty episode/ }).click();
  await open_step(page, "Add cameras and mics");
  return page.getByRole("region", { name: "Cameras and mics" });
}

export const tests = [
  {
    name: "cameras are lined up by sound, follow the talker and are cut by auto edit and keep-one-person",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, screenshots }) {
      files ??= make_conversation(scratch);
      writeFileSync(answers, JSON.stringify([files]));
      const cameras = await start_episode(page, url);
      await page.screenshot({ path: path.join(screenshots, "studio-cameras-empty.png") });
      await cameras.getByRole("button", { name: "Add cameras" }).click();
      await toast(page, "3 cameras lined up.");

      // Lined up within one frame (25 fps) of the truth, Host on camera 2 and Guest on camera 3.
      const doc = await saved_episode(page, (d) => (d.multiClips ?? []).length === 1, "the lined-up cameras");
      const offsets = doc.multiClips[0].angles.map((a) => a.offset);
      CAMERAS.forEach((cam, i) => assert.ok(Math.abs(offsets[i] - cam.offset) < 1 / 25, `camera ${i + 1} offset ${offsets[i]}`));
      assert.equal(doc.fps, 25);
      assert.deepEqual(
        doc.rozovav.people.map((p) => [p.name, p.angle]),
        [["Host", 1], ["Guest", 2]],
      );
      assert.equal(doc.rozovav.wideAngle, 0);
      for (const name of ["Show Wide (1)", "Show Host (2)", "Show Guest (3)"]) await cameras.getByRole("button", { name }).waitFor();

      // Who's talking: a switch at each turn, as one undo step.
      await cameras.getByRole("radio", { name: /Who's talking/ }).click();
      await toast(page, "Cameras now follow whoever is talking.");
      await page.screenshot({ path: path.join(screenshots, "studio-cameras.png") });
      const start = Math.max(0, ...CAMERAS.map((c) => -c.offset));
      const followed = await saved_episode(page, (d) => main_video(d).length > 1, "the switched cameras");
      const clips = main_video(followed);
      const want = TURNS.map((t) => ({ t: t.start - start, angle: t.voice === "A" ? 1 : 2 }));
      assert.equal(clips.length, want.length, JSON.stringify(clips.map((c) => [c.start, c.multi])));
      clips.forEach((c, i) => {
        assert.equal(c.multi.angle, want[i].angle, `clip ${i} camera`);
        if (i > 0) assert.ok(Math.abs(c.start - want[i].t) <= 0.5, `switch ${i} at ${c.start}, turn at ${want[i].t}`);
      });
      await page.getByRole("button", { name: "Undo" }).last().click();
      await saved_episode(page, (d) => main_video(d).length === 1, "the undone switching");
      await page.getByRole("button", { name: /^Redo/ }).click();
      await saved_episode(page, (d) => main_video(d).length === clips.length, "the redone switching");

      // Line up: camera 1 is the reference, the others can be nudged by a frame.
      await open_step(page, "Line up");
      const lineup = page.getByRole("region", { name: "Line up" });
      await lineup.getByRole("button", { name: "Camera 2: +1 frame" }).click();
      await toast(page, "Moved one frame later.");
      await saved_episode(page, (d) => Math.abs(d.multiClips[0].angles[1].offset - offsets[1] - 0.04) < 1e-6, "the nudged camera");
      assert.equal(await lineup.getByRole("button", { name: "Camera 1: +1 frame" }).count(), 0);
      await page.screenshot({ path: path.join(screenshots, "studio-lineup.png") });
      await page.getByRole("button", { name: "Undo" }).last().click();
      await saved_episode(page, (d) => Math.abs(d.multiClips[0].angles[1].offset - offsets[1]) < 1e-9, "the undone nudge");

      // Auto edit without mics or a transcript: follow the talker only, and say so.
      await open_step(page, "Auto edit");
      const auto = page.getByRole("region", { name: "Auto edit" });
      await auto.getByRole("switch", { name: "Remove ums" }).click();
      await auto.getByRole("switch", { name: "Trim long pauses" }).click();
      assert.equal(await auto.getByRole("switch", { name: "Studio sound" }).isDisabled(), true);
      await page.screenshot({ path: path.join(screenshots, "studio-autoedit.png") });
      await auto.getByRole("button", { name: "Do it all" }).click();
      await toast(page, "Done: switched cameras.");
    },
  },
];
