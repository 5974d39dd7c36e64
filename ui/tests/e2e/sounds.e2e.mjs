// The Music tab against the real back end: the library's catalogue (served by
// the test) filtered, previewed and added with its credit from a file already
// in the cache; the built-in sounds rendered by FFmpeg, one added, and a mix
// preset applied; offline with nothing stored, the note and the sounds open.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { ffmpeg } from "./ffmpeg.mjs";
import { command, open_home, open_saved_episode, until } from "./page_commands.mjs";

const scripts = mkdtempSync(path.join(tmpdir(), "kavra-sounds-e2e-"));
const answers = path.join(scripts, "answers.json");
const LIBRARY_BASE = "https://library.razozadud.com/library/";

function make_video(name = "talk.mp4") {
  const file = path.join(scripts, name);
  ffmpeg(["-f", "lavfi", "-i", "color=c=navy:s=320x180:r=30:d=30", "-f", "lavfi", "-i", "sine=frequency=300:duration=30",
    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", file]);
  return { path: file, fileName: name, durationSec: 30, hasVideo: true, hasAudio: true, width: 320, height: 180 };
}

function make_bed() {
  const file = path.join(scripts, "calm-morning.m4a");
  ffmpeg(["-f", "lavfi", "-i", "sine=frequency=220:duration=20", "-ac", "2", "-c:a", "aac", file]);
  return readFileSync(file);
}

const item = (over) => ({
  author: "Mira Vale", kind: "music", mood: "calm", duration: 20, licence: "CC0-1.0", source: "https://sounds.example.test/page",
  sourceName: "Example sounds", sha256: "0".repeat(64), size: 1, peaks: [0.2, 0.6, 1, 0.4, 0.3, 0.8], ...over,
});

function episode(video, words = []) {
  return {
    id: "p-sounds", name: "Sounds", aspect: "16:9", fps: 30, createdAt: 1_700_000_000_000, updatedAt: 1_700_000_000_000,
    tracks: [
      { kind: "text", label: "Text", clips: [] },
      { kind: "captions", label: "Captions", clips: [] },
      { kind: "video", label: "Video", clips: [{ id: "v1", label: "talk", start: 0, end: 30, inPoint: 0, source: video, linkId: "L1", words }] },
      { kind: "audio", label: "Sound", clips: [{ id: "a1", label: "talk", start: 0, end: 30, inPoint: 0, source: video, linkId: "L1" }] },
      { kind: "music", label: "Music", clips: [] },
    ],
  };
}

async function open_doc(page, file, doc) {
  await open_saved_episode(page, file, doc, { answers, ready: page.locator('[data-clip-id="v1"]') });
}

async function saved(page, file) {
  const before = await command(page, "open_project", { path: file });
  await page.keyboard.press("Control+s");
  const text = await until(async () => {
    const now = await command(page, "open_project", { path: file });
    return now !== before && !JSON.parse(now).unsaved ? now : null;
  }, "the save", 30_000);
  return JSON.parse(text);
}

const toast = (page, text) => page.getByText(text, { exact: true }).first().waitFor({ timeout: 60_000 });
const music_clips = (doc) => doc.tracks.filter((t) => t.kind === "music").flatMap((t) => t.clips).sort((a, b) => a.start - b.start);

export const tests = [
  {
    name: "a library bed is found, previewed and added with its credit; a built-in sound is added and a mix preset applied",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, server, screenshots }) {
      const video = make_video();
      const bed = make_bed();
      // The bed is already in the library cache, with its real digest and size.
      const library = path.join(server.home, "cache", "com.razozadud.kavra.rozovav", "library");
      mkdirSync(library, { recursive: true });
      writeFileSync(path.join(library, "calm-morning.m4a"), bed);
      const catalog = {
        version: 1,
        items: [
          item({ id: "calm", file: "music/calm-morning.m4a", title: "Calm Morning", bpm: 100, sha256: createHash("sha256").update(bed).digest("hex"), size: bed.length }),
          item({ id: "dark", file: "music/dark-drive.m4a", title: "Dark Drive", mood: "dark", bpm: 140 }),
          item({ id: "paid", file: "music/paid.m4a", title: "Paid Tune", licence: "CC-BY-4.0" }),
          item({ id: "pop", file: "sfx/pop.m4a", title: "Bubble Pop", kind: "sfx", mood: "ui", duration: 0.4 }),
        ],
      };
      const previews = [];
      await page.route(`${LIBRARY_BASE}catalog.json`, (route) => route.fulfill({ json: catalog, headers: { "Access-Control-Allow-Origin": "*" } }));
      await page.route(`${LIBRARY_BASE}music/**`, (route) => {
        previews.push(route.request().url());
        return route.fulfill({ body: bed, contentType: "audio/mp4", headers: { "Access-Control-Allow-Origin": "*" } });
      });
      await open_home(page, url);
      const file = path.join(scripts, "Sounds.kavra");
      await open_doc(page, file, episode(video));
      await page.getByRole("button", { name: "Music", exact: true }).click();
      const panel = page.getByRole("region", { name: "Music" });

      // The list: CC0 items of this kind only, then narrowed by search and tempo.
      await panel.getByRole("button", { name: "Add Calm Morning" }).waitFor();
      assert.equal(await panel.getByText("Paid Tune").count(), 0);
      assert.equal(await panel.getByText("Bubble Pop").count(), 0);
      await panel.getByRole("group", { name: "Tempo and length" }).getByRole("button", { name: "Fast" }).click();
      await panel.getByRole("button", { name: "Add Calm Morning" }).waitFor({ state: "detached" });
      await panel.getByRole("button", { name: "Add Dark Drive" }).waitFor();
      await panel.getByRole("group", { name: "Tempo and length" }).getByRole("button", { name: "Fast" }).click();
      await panel.getByRole("searchbox", { name: "Search music" }).fill("  MIRA ");
      await panel.getByRole("button", { name: "Add Calm Morning" }).waitFor();
      await panel.getByRole("searchbox", { name: "Search music" }).fill("calm");
      await panel.getByRole("button", { name: "Add Dark Drive" }).waitFor({ state: "detached" });

      // The preview streams the item's address on the library server.
      await panel.getByRole("button", { name: "Play Calm Morning" }).click();
      await until(async () => previews.length > 0 || null, "the preview request", 20_000);
      assert.match(previews[0], /music\/calm-morning\.m4a$/);
      await panel.getByRole("button", { name: "About Calm Morning" }).click();
      await panel.getByRole("dialog", { name: "About Calm Morning" }).getByText("CC0 1.0 (public domain). Free for commercial use, no credit needed.").waitFor();
      await page.screenshot({ path: path.join(screenshots, "sounds-0-library.png") });
      await panel.getByRole("button", { name: "Close" }).click();

      await panel.getByRole("button", { name: "Add Calm Morning" }).click();
      await toast(page, "Added Calm Morning at the playhead.");

      // A built-in sound, rendered on first use, added at the playhead.
      await panel.getByRole("button", { name: "Add Ding" }).waitFor({ timeout: 240_000 });
      await panel.getByRole("button", { name: "Add Ding" }).click();
      await toast(page, "Added Ding at the playhead.");
      await panel.getByRole("group", { name: "Mix" }).getByRole("button", { name: "Music under voice" }).click();
      await toast(page, "Music under voice mix on.");
      await page.screenshot({ path: path.join(screenshots, "sounds-1-built-in.png") });

      const doc = await saved(page, file);
      const music = music_clips(doc);
      assert.equal(music.length, 2);
      const lib = music.find((c) => c.label === "Calm Morning");
      // Wherever the playhead stood, the bed ends 12 s later or at the video's end.
      const length = Math.min(12, 30 - lib.start);
      assert.ok(Math.abs(lib.end - lib.start - length) < 1e-6, `the bed runs ${lib.start}–${lib.end}`);
      assert.equal(lib.fadeOut, Math.min(2, length / 4));
      assert.deepEqual(lib.source.credit, { source: "Kavra library", title: "Calm Morning", author: "Mira Vale", pageUrl: "https://sounds.example.test/page", licence: "CC0-1.0" });
      assert.equal(lib.source.path, path.join(library, "calm-morning.m4a"));
      const ding = music.find((c) => c.label === "Ding");
      assert.ok(Math.abs(ding.end - ding.start - 1.2) < 0.1, `ding lasts ${ding.end - ding.start}`);
      assert.deepEqual(music.map((c) => c.volume), [0.15, 0.15]);
      assert.equal(doc.tracks.find((t) => t.kind === "audio").clips[0].volume, 1);
    },
  },
  {
    name: "offline with no stored catalogue, the built-in sounds open under the note; the stock card shows, and a media idea is placed",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, screenshots }) {
      const video = make_video("harbour.mp4");
      const said = [["we", 4], ["walked", 4.4], ["along", 4.9], ["the", 5.3], ["harbour", 5.5], ["today", 6.1]];
      const words = said.map(([text, start]) => ({ text, start, end: start + 0.3 }));
      await page.route(`${LIBRARY_BASE}**`, (route) => route.abort("internetdisconnected"));
      await open_home(page, url);
      const file = path.join(scripts, "Offline.kavra");
      const doc = episode(video, words);
      await open_doc(page, file, doc);
      await page.getByRole("button", { name: "Music", exact: true }).click();
      const panel = page.getByRole("region", { name: "Music" });
      await panel.getByText("You're offline. These built-in sounds work without the internet.").waitFor();
      await panel.getByRole("group", { name: "Mix" }).waitFor();
      await panel.getByRole("button", { name: "Add Calm pad" }).waitFor({ timeout: 240_000 });
      await page.screenshot({ path: path.join(screenshots, "sounds-2-offline.png") });

      await page.getByRole("button", { name: "Media", exact: true }).click();
      await page.getByRole("radio", { name: "Stock" }).click();
      await page.getByRole("region", { name: "Free stock footage" }).waitFor();
      await page.screenshot({ path: path.join(screenshots, "sounds-3-stock-card.png") });

      // The spoken word with the user's own file named like it: a thumbnail to place there.
      await page.getByRole("radio", { name: "Your media" }).click();
      const ideas = page.getByRole("group", { name: "Show it while you say it" });
      await ideas.locator(".broll__when", { hasText: "“harbour”" }).getByText("0:05").waitFor();
      assert.equal(await ideas.getByRole("button", { name: "Find stock" }).count(), 0);
      const match = ideas.getByRole("button", { name: "Add harbour.mp4 here" });
      await match.locator(".broll__thumb img").waitFor({ timeout: 60_000 });
      await match.hover();
      await match.locator(".broll__add").waitFor();
      await page.screenshot({ path: path.join(screenshots, "sounds-4-media-ideas.png") });
      await match.click();
      await toast(page, "Added harbour over your video.");
      const placed = (await saved(page, file)).tracks.filter((t) => t.kind === "video").flatMap((t) => t.clips).find((c) => c.id !== "v1");
      assert.equal(placed.start, 5.5);
      assert.equal(placed.source.path, video.path);
    },
  },
];
