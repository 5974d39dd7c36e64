// Connecting a Kestrow workspace from Settings, against the fake service
// (kavra-fakes) with the back end's keychain in a test keyring.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { command } from "./page_commands.mjs";
import { FAKE_KESTROW_KEY, start_fakes } from "./fakes.mjs";

const fakes = await start_fakes();
process.on("exit", () => fakes.stop());

async function open_settled(page, url) {
  await page.addInitScript(() => {
    if (!localStorage.getItem("kavra.settings"))
      localStorage.setItem(
        "kavra.settings",
        JSON.stringify({ mode: "quick", keys: { preset: "premiere", custom: {} }, firstReel: {}, eulaAccepted: 1, setupDone: true, autoUpdate: false }),
      );
  });
  await page.goto(url);
  await page.getByRole("status", { name: /is starting/ }).waitFor({ state: "detached" });
}

async function kestrow_section(page) {
  await page.getByRole("button", { name: "Settings" }).first().click();
  await page.getByRole("dialog", { name: "Settings" }).waitFor();
  const section = page.locator("section", { has: page.getByRole("heading", { name: "Kestrow", exact: true }) });
  await section.scrollIntoViewIfNeeded();
  return section;
}

// Whether any file under `folder` holds `text`.
function found_in(folder, text) {
  for (const name of readdirSync(folder)) {
    const file = path.join(folder, name);
    const info = statSync(file);
    if (info.isDirectory() ? found_in(file, text) : info.isFile() && readFileSync(file).includes(text)) return true;
  }
  return false;
}

export const tests = [
  {
    name: "Settings connects a Kestrow workspace and keeps the key in the keychain",
    server: { keyring: true },
    async run({ page, url, server, screenshots }) {
      await fakes.kestrow_reset();
      await open_settled(page, url);
      let section = await kestrow_section(page);
      await section.getByText("Not set up yet.").waitFor();
      const address = section.getByRole("textbox", { name: "Kestrow address" });

      await address.fill("http://kestrow.example");
      await address.blur();
      await section.getByRole("alert").filter({ hasText: "The address starts with https://, for example " }).waitFor();

      await address.fill(`${fakes.kestrow}//`);
      await address.press("Enter");
      const key = section.getByLabel("Kestrow API key");
      await key.waitFor();
      assert.equal(await page.evaluate(() => localStorage.getItem("kavra.kestrow.url")), fakes.kestrow);
      assert.equal(await section.getByRole("alert").count(), 0);

      await key.fill("kstlive_not0the0right0key");
      await section.getByRole("button", { name: "Connect" }).click();
      await section
        .getByRole("alert")
        .filter({ hasText: "Kestrow didn't recognise that key. Copy it again from Kestrow > Settings > API keys." })
        .waitFor();

      await key.fill(`  ${FAKE_KESTROW_KEY}  `);
      await key.press("Enter");
      await section.getByText("Connected to Maya's Podcasts").waitFor();
      await section.getByText("maya@example.com").waitFor();
      await section.screenshot({ path: path.join(screenshots, "settings-kestrow-connected.png") });
      assert.ok(!found_in(server.home, FAKE_KESTROW_KEY), "the key is in no file of the program");
      assert.ok(!(await page.evaluate((k) => JSON.stringify({ ...localStorage }).includes(k), FAKE_KESTROW_KEY)));
      const seen = await fakes.kestrow_seen();
      const me = seen.filter((r) => r.path === "/v1/me");
      assert.equal(me.at(-1).headers.Authorization, `Bearer ${FAKE_KESTROW_KEY}`);
      assert.ok(seen.filter((r) => r.path === "/v1/openapi.json").every((r) => !("Authorization" in r.headers)));

      // The key is in the keychain: a new page finds the workspace connected,
      // and the brands and their reach come from the service.
      await page.reload();
      await page.getByRole("status", { name: /is starting/ }).waitFor({ state: "detached" });
      section = await kestrow_section(page);
      await section.getByText("Connected to Maya's Podcasts").waitFor();
      const brands = await command(page, "kestrow_clients", { base: fakes.kestrow });
      assert.deepEqual(brands.map((b) => b.name), ["Morning Show", "Night Talks"]);
      const reach = await command(page, "kestrow_video_reach", { base: fakes.kestrow, clientId: "cl_1" });
      assert.deepEqual(reach, { video: ["Instagram", "YouTube"], noVideo: ["LinkedIn"], maxVideoBytes: 300000000 });

      // A service that fails while the key is stored still reads as connected.
      await fakes.kestrow_fault("GET /v1/me", { status: 503, times: 1 });
      await page.reload();
      await page.getByRole("status", { name: /is starting/ }).waitFor({ state: "detached" });
      section = await kestrow_section(page);
      await section.getByText("Kestrow had a problem. Please try again.").waitFor();
      await section.getByText("Connected", { exact: true }).waitFor();

      await section.getByRole("button", { name: "Disconnect" }).click();
      await section.getByLabel("Kestrow API key").waitFor();
      await section.getByRole("button", { name: "Open Kestrow" }).click();
      // the opener runs off the back end's dispatcher: wait for its record
      for (const until = Date.now() + 20_000; server.opened().length === 0 && Date.now() < until; )
        await new Promise((r) => setTimeout(r, 100));
      assert.deepEqual(server.opened(), [`${fakes.kestrow}/settings`]);
      await section.screenshot({ path: path.join(screenshots, "settings-kestrow-key.png") });
      const status = await command(page, "kestrow_status", { base: fakes.kestrow });
      assert.equal(status.connected, false, "the key left the keychain");
    },
  },
  {
    name: "Send all to Kestrow queues the exported reels and the worker posts each once",
    server: { keyring: true },
    async run({ page, url, server, screenshots }) {
      await fakes.kestrow_reset();
      await page.addInitScript((base) => localStorage.setItem("kavra.kestrow.url", base), fakes.kestrow);
      await open_settled(page, url);
      await command(page, "kestrow_connect", { base: fakes.kestrow, token: FAKE_KESTROW_KEY });

      // A plan whose two reels are exported, as the reel plan leaves it.
      const out = path.join(server.home, "reels");
      mkdirSync(out, { recursive: true });
      const reel_file = (name) => {
        const file = path.join(out, name);
        const made = spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=180x320:rate=10:duration=2", "-pix_fmt", "yuv420p", file]);
        assert.equal(made.status, 0, String(made.stderr));
        return file;
      };
      const files = [reel_file("01 First.mp4"), reel_file("02 Second.mp4")];
      const now = Date.now();
      const moment = (id, start, title) => ({ id, title, start, end: start + 2, hookScore: 60, reasons: [], sentences: [{ text: `${title}.`, start, end: start + 2, words: [], complete: true }] });
      const reel = (id, i, title) => ({ id, moment: moment(`mo${i}`, i * 10, title), aspect: "9:16", captionStyle: "bold-pop", speakerView: false, selected: true, outputPath: files[i] });
      const plan = {
        version: 1,
        status: "ready",
        source: { path: path.join(server.home, "talk.mp4"), fileName: "talk.mp4", durationSec: 600, hasVideo: true, hasAudio: true, width: 1920, height: 1080 },
        words: [],
        reels: [reel("rp1", 0, "First"), reel("rp2", 1, "Second")],
        export: { preset: "reel", quality: "standard", folder: out },
        createdAt: now,
      };
      const doc = { format: "kavra-project", version: 1, id: "p-plan", name: "talk · reel plan", subtitle: "Reel plan", aspect: "9:16", captionStyle: "clean", createdAt: now, updatedAt: now, tracks: [], reelPlan: plan };
      await command(page, "autosave_project", { id: doc.id, json: JSON.stringify(doc) });
      await page.reload();
      await page.getByRole("heading", { name: "Recent episodes" }).waitFor();
      await page.getByText("talk · reel plan").first().click();
      await page.getByText("Your reel plan").waitFor();

      const send = page.getByRole("button", { name: "Send all 2 to Kestrow" });
      await send.waitFor({ timeout: 30_000 });
      await send.click();
      await page.getByText("Sending 2 reels to Kestrow. It keeps going if you close Kavra.").waitFor();
      await page.screenshot({ path: path.join(screenshots, "reelplan-kestrow-sent.png") });

      let jobs = [];
      for (const until = Date.now() + 120_000; Date.now() < until; await new Promise((r) => setTimeout(r, 250))) {
        jobs = await command(page, "kestrow_jobs");
        if (jobs.length === 2 && jobs.every((j) => j.state === "sent" || j.state === "failed")) break;
      }
      assert.deepEqual(jobs.map((j) => [j.state, j.error]), [["sent", null], ["sent", null]]);
      assert.deepEqual(jobs.map((j) => j.package.videoPath).sort(), files);
      const seen = await fakes.kestrow_seen();
      const posts = seen.filter((r) => r.method === "POST" && r.path === "/v1/posts");
      assert.equal(posts.length, 2, "one post per reel");
      assert.deepEqual(posts.map((r) => r.headers["Idempotency-Key"]).sort(), jobs.map((j) => j.id).sort());
      assert.ok(jobs.every((j) => j.postId && j.videoMediaId && j.coverMediaId), "video and cover uploaded, post made");
      const queue = readFileSync(path.join(server.home, "data", "com.razozadud.kavra.rozovav", "kestrow-queue.json"), "utf8");
      assert.ok(!queue.includes(FAKE_KESTROW_KEY), "the queue holds no secret");

      const refreshed = await command(page, "kestrow_refresh");
      assert.deepEqual(refreshed.map((j) => j.remoteStatus), ["draft", "draft"]);
      assert.equal(await command(page, "kestrow_remove", { jobId: jobs[0].id }), null);
      assert.equal((await command(page, "kestrow_jobs")).length, 1);
    },
  },
];
