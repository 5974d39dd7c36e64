// The preview pane through the real back end: an episode of two FFmpeg-made
// clips plays in real video elements that stay near the playhead, across the
// cut, and a heavy source gets a light copy that the preview plays.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

const scripts = mkdtempSync(path.join(tmpdir(), "kavra-preview-e2e-"));
const answers = path.join(scripts, "answers.json");
const SETTINGS = "kavra.settings";

function make_clip(name, seconds, video, extra = []) {
  const file = path.join(scripts, name);
  const run = spawnSync("ffmpeg", [
    "-v", "error", "-y",
    "-f", "lavfi", "-i", `${video}:d=${seconds}`,
    "-f", "lavfi", "-i", `sine=frequency=440:sample_rate=48000:duration=${seconds}`,
    "-c:v", "libx264", "-preset", "ultrafast", "-g", "15", ...extra, "-c:a", "aac", "-shortest", file,
  ]);
  if (run.status !== 0) throw new Error(`ffmpeg failed: ${run.stderr}`);
  return file;
}

async function open_episode(page, url, files) {
  writeFileSync(answers, JSON.stringify([files]));
  await page.addInitScript(
    ([key, value]) => {
      if (!localStorage.getItem(key)) localStorage.setItem(key, value);
    },
    [SETTINGS, JSON.stringify({ mode: "craft", keys: { preset: "premiere", custom: {} }, keysNote: "seen", firstReel: {}, eulaAccepted: 1, setupDone: true })],
  );
  await page.goto(url);
  await page.getByRole("button", { name: /^Empty episode/ }).click();
  await page.getByRole("toolbar", { name: "Timeline tools" }).waitFor();
  await page.locator(".track--video .track__lane").first().click({ button: "right", position: { x: 300, y: 20 } });
  await page.getByRole("menuitem", { name: "Import media" }).click();
  await page.locator(".track--video").first().locator(".clip").nth(files.length - 1).waitFor();
}

/** The playhead (from the transport's timecode) and the shown video's timeline time, read in one go. */
async function positions(page) {
  return page.evaluate(() => {
    const text = document.querySelector("[aria-label='Playhead time']").textContent;
    const [h, m, s, f] = text.split(":").map(Number);
    const playhead = h * 3600 + m * 60 + s + f / 30;
    const video = document.querySelector(".frame__live video.is-ready");
    return { playhead, video: video ? video.currentTime : null, clip: video?.dataset.clip ?? null, paused: video?.paused ?? null };
  });
}

async function seek_ruler(page, t) {
  const scale = await page.evaluate(() => {
    const clip = document.querySelectorAll(".track--video .clip")[0];
    return (clip.getBoundingClientRect().width + 2) / 3;
  });
  const br = await page.locator(".ruler").boundingBox();
  await page.mouse.click(br.x + 12 + t * scale, br.y + br.height / 2);
}

const transport = (page, name) => page.locator("[data-transport]").getByRole("button", { name, exact: true });

export const tests = [
  {
    name: "two clips play in sync with the playhead, pause, seek and play across the cut",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, screenshots }) {
      const a = make_clip("first.mp4", 3, "testsrc2=s=320x180:r=30", ["-pix_fmt", "yuv420p"]);
      const b = make_clip("second.mp4", 3, "color=c=darkgreen:s=320x180:r=30", ["-pix_fmt", "yuv420p"]);
      await open_episode(page, url, [a, b]);
      await page.locator(".frame__live video.is-ready").waitFor();
      await seek_ruler(page, 0);
      await transport(page, "Play").click();
      await page.waitForTimeout(2000);
      const during = await positions(page);
      assert.ok(during.playhead > 1.2, `the playhead only reached ${during.playhead}`);
      assert.equal(during.paused, false);
      // The first clip starts at 0 from its own start: media time is timeline time.
      assert.ok(Math.abs(during.video - during.playhead) <= 0.25 + 0.05, `video ${during.video} vs playhead ${during.playhead}`);
      await page.screenshot({ path: path.join(screenshots, "preview-playing.png") });

      await transport(page, "Pause").click();
      const paused = await positions(page);
      await page.waitForTimeout(300);
      const still = await positions(page);
      assert.equal(still.playhead, paused.playhead, "the playhead moved while paused");
      assert.equal(still.paused, true);

      // Seek to just before the cut, then play through it into the second clip.
      await seek_ruler(page, 2.5);
      await page.waitForFunction(() => {
        const v = document.querySelector(".frame__live video.is-ready");
        return v && Math.abs(v.currentTime - 2.5) < 0.1;
      });
      await transport(page, "Play").click();
      await page.waitForFunction(
        () => document.querySelector(".frame__live video.is-ready")?.dataset.clip !== document.querySelectorAll(".track--video .clip")[0].dataset.clipId &&
          Number(document.querySelector("[aria-label='Playhead time']").textContent.split(":")[2]) >= 4,
        null,
        { timeout: 8000 },
      );
      const after = await positions(page);
      assert.ok(after.playhead >= 4 && after.playhead < 6, `playhead ${after.playhead}`);
      // The second clip begins at 3 s on the timeline and at 0 in its file.
      assert.ok(Math.abs(after.video + 3 - after.playhead) <= 0.3, `video ${after.video} vs playhead ${after.playhead}`);
      await transport(page, "Pause").click();
    },
  },
  {
    name: "a 10-bit source gets a light copy that the preview then plays",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url }) {
      const heavy = make_clip("ten bit.mp4", 3, "testsrc2=s=640x360:r=30", ["-pix_fmt", "yuv420p10le", "-profile:v", "high10"]);
      await open_episode(page, url, [heavy]);
      await page.waitForFunction(() => Object.keys(JSON.parse(localStorage.getItem("kavra.proxies") ?? "{}")).length === 1, null, { timeout: 60000 });
      const proxies = await page.evaluate(() => JSON.parse(localStorage.getItem("kavra.proxies")));
      const [source, proxy] = Object.entries(proxies)[0];
      assert.ok(source.endsWith("ten bit.mp4"), source);
      assert.match(proxy, /proxies\/.+\.mp4$/);
      // The preview now plays the proxy.
      await page.waitForFunction((p) => decodeURIComponent(document.querySelector(".frame__live video")?.getAttribute("src") ?? "").endsWith(p), proxy);
    },
  },
];
