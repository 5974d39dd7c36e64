// Projects through the real back end: saved projects listed newest first with
// their summaries, and a project whose media moved finding them again.
import assert from "node:assert/strict";
import { mkdirSync, renameSync, writeFileSync } from "node:fs";
import path from "node:path";
import { command, NEW_USER, open_home } from "./page_commands.mjs";

// A 1 by 1 PNG picture.
const PNG = Buffer.from(
  "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478" +
    "9c63f8cfc0f01f00050001ff89993d1d0000000049454e44ae426082",
  "hex",
);

// The media file as the preview would load it, or null when the page may not.
async function fetch_asset(page, file) {
  return page.evaluate(async (file) => {
    const response = await fetch("/asset/" + encodeURIComponent(file));
    return response.ok ? response.text() : null;
  }, file);
}

function project({ id, name, updatedAt, clips }) {
  return {
    format: "kavra-project",
    version: 1,
    id,
    name,
    aspect: "9:16",
    createdAt: updatedAt,
    updatedAt,
    tracks: [
      { id: "v1", kind: "video", clips },
      { id: "a1", kind: "audio", clips: [] },
    ],
  };
}

function clip(id, source, start, end) {
  return { id, kind: "video", start, end, in: 0, out: end - start, source };
}

function media(file, bytes) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, bytes);
  const picture = file.endsWith(".png");
  return { path: file, sizeBytes: bytes.length, durationSec: picture ? 0 : 10, width: 1080, height: 1920, hasVideo: !picture };
}

export const tests = [
  {
    name: "projects saved through the commands appear on Home newest first with their summaries",
    async run({ page, url, server }) {
      await open_home(page, url, NEW_USER);
      const now = Date.now();
      const cam = media(path.join(server.home, "media", "cam.mp4"), "0123456789");
      const photo = media(path.join(server.home, "media", "cover.png"), PNG);
      const saved = [
        project({ id: "p-old", name: "Pilot", updatedAt: now - 3 * 86_400_000, clips: [] }),
        project({ id: "p-new", name: "Episode 3", updatedAt: now - 5 * 60_000, clips: [clip("c1", photo, 0, 42.5)] }),
        project({ id: "p-mid", name: "Episode 2", updatedAt: now - 2 * 3_600_000, clips: [clip("c1", cam, 0, 8), clip("c2", cam, 8, 20)] }),
      ];
      for (const doc of saved) assert.equal(await command(page, "autosave_project", { id: doc.id, json: JSON.stringify(doc) }), null);

      const list = await command(page, "list_projects");
      assert.deepEqual(
        list.map(({ id, name, durationSec, clipCount }) => ({ id, name, durationSec, clipCount })),
        [
          { id: "p-new", name: "Episode 3", durationSec: 42.5, clipCount: 1 },
          { id: "p-mid", name: "Episode 2", durationSec: 20, clipCount: 2 },
          { id: "p-old", name: "Pilot", durationSec: 0, clipCount: 0 },
        ],
      );
      assert.deepEqual(list[0].coverSource, photo);
      assert.equal(list[2].coverSource, null);

      // Home reads the list each time it shows.
      await page.reload();
      await page.getByRole("heading", { name: "Recent episodes" }).waitFor();
      const cards = page.locator(".recent");
      assert.deepEqual(await cards.locator(".recent__name").allInnerTexts(), ["Episode 3", "Episode 2", "Pilot"]);
      const lines = await cards.evaluateAll((all) => all.map((card) => card.querySelector(".recent__text > span:last-child").textContent));
      assert.deepEqual(lines, ["0:43 · edited 5 min ago", "0:20 · edited 2 hours ago", "0:00 · edited 3 days ago"]);
      // The list let the page load the cover picture.
      const cover = cards.first().locator("img.recent__cover");
      await cover.waitFor();
      await page.waitForFunction((img) => img.complete, await cover.elementHandle());
      assert.ok(await cover.evaluate((img) => img.naturalWidth > 0), "the cover picture did not load");
    },
  },
  {
    name: "a project whose media moved finds them again",
    async run({ page, url, server }) {
      await page.goto(url);
      const show = path.join(server.home, "Shows");
      const cam = media(path.join(show, "raw", "cam.mp4"), "camera bytes");
      const file = path.join(show, "ep4", "ep4.kavra");
      const doc = project({ id: "p-ep4", name: "Episode 4", updatedAt: 1_700_000_000_000, clips: [clip("c1", cam, 0, 10)] });
      assert.equal(await command(page, "save_project_as", { path: file, json: JSON.stringify(doc) }), null);

      // The whole show folder moves: its relative media paths find the media again.
      const moved = path.join(server.home, "Moved");
      assert.equal(await fetch_asset(page, cam.path), null);
      renameSync(show, moved);
      const opened = JSON.parse(await command(page, "open_project", { path: path.join(moved, "ep4", "ep4.kavra") }));
      const source = opened.tracks[0].clips[0].source;
      assert.equal(source.path, path.join(moved, "raw", "cam.mp4"));
      assert.equal(source.relPath, "../raw/cam.mp4");
      // Opening the project is what lets the preview load its media.
      assert.equal(await fetch_asset(page, source.path), "camera bytes");

      // Media moved on their own: the project reports them missing, and a chosen folder finds them again.
      const elsewhere = path.join(server.home, "Elsewhere");
      mkdirSync(path.join(elsewhere, "day 1"), { recursive: true });
      renameSync(path.join(moved, "raw", "cam.mp4"), path.join(elsewhere, "day 1", "cam.mp4"));
      const again = JSON.parse(await command(page, "open_project", { path: path.join(moved, "ep4", "ep4.kavra") }));
      const lost = again.tracks[0].clips[0].source;
      assert.deepEqual(await command(page, "files_exist", { paths: [lost.path] }), [false]);
      const found = await command(page, "find_media", {
        folder: elsewhere,
        wanted: [{ name: path.basename(lost.path), size: lost.sizeBytes }],
      });
      assert.deepEqual(found, [path.join(elsewhere, "day 1", "cam.mp4")]);
    },
  },
  {
    name: "an episode named in Hindi draws with the program's own Devanagari face on Home",
    async run({ page, url, context, screenshots }) {
      await open_home(page, url, NEW_USER);
      const name = "आज की बात: पॉडकास्ट";
      const doc = project({ id: "p-hindi", name, updatedAt: Date.now() - 60_000, clips: [] });
      assert.equal(await command(page, "autosave_project", { id: doc.id, json: JSON.stringify(doc) }), null);
      await page.reload();
      await page.getByRole("heading", { name: "Recent episodes" }).waitFor();
      const card = page.locator(".recent__name");
      assert.equal(await card.innerText(), name);
      await page.evaluate(() => document.fonts.ready);

      // The fonts Chromium really drew the name with: the letters come from the
      // face the program ships, not from a system font this machine may lack.
      const cdp = await context.newCDPSession(page);
      await cdp.send("DOM.enable");
      await cdp.send("CSS.enable");
      const { root } = await cdp.send("DOM.getDocument", { depth: -1 });
      const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector: ".recent__name" });
      const { fonts } = await cdp.send("CSS.getPlatformFontsForNode", { nodeId });
      const devanagari = fonts.find((font) => font.familyName.startsWith("Noto Sans Devanagari"));
      assert.ok(devanagari?.isCustomFont, `drawn with ${JSON.stringify(fonts)}`);
      assert.ok(devanagari.glyphCount >= 8, `only ${devanagari.glyphCount} glyphs from ${devanagari.familyName}`);
      // After the reload the splash lies over Home until it goes by itself: the picture is of the card.
      await page.getByRole("status", { name: "Kavra Rozovav is starting" }).waitFor({ state: "detached" });
      await page.locator(".recent").first().screenshot({ path: path.join(screenshots, "home-hindi-episode.png") });
    },
  },
];
