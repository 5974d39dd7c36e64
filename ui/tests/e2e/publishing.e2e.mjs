// Connecting a Kestrow workspace from Settings, against the fake service
// (kavra-fakes) with the back end's keychain in a test keyring.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { ffmpeg } from "./ffmpeg.mjs";
import { command, NEW_USER, open_from_home, open_settled, tall_reel_clip, until } from "./page_commands.mjs";
import { FAKE_KESTROW_KEY, start_fakes } from "./fakes.mjs";
import { at_exit } from "./at_exit.mjs";

const fakes = await start_fakes();
// media, project files and the native dialogs' answers of the send test
const scratch = mkdtempSync(path.join(tmpdir(), "kavra-publish-e2e-"));
const dialog_answers = path.join(scratch, "answers.json");
at_exit(() => {
  fakes.stop();
  rmSync(scratch, { recursive: true, force: true });
});

// A new user's settings, with no update check.
const SEEDED = { ...NEW_USER, autoUpdate: false };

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
      await open_settled(page, url, SEEDED);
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
      assert.equal(await address.inputValue(), fakes.kestrow, "the field shows the address as stored");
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
      await open_settled(page, url, SEEDED);
      await command(page, "kestrow_connect", { base: fakes.kestrow, token: FAKE_KESTROW_KEY });

      // A plan whose two reels are exported, as the reel plan leaves it.
      const out = path.join(server.home, "reels");
      mkdirSync(out, { recursive: true });
      const reel_file = (name) => {
        const file = path.join(out, name);
        ffmpeg(["-f", "lavfi", "-i", "testsrc=size=180x320:rate=10:duration=2", "-pix_fmt", "yuv420p", file]);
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

// A short tall reel with captions and a library sound (its credit in the clip's source).
function reel_project(folder) {
  const source = tall_reel_clip(folder, "talk.mp4");
  const sound = path.join(folder, "birds.wav");
  ffmpeg(["-f", "lavfi", "-i", "sine=frequency=880:duration=4", sound]);
  const credit = { source: "Kavra library", title: "Morning birds", author: "Ana Sol", pageUrl: "https://library.example/s/1", licence: "CC0-1.0" };
  const music = { path: sound, fileName: "birds.wav", durationSec: 4, hasVideo: false, hasAudio: true, credit };
  return {
    id: "p-send",
    name: "Lake day",
    aspect: "9:16",
    fps: 30,
    createdAt: 1_700_000_000_000,
    updatedAt: 1_700_000_000_000,
    captionStyle: "bold-pop",
    tracks: [
      { kind: "captions", label: "Captions", clips: [
        { id: "c1", label: "c1", text: "We hiked up to the lake", start: 0.3, end: 2 },
        { id: "c2", label: "c2", text: "and swam at sunrise", start: 2, end: 3.5 },
      ] },
      { kind: "video", label: "Video", clips: [{ id: "v1", label: "talk", kind: "video", start: 0, end: 4, inPoint: 0, source, linkId: "L1" }] },
      { kind: "audio", label: "Sound", clips: [{ id: "a1", label: "talk", kind: "audio", start: 0, end: 4, inPoint: 0, source, linkId: "L1" }] },
      { kind: "music", label: "Music", clips: [{ id: "m1", label: "birds", kind: "audio", start: 0, end: 4, inPoint: 0, volume: 0.3, source: music }] },
    ],
  };
}

tests.push({
  name: "an exported reel goes to Kestrow from the export dialog, and Home's sent list follows it",
  server: { keyring: true },
  env: { KAVRA_DIALOG_ANSWERS: dialog_answers },
  async run({ page, url, server, screenshots }) {
    await fakes.kestrow_reset();
    const work = path.join(scratch, "send");
    mkdirSync(path.join(work, "out"), { recursive: true });
    const project_file = path.join(work, "Lake day.kavra");
    writeFileSync(project_file, JSON.stringify(reel_project(work)));
    const exported = path.join(work, "out", "Lake day.mp4");
    writeFileSync(dialog_answers, JSON.stringify([project_file, exported]));
    await page.addInitScript((base) => localStorage.setItem("kavra.kestrow.url", base), fakes.kestrow);
    await open_settled(page, url, SEEDED);

    await open_from_home(page, page.locator(".editor-topbar__export"));
    await page.locator(".editor-topbar__export").click();
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("button", { name: "Change" }).click();
    await dialog.getByText(path.join(work, "out"), { exact: true }).waitFor();
    await dialog.getByRole("button", { name: /Quick check/ }).click();
    await dialog.getByRole("button", { name: "Export", exact: true }).click();
    await dialog.getByRole("heading", { name: "Your episode is ready" }).waitFor({ timeout: 120_000 });

    // Not connected yet: the dialog says where to go.
    await dialog.getByRole("button", { name: "Send to Kestrow" }).click();
    await dialog.getByText("Connect Kestrow in Settings first.").waitFor();
    await page.screenshot({ path: path.join(screenshots, "publish-0-blocked.png"), animations: "disabled" });
    await dialog.locator(".modal__foot").getByRole("button", { name: "Close" }).click();
    await command(page, "kestrow_connect", { base: fakes.kestrow, token: FAKE_KESTROW_KEY });

    // The form: the title from the episode, a frame suggested, the library sound's credit.
    await dialog.getByRole("button", { name: "Send to Kestrow" }).click();
    await dialog.getByText("It arrives as a draft. You pick the accounts and time in Kestrow.").waitFor();
    assert.equal(await dialog.getByLabel("Title").inputValue(), "Lake day");
    await dialog.getByRole("radiogroup", { name: "Cover frame" }).getByRole("radio", { checked: true }).waitFor({ timeout: 30_000 });
    const credits = dialog.getByRole("checkbox", { name: "Add credits: Sound: Morning birds by Ana Sol (CC0)." });
    assert.ok(await credits.isChecked());
    assert.notEqual(await dialog.getByLabel("Hook").inputValue(), "", "the hook comes from the episode's words");
    await dialog.getByText("Can post this video to Instagram, YouTube. LinkedIn can't take video in Kestrow yet, so pick another account there.").waitFor();
    assert.equal(await dialog.getByText(/You already sent this file/).count(), 0);
    await page.screenshot({ path: path.join(screenshots, "publish-1-form.png"), animations: "disabled" });

    // The first Job: the dialog is closed while it creates the post; opened again, it knows the file went.
    await fakes.kestrow_fault("POST /v1/posts", { delayMs: 5000, times: 1 });
    await dialog.getByRole("button", { name: "Send to Kestrow" }).click();
    await dialog.getByRole("heading", { name: "Creating the post…" }).waitFor({ timeout: 30_000 });
    await page.screenshot({ path: path.join(screenshots, "publish-2-sending.png"), animations: "disabled" });
    await dialog.locator(".modal__foot").getByRole("button", { name: "Close" }).click();
    await dialog.getByRole("heading", { name: "Your episode is ready" }).waitFor();
    await dialog.getByRole("button", { name: "Send to Kestrow" }).click();
    await dialog.getByText("You already sent this file. Sending it again makes another draft in Kestrow.").waitFor();

    // The second Job is refused by the service: back to the form with its sentence.
    // (The first Job's request holds the one delay; only then is the refusal set.)
    const post_requests = async () => (await fakes.kestrow_seen()).filter((r) => r.method === "POST" && r.path === "/v1/posts").length;
    await until(async () => (await post_requests()) === 1, "the first Job's post request", 20_000);
    await fakes.kestrow_fault("POST /v1/posts", { status: 400, body: { error: "Kestrow refused the caption." }, times: 1 });
    await dialog.getByRole("button", { name: "Send to Kestrow" }).click();
    await dialog.getByRole("alert").filter({ hasText: "Kestrow refused the caption." }).waitFor({ timeout: 60_000 });
    await page.screenshot({ path: path.join(screenshots, "publish-2-refused.png"), animations: "disabled" });

    // The third goes through; its post page opens in the browser.
    await fakes.kestrow_fault("POST /v1/posts", { delayMs: 1500, times: 1 });
    await dialog.getByRole("button", { name: "Send to Kestrow" }).click();
    await dialog.getByRole("heading", { name: "Creating the post…" }).waitFor({ timeout: 30_000 });
    await dialog.getByRole("heading", { name: "Sent to Kestrow" }).waitFor({ timeout: 30_000 });
    await page.screenshot({ path: path.join(screenshots, "publish-3-sent.png"), animations: "disabled" });
    const jobs = await command(page, "kestrow_jobs");
    const [third, refused] = jobs;
    assert.deepEqual(jobs.map((j) => j.state), ["sent", "failed", "sent"]);
    assert.equal(refused.error, "Kestrow refused the caption.");
    const page_address = `${fakes.kestrow}/posts/${encodeURIComponent(third.postId)}/edit`;
    await until(() => server.opened().includes(page_address), "the post page to open", 20_000);
    assert.equal(third.package.title, "Lake day");
    assert.ok(third.package.caption.endsWith("\n\nSound: Morning birds by Ana Sol (CC0)."));
    assert.equal(third.package.srt, "1\n00:00:00,300 --> 00:00:02,000\nWe hiked up to the lake\n\n2\n00:00:02,000 --> 00:00:03,500\nand swam at sunrise\n");
    assert.ok(third.package.coverTimeSec > 0 && third.package.coverTimeSec < 4);
    await dialog.getByRole("button", { name: "Done" }).click();

    // Home: two drafts and the refused Job.
    await page.reload();
    await page.getByRole("status", { name: /is starting/ }).waitFor({ state: "detached" });
    const sent = page.getByRole("region", { name: "Sent to Kestrow" });
    const row = (text) => sent.locator(".sent__item").filter({ hasText: text });
    await row("Didn't send").filter({ hasText: "Kestrow refused the caption." }).waitFor({ timeout: 30_000 });
    assert.equal(await row("Draft in Kestrow").count(), 2);
    await sent.scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(screenshots, "publish-4-home-sent-list.png"), animations: "disabled" });

    // Scheduled in the service: a focus brings the time; the published copy can be viewed.
    await fakes.kestrow_data({ posts: { [third.postId]: { status: "scheduled", scheduledAt: "2031-03-05T14:07:00Z", targets: [{ remoteUrl: "https://www.instagram.com/p/lake" }] } } });
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    const scheduled = row("Scheduled");
    await scheduled.getByText(/^Goes out /).waitFor({ timeout: 30_000 });
    await scheduled.getByRole("button", { name: "View post" }).click();
    await until(() => server.opened().includes("https://www.instagram.com/p/lake"), "the post to open", 20_000);

    // Try again, with the fault gone, ends in a draft.
    await row("Didn't send").getByRole("button", { name: "Try again" }).click();
    await until(async () => (await row("Draft in Kestrow").count()) === 2, "the retried Job to become a draft", 60_000);
    assert.equal(await row("Didn't send").count(), 0);
    await sent.screenshot({ path: path.join(screenshots, "publish-5-sent-list-retried.png"), animations: "disabled" });
  },
});
