// The shell around the editor in serve mode: the settings screen (kept across a
// reload), the performance panel's speed test, the AI pack setup against a
// loopback mirror, and the output page for a fake second monitor.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { command, NEW_USER, open_settled, SETTINGS, until } from "./page_commands.mjs";
import { at_exit } from "./at_exit.mjs";

const scratch = mkdtempSync(path.join(tmpdir(), "kavra-e2e-settings-"));
at_exit(() => rmSync(scratch, { recursive: true, force: true }));

const EXPORTS = path.join(scratch, "Exports");
mkdirSync(EXPORTS, { recursive: true });
writeFileSync(path.join(scratch, "answers.json"), JSON.stringify([EXPORTS]));

// A new user's settings, with no update check.
const SEEDED = { ...NEW_USER, autoUpdate: false };

async function open_settings(page) {
  await page.getByRole("button", { name: "Settings" }).first().click();
  await page.getByRole("dialog", { name: "Settings" }).waitFor();
}

// Stand-in model files on a loopback mirror, and a catalogue with their digests.
async function model_mirror(files) {
  const bodies = new Map();
  const catalogue = [];
  for (const [key, list] of Object.entries(files)) {
    const group = { key, files: [] };
    for (const { name, bytes, digest = true } of list) {
      const body = Buffer.alloc(bytes, name);
      bodies.set(`/models.example/packs/${name}`, body);
      group.files.push({
        folder: "test",
        name,
        url: `https://models.example/packs/${name}`,
        sha256: digest ? createHash("sha256").update(body).digest("hex") : "",
        size: bytes,
      });
    }
    catalogue.push(group);
  }
  // slow enough that the screen shows the transfer
  const server = http.createServer((req, res) => {
    const body = bodies.get(req.url);
    if (!body) return res.writeHead(404).end();
    res.writeHead(200, { "Content-Length": body.length, "Content-Type": "application/octet-stream" });
    let at = 0;
    const step = () => {
      if (at >= body.length) return res.end();
      const next = Math.min(body.length, at + 256 * 1024);
      res.write(body.subarray(at, next));
      at = next;
      setTimeout(step, 60);
    };
    step();
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const file = path.join(scratch, `catalogue-${server.address().port}.json`);
  writeFileSync(file, JSON.stringify(catalogue));
  return { env: { KAVRA_MODEL_MIRROR: `http://127.0.0.1:${server.address().port}`, KAVRA_SETUP_CATALOGUE: file }, server };
}

const good_mirror = await model_mirror({
  captions: [{ name: "speech.bin", bytes: 3_000_000 }],
  faces: [{ name: "faces.onnx", bytes: 1_500_000 }],
  clean_voice: [{ name: "voice.rnnn", bytes: 800_000 }],
});
const undigested_mirror = await model_mirror({
  captions: [{ name: "speech2.bin", bytes: 500_000 }],
  faces: [{ name: "unknown.onnx", bytes: 500_000, digest: false }],
});
at_exit(() => {
  good_mirror.server.close();
  undigested_mirror.server.close();
});

export const tests = [
  {
    name: "settings change at once and are still set after a reload",
    env: { KAVRA_DIALOG_ANSWERS: path.join(scratch, "answers.json") },
    async run({ page, url, screenshots }) {
      await open_settled(page, url, SEEDED);
      await open_settings(page);
      const size = page.getByRole("slider", { name: "Interface size" });
      await size.focus();
      for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowRight");
      await page.locator("#settings-exports").getByRole("button", { name: "Choose folder" }).click();
      await page.locator("#settings-exports").getByText(EXPORTS).waitFor();
      const stored = await page.evaluate((key) => JSON.parse(localStorage.getItem(key)), SETTINGS);
      assert.equal(stored.uiScale, 1.15);
      assert.equal(stored.exportFolder, EXPORTS);
      await page.screenshot({ path: path.join(screenshots, "settings.png") });

      await page.reload();
      await page.getByRole("status", { name: /is starting/ }).waitFor({ state: "detached" });
      await open_settings(page);
      await page.getByText("115%").waitFor();
      await page.locator("#settings-exports").getByText(EXPORTS).waitFor();
      await page.getByRole("button", { name: "Ask every time" }).click();
      await page.getByText("We'll ask every time.").waitFor();
      await page.getByRole("button", { name: "Done" }).click();
      await page.getByRole("dialog", { name: "Settings" }).waitFor({ state: "detached" });
    },
  },
  {
    name: "the performance panel runs the speed test",
    async run({ page, url, screenshots }) {
      await open_settled(page, url, SEEDED);
      await open_settings(page);
      await page.getByRole("button", { name: "Performance", exact: true }).click();
      const panel = page.locator("#settings-performance");
      await panel.getByText(/threads per AI job/).waitFor();
      await panel.getByText(/ threads · .* memory \(/).waitFor();
      await panel.getByRole("button", { name: "Test this computer" }).click();
      await panel.getByRole("progressbar", { name: "Testing this computer…" }).waitFor();
      await panel.screenshot({ path: path.join(screenshots, "settings-performance-testing.png") });
      await panel.getByText(/^Exports now use the .*|HD clips /).waitFor({ timeout: 180_000 });
      await panel.getByRole("button", { name: "Test this computer" }).waitFor();
      await panel.screenshot({ path: path.join(screenshots, "settings-performance.png") });
    },
  },
  {
    name: "the AI pack setup shows its progress to the end",
    env: good_mirror.env,
    async run({ page, url, screenshots }) {
      await open_settled(page, url, SEEDED);
      const screen = page.getByRole("dialog", { name: "Getting Kavra Rozovav ready" });
      await screen.waitFor();
      await page.getByRole("progressbar", { name: /^Step \d of 3 · Downloading / }).waitFor();
      await page.screenshot({ path: path.join(screenshots, "setup-downloading.png") });
      await page.getByRole("dialog", { name: "Kavra Rozovav is ready" }).waitFor({ timeout: 60_000 });
      await page.getByRole("progressbar", { name: "Step 3 of 3 · All set" }).waitFor();
      assert.equal(await page.getByText("Ready", { exact: true }).count(), 3);
      await page.screenshot({ path: path.join(screenshots, "setup-done.png") });
      await page.getByRole("button", { name: "Start editing" }).click();
      await page.getByRole("dialog", { name: "Kavra Rozovav is ready" }).waitFor({ state: "detached" });
    },
  },
  {
    name: "the AI pack setup says why a file without a digest isn't installed",
    env: undigested_mirror.env,
    async run({ page, url, screenshots }) {
      await open_settled(page, url, SEEDED);
      // The good file installs, the other is never tried, and the run ends saying so.
      const screen = page.getByRole("dialog", { name: "Some AI tools couldn't be installed" });
      await screen.waitFor({ timeout: 30_000 });
      await screen.getByRole("progressbar", { name: "Step 2 of 2 · Couldn't install face tracking" }).waitFor();
      await screen.getByText("One AI tool can't be checked for safety yet, so it isn't downloaded. Editing and the tools already here keep working.").waitFor();
      assert.equal(await screen.getByText("Ready", { exact: true }).count(), 1);
      assert.equal(await screen.getByText("Not installed", { exact: true }).count(), 1);
      assert.equal(await screen.getByText(/Trying again/).count(), 0);
      assert.equal(await screen.getByRole("button", { name: /Pause|Resume/ }).count(), 0);
      await page.screenshot({ path: path.join(screenshots, "setup-no-digest.png") });
      await screen.getByRole("button", { name: "Start editing" }).click();
      await screen.waitFor({ state: "detached" });
    },
  },
  {
    name: "the output page opens for a fake second monitor and shows the scene it is sent",
    env: {
      KAVRA_FAKE_MONITORS: JSON.stringify([
        { name: "Desk", x: 0, y: 0, w: 1920, h: 1080 },
        { name: "TV", x: -1920, y: 0, w: 1920, h: 1080 },
      ]),
    },
    async run({ page, url, context, screenshots }) {
      await open_settled(page, url, SEEDED);
      const monitors = await command(page, "plugin:window|available_monitors");
      const current = await command(page, "plugin:window|current_monitor");
      const other = monitors.find((m) => m.position.x !== current.position.x || m.position.y !== current.position.y);
      assert.equal(other.name, "TV");
      await command(page, "open_output", { x: other.position.x, y: other.position.y, w: other.size.width, h: other.size.height });

      const output = await context.newPage();
      await output.goto(new URL("/#output", url).href);
      const stage = output.locator(".output-page");
      await stage.waitFor();
      assert.equal(await stage.getAttribute("data-scene"), "none");
      assert.equal(await output.evaluate(() => getComputedStyle(document.querySelector(".output-page")).backgroundColor), "rgb(0, 0, 0)");
      const sent = { project: { tracks: [] }, aspect: "16:9", duration: 12 };
      // The output page may not listen yet when the first events go: they are sent again until it shows a scene.
      await until(async () => {
        if ((await stage.getAttribute("data-scene")) !== "none") return true;
        await command(page, "plugin:event|emit_to", { target: "output", event: "output-scene", payload: sent });
        await command(page, "plugin:event|emit_to", { target: "output", event: "output-clock", payload: { time: 3.5, playing: true } });
        return false;
      }, "the output page's scene");
      assert.equal(await stage.getAttribute("data-scene"), "ready");
      assert.equal(await stage.getAttribute("data-time"), "3.5");
      // the page can make no sound
      assert.equal(await output.evaluate(() => typeof window.AudioContext), "undefined");
      await output.screenshot({ path: path.join(screenshots, "output-page.png") });
      await command(page, "close_output");
    },
  },
];
