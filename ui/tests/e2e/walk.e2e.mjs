// A walk through the editor at 1440 x 900 as a new user meets it, on a
// two-camera episode with a mic per person made by FFmpeg: Home, then every
// tab of Studio and of Quick that has its panel in this build, each shown
// and saved as a screenshot; the sound
// lanes can be reached under the video lanes; Settings opens from the editor
// (its gear and the action search) and its side menu follows the page.
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { ffmpeg } from "./ffmpeg.mjs";
import { command, drawn, open_from_home, open_home, scopes_drawn, until } from "./page_commands.mjs";

const scratch = mkdtempSync(path.join(tmpdir(), "kavra-walk-e2e-"));
const answers = path.join(scratch, "dialog-answers.json");

/** A coloured picture with a tone of its own, `seconds` long. */
function camera(folder, name, colour, hz, seconds = 20) {
  const file = path.join(folder, name);
  ffmpeg([
    "-f", "lavfi", "-i", `testsrc2=s=320x180:r=25:d=${seconds}`,
    "-f", "lavfi", "-i", `sine=frequency=${hz}:sample_rate=48000:duration=${seconds}`,
    "-vf", `drawbox=c=${colour}@0.5:t=fill`, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25",
    "-c:a", "aac", "-shortest", file,
  ]);
  return file;
}

async function episode(page, home) {
  // An emoji in a file name: drawn in colour, not as a box.
  const a = await command(page, "probe_media", { path: camera(home, "host 🎙️.mp4", "orange", 300) });
  const b = await command(page, "probe_media", { path: camera(home, "guest.mp4", "teal", 500) });
  const multi = (angle) => ({ id: "mc1", angle });
  const cut = (id, start, end, angle, extra = {}) => ({ id, label: `Camera ${angle + 1} · ${angle ? "guest" : "host 🎙️"}`, start, end, inPoint: start, source: angle ? b : a, multi: multi(angle), ...extra });
  const mic = (id, person, source) => ({ id, source, offset: 0, confidence: 4, personId: person });
  const words = ["Welcome", "to", "the", "show", "today"].map((text, k) => ({ text, start: 0.5 + k * 0.4, end: 0.8 + k * 0.4 }));
  return {
    format: "kavra-project", version: 1, id: "p-walk", name: "Walk 🎙️ episode", aspect: "16:9", fps: 25, captionStyle: "clean",
    createdAt: Date.now(), updatedAt: Date.now(), markers: [3],
    multiClips: [{ id: "mc1", angles: [{ source: a, offset: 0 }, { source: b, offset: 0 }], audioAngle: 0 }],
    rozovav: {
      multiId: "mc1",
      people: [{ id: "pp1", name: "Host", role: "Host", angle: 0 }, { id: "pp2", name: "Guest", role: "Guest", angle: 1 }],
      mics: [mic("mic1", "pp1", a), mic("mic2", "pp2", b)],
    },
    tracks: [
      { kind: "text", label: "Text", clips: [{ id: "t1", label: "Title", text: "Episode 12", start: 0, end: 3 }] },
      { kind: "captions", label: "Captions", clips: [{ id: "c1", label: "Welcome to the show today", text: "Welcome to the show today", start: 0.5, end: 2.5, words }] },
      { kind: "video", label: "Video", clips: [cut("v1", 0, 6, 0), cut("v2", 6, 12, 1), cut("v3", 12, 18, 0)] },
      { kind: "audio", label: "Sound", muted: true, clips: [{ ...cut("a1", 0, 18, 0), label: "Camera 1 · sound", volume: 1 }] },
      { kind: "audio", label: "Mic · Host", micId: "mic1", clips: [{ id: "m1", label: "Host · mic", start: 0, end: 18, inPoint: 0, source: a, volume: 1 }] },
      { kind: "audio", label: "Mic · Guest", micId: "mic2", clips: [{ id: "m2", label: "Guest · mic", start: 0, end: 18, inPoint: 0, source: b, volume: 1 }] },
      { kind: "music", label: "Music", clips: [{ id: "mu1", label: "Bed", start: 0, end: 18, inPoint: 0, source: b, volume: 0.3 }] },
    ],
  };
}

const slug = (text) => text.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-|-$/g, "");

/** Every track row of the timeline can be scrolled into its view, the last sound lane included. */
async function every_lane_reachable(page) {
  const scroller = page.locator(".timeline__scroll");
  await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight));
  const [view, last] = await Promise.all([scroller.boundingBox(), page.locator(".timeline__scroll .track").last().boundingBox()]);
  assert.ok(last.y >= view.y - 1 && last.y + last.height <= view.y + view.height + 1, `the last lane ${JSON.stringify(last)} lies outside the timeline ${JSON.stringify(view)}`);
  await scroller.evaluate((el) => (el.scrollTop = 0));
}

async function walk_tabs(page, screenshots, mode) {
  const tools = page.getByRole("navigation", { name: "Tools" });
  const names = await tools.getByRole("button").evaluateAll((buttons) => buttons.filter((b) => !b.disabled && b.getAttribute("aria-disabled") !== "true").map((b) => b.getAttribute("aria-label") || b.textContent.trim()));
  assert.ok(names.length >= 4, `the ${mode} tabs: ${names}`);
  for (const name of names) {
    const tab = tools.getByRole("button", { name, exact: true });
    await tab.click();
    // The open tab's button folds the panel away: a second press brings it back.
    if (!(await page.locator(".left-panel__body").isVisible())) await tab.click();
    await page.locator(".left-panel__body").waitFor();
    // The scopes draw from the back end's answer: shown once drawn.
    if (await page.locator(".scopes__canvas").count()) await scopes_drawn(page);
    await drawn(page);
    await page.screenshot({ path: path.join(screenshots, `walk-${mode}-${slug(name)}.png`) });
  }
  return names;
}

export const tests = [
  {
    name: "Home and every editor tab at 1440x900, the sound lanes in reach and Settings from the editor",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, server, screenshots }) {
      await open_home(page, url, { mode: "studio" });
      const doc = await episode(page, server.home);
      const file = path.join(server.home, "Walk.kavra");
      await command(page, "save_project_as", { path: file, json: JSON.stringify(doc) });
      await command(page, "autosave_project", { id: doc.id, json: JSON.stringify(doc) });
      await page.reload();
      await page.getByRole("heading", { name: "Recent episodes" }).waitFor();
      await page.locator(".splash").waitFor({ state: "detached" });
      await page.screenshot({ path: path.join(screenshots, "walk-home.png") });

      writeFileSync(answers, JSON.stringify([file]));
      await open_from_home(page, page.locator('[data-clip-id="v1"]'));
      await every_lane_reachable(page);
      const studio = await walk_tabs(page, screenshots, "studio");

      // Settings from the editor: the gear, then the action search.
      await page.getByRole("button", { name: "Settings", exact: true }).click();
      const settings = page.getByRole("dialog", { name: "Settings" });
      await settings.waitFor();
      const nav = settings.getByRole("navigation", { name: "Settings sections" });
      await nav.getByRole("button", { name: "Captions" }).click();
      assert.equal(await nav.getByRole("button", { name: "Captions" }).getAttribute("aria-current"), "true");
      await page.screenshot({ path: path.join(screenshots, "walk-settings.png") });
      // Scrolling the page moves the highlight with it: back at the top, the first section is lit.
      await settings.locator(".settings__body").evaluate((el) => el.scrollTo({ top: 0 }));
      await until(async () => (await nav.getByRole("button", { name: "Account" }).getAttribute("aria-current")) === "true", "Account lit at the top");
      await settings.locator(".settings__body").evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
      await until(async () => (await nav.getByRole("button", { name: "About", exact: true }).getAttribute("aria-current")) === "true", "the last section lit at the end");
      assert.equal(await nav.locator('[aria-current="true"]').count(), 1);
      await settings.getByRole("button", { name: "Done" }).click();
      await settings.waitFor({ state: "detached" });
      await page.keyboard.press("Control+Shift+p");
      const search = page.getByRole("dialog", { name: "Search actions" });
      await search.getByRole("textbox", { name: "Search actions" }).fill("settings");
      await search.getByRole("option", { name: /^Open Settings/ }).click();
      await page.getByRole("dialog", { name: "Settings" }).waitFor();
      await page.getByRole("dialog", { name: "Settings" }).getByRole("button", { name: "Done" }).click();

      // Quick: its steps instead of tabs, each opened from the step list.
      await page.getByRole("radiogroup", { name: "Workspace" }).getByRole("radio", { name: "Quick" }).click();
      await page.getByText("What do you want to do?").waitFor();
      await page.screenshot({ path: path.join(screenshots, "walk-quick.png") });
      const steps = await page.locator(".step-card:not([disabled]):not([aria-disabled='true'])").evaluateAll((cards) => cards.map((c) => c.querySelector("strong, .step-card__title")?.textContent?.trim() ?? c.textContent.trim()));
      assert.ok(steps.length >= 3, `the Quick steps: ${steps}`);
      for (const step of steps) {
        await page.locator(".step-card", { hasText: step }).first().click();
        await drawn(page);
        await page.screenshot({ path: path.join(screenshots, `walk-quick-${slug(step)}.png`) });
        const all = page.getByRole("button", { name: "All steps" });
        if (await all.isVisible()) await all.click();
        await page.getByText("What do you want to do?").waitFor();
      }
      assert.ok(studio.length > steps.length, `Studio ${studio} against Quick ${steps}`);
    },
  },
];
