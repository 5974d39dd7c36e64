// Reels from a long video through the real back end: the generated speech
// model (KAVRA_TEST_SPEECH_MODEL) stands in for the speech model the page asks
// for, and a four-minute talking video (two people in one picture, the speech
// sample looped with pauses) is planned, reopened, framed and exported; a
// plan is stopped while it listens; batch mode works through a queue and a
// watched folder; the moments panel opens a reel. The model hears nonsense
// words: the tests check the flow, not the text.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, utimesSync, writeFileSync } from "node:fs";
import { homedir, tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ffmpeg, ffprobe_json } from "./ffmpeg.mjs";
import { command, open_home, quiet_for, until } from "./page_commands.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const deps = process.env.KAVRA_DEPS ?? path.join(homedir(), ".cache", "kavra-rozovav-deps");
const shared = process.env.KAVRA_SHARED_DIR || path.resolve(root, "../shared");
const APP = "com.razozadud.kavra.rozovav";

const scratch = mkdtempSync(path.join(tmpdir(), "kavra-reelplan-e2e-"));
const answers = path.join(scratch, "dialog-answers.json");
// English captions use the "Balanced" model: the generated model takes its name.
const model = path.join(scratch, "ggml-small-q5_1.bin");
const ENV = { KAVRA_DIALOG_ANSWERS: answers, KAVRA_TEST_SPEECH_MODEL: model };

function ffprobe(file) {
  const json = ffprobe_json(["-select_streams", "v:0", "-show_entries", "stream=width,height:format=duration", file]);
  return { width: json.streams[0].width, height: json.streams[0].height, duration: Number(json.format.duration) };
}

/** Two copies of the astronaut photo side by side, with the speech sample and a 4 s pause looped to `seconds`. */
function talking_video(name, seconds) {
  const file = path.join(scratch, name);
  if (existsSync(file)) return file;
  const gap = path.join(scratch, "jfk-gap.wav");
  if (!existsSync(gap)) ffmpeg(["-i", path.join(deps, "samples", "jfk.wav"), "-af", "apad=pad_dur=4", "-ar", "16000", "-ac", "1", gap]);
  ffmpeg([
    "-loop", "1", "-framerate", "10", "-i", path.join(shared, "fixtures", "astronaut.png"),
    "-stream_loop", "-1", "-i", gap,
    "-filter_complex",
    `color=c=0x303030:s=1280x720:r=10:d=${seconds}[bg];[0:v]scale=600:600,split[a][b];[bg][a]overlay=20:60[l];[l][b]overlay=660:60:shortest=1,format=yuv420p[v]`,
    "-map", "[v]", "-map", "1:a", "-t", String(seconds),
    "-c:v", "libx264", "-preset", "ultrafast", "-g", "20", "-c:a", "aac", file,
  ]);
  return file;
}

/** The speech model, the voice cleaner and the face packs where this back end keeps them. */
function install_models(home) {
  if (!existsSync(model)) execFileSync("/usr/bin/python3", [path.join(root, "tests/captions/make_tiny_whisper.py"), model, "7", "latin"]);
  const models = path.join(home, "data", APP, "models");
  for (const folder of ["whisper", "audio", "reframe"]) mkdirSync(path.join(models, folder), { recursive: true });
  copyFileSync(model, path.join(models, "whisper", path.basename(model)));
  const copies = [
    [path.join(shared, "models", "sh.rnnn"), path.join(models, "audio", "sh.rnnn")],
    [path.join(shared, "models", "face_detection_yunet_2023mar.onnx"), path.join(models, "reframe", "face_detection_yunet_2023mar.onnx")],
    [path.join(deps, "models", "silero_vad.onnx"), path.join(models, "reframe", "silero_vad_v5.1.2.onnx")],
  ];
  for (const [from, to] of copies) if (existsSync(from)) copyFileSync(from, to);
}

// Captions in English on top of every first-run step done.
const open_plan_home = (page, url, extra = {}) => open_home(page, url, { captionLanguage: "en", ...extra });

/** An empty episode with the video imported, then the plan started from the media panel. */
async function start_plan_from_media_panel(page, video) {
  writeFileSync(answers, JSON.stringify([[video]]));
  await page.getByRole("button", { name: /^Empty episode/ }).click();
  const media = page.getByRole("region", { name: "Media" });
  await media.getByRole("button", { name: "Import video" }).first().click();
  await media.getByRole("button", { name: "Make reels from a long video" }).click();
  await page.getByRole("heading", { name: "Powerful moments, ready as reels" }).waitFor();
}

const cards = (page) => page.locator("article.reel-card");

/** The plan as the back end keeps it (the autosaved plan project), or null before its first save. */
async function stored_plan(page) {
  const summary = (await command(page, "list_projects")).find((p) => String(p.name).endsWith("· reel plan"));
  return summary ? JSON.parse(await command(page, "open_autosaved_project", { id: summary.id })).reelPlan : null;
}

export const tests = [
  {
    name: "a plan grows while it listens, settles, reopens from Recent projects, frames a reel and exports two",
    env: ENV,
    async run({ page, url, server, screenshots }) {
      install_models(server.home);
      const out = mkdtempSync(path.join(scratch, "out-"));
      await open_plan_home(page, url, { exportFolder: out });
      await start_plan_from_media_panel(page, talking_video("talk.mp4", 240));
      await page.getByRole("radio", { name: "Up to 15 s" }).check();
      await page.getByText("up to 15 seconds", { exact: false }).waitFor();
      await page.locator("img.reelplan__still").waitFor({ timeout: 60_000 });
      await page.screenshot({ path: path.join(screenshots, "reelplan-setup.png") });

      // Whether a reel card was on screen while the page still said how much was heard.
      await page.evaluate(() => {
        window.__grew = false;
        new MutationObserver(() => {
          if (document.querySelector("article.reel-card") && document.body.textContent.includes("More reels appear as we listen")) window.__grew = true;
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      await page.getByRole("button", { name: "Plan my reels" }).click();
      await page.getByRole("heading", { name: "Planning your reels" }).waitFor({ timeout: 30_000 }).catch(() => {});
      await page.locator("img.reelplan__still").waitFor({ timeout: 10_000 }).catch(() => {});
      await page.screenshot({ path: path.join(screenshots, "reelplan-planning.png") });
      await page.getByText("Your reel plan").waitFor({ timeout: 480_000 });
      assert.ok(await page.evaluate(() => window.__grew), "reels showed while the video was heard");
      await until(async () => (await cards(page).count()) >= 2, "two planned reels", 30_000);
      await page.screenshot({ path: path.join(screenshots, "reelplan-list.png") });

      // The plan is a project: after a reload it opens again from Recent projects, once saved as it stands.
      const shown = await cards(page).count();
      await until(async () => {
        const plan = await stored_plan(page);
        return plan?.status === "ready" && plan.reels.length === shown;
      }, "the settled plan saved");
      await page.reload();
      await page.getByRole("heading", { name: "Recent episodes" }).waitFor();
      await page.getByText("talk · reel plan").first().click();
      await page.getByText("Your reel plan").waitFor();
      const planned = await cards(page).count();
      assert.ok(planned >= 2);

      // "Both speakers" frames the first reel in every shape.
      const first = cards(page).first();
      await first.getByRole("combobox", { name: "Speaker view" }).click();
      await page.getByRole("option", { name: "Both speakers" }).click();
      const stored = () => stored_plan(page);
      const framed = await until(async () => {
        const plan = await stored();
        const reel = plan.reels[0];
        return reel.crops && reel.crops["9:16"] && reel.crops["1:1"] && reel.crops["4:5"] ? reel : null;
      }, "crops for 9:16, 1:1 and 4:5", 180_000);
      assert.equal(framed.view, "both");
      assert.equal(framed.speakerView, true);

      // Export two reels into the folder.
      for (let i = 2; i < planned; i++) await cards(page).nth(i).getByRole("checkbox", { name: `Include reel ${i + 1}` }).uncheck();
      await page.getByRole("button", { name: "Export all (2)" }).click();
      await page.getByText("2 reels are saved.").waitFor({ timeout: 300_000 });
      const plan = await until(async () => {
        const p = await stored();
        return p.reels[0].outputPath && p.reels[1].outputPath ? p : null;
      }, "both outputs stored");
      const files = readdirSync(out).filter((f) => f.endsWith(".mp4")).sort();
      assert.equal(files.length, 2);
      plan.reels.slice(0, 2).forEach((reel, i) => {
        const clean = reel.moment.title.replace(/\s+/g, " ").replace(/[<>:"/\\|?*…\u0000-\u001f\u007f-\u009f]+/g, "").replace(/\s+/g, " ").trim().slice(0, 60);
        const name = `0${i + 1} ${clean || "Reel"}.mp4`;
        assert.equal(path.basename(reel.outputPath), name);
        const probe = ffprobe(path.join(out, name));
        assert.deepEqual([probe.width, probe.height], [1080, 1920]);
        const length = reel.moment.end - reel.moment.start;
        assert.ok(Math.abs(probe.duration - length) < 0.5, `reel ${i + 1} lasts ${probe.duration} s, planned ${length} s`);
      });
    },
  },
  {
    name: "stopping a plan while it listens keeps what was heard",
    env: ENV,
    async run({ page, url, server }) {
      install_models(server.home);
      await open_plan_home(page, url);
      await start_plan_from_media_panel(page, talking_video("talk.mp4", 240));
      // The plan's saves on their way to the back end.
      const saving = new Set();
      page.on("request", (r) => r.url().includes("/ipc/autosave_project") && saving.add(r));
      for (const done of ["requestfinished", "requestfailed"]) page.on(done, (r) => saving.delete(r));
      await page.getByRole("button", { name: "Plan my reels" }).click();
      const stored = () => stored_plan(page);
      // Stop once the first part has been heard and saved.
      await until(async () => (await stored())?.heard > 0, "the first part heard", 420_000);
      await page.getByRole("button", { name: "Cancel" }).click();
      await page.getByText("Stopped. What was heard so far is saved: continue any time.").waitFor();
      await page.getByRole("button", { name: "Continue planning" }).waitFor();
      // Stopped, the plan should stay as heard: a late part or a settling run would be saved within this
      // (saves follow a change by 400 ms), and the page would no longer offer to continue.
      await quiet_for(page, 1500);
      await until(() => saving.size === 0, "the last save written");
      assert.equal(await page.getByRole("button", { name: "Continue planning" }).count(), 1, "the stopped plan moved on");
      const plan = await stored();
      assert.equal(plan.status, "new");
      // Not settled (a settled plan has no heard point), and what was heard is kept.
      assert.ok(plan.words.length > 0 && plan.heard > 0, `heard ${plan.heard} s with ${plan.words.length} words`);
    },
  },
  {
    name: "batch mode makes reels for two queued videos and one put in the watched folder",
    env: ENV,
    async run({ page, url, server, screenshots }) {
      install_models(server.home);
      const watched = mkdtempSync(path.join(scratch, "watch-"));
      const a = talking_video("first.mp4", 40);
      const b = talking_video("second.mp4", 40);
      writeFileSync(answers, JSON.stringify([[a, b], watched]));
      await open_plan_home(page, url);
      // The user's own episode, saved before the batch run: it must stay on Home's list after it.
      const now = Date.now();
      const own = { format: "kavra-project", version: 1, id: "p-own", name: "My own episode", aspect: "16:9", captionStyle: "clean", createdAt: now, updatedAt: now, tracks: [] };
      await command(page, "autosave_project", { id: own.id, json: JSON.stringify(own) });
      await page.getByRole("button", { name: /^Batch mode/ }).click();
      await page.getByText("Add podcasts, interviews or vlogs. We'll go through them one by one and save the best reels.").waitFor();
      await page.getByRole("button", { name: "Add videos" }).click();
      await page.getByRole("button", { name: "Make reels for 2 videos" }).waitFor();
      // Watching looks into the folder at once: the video found there is queued and the run starts.
      // A file written in the last 10 s may still be copying and waits: this one finished a minute ago.
      const third = path.join(watched, "third.mp4");
      copyFileSync(talking_video("third.mp4", 40), third);
      const minute_ago = new Date(Date.now() - 60_000);
      utimesSync(third, minute_ago, minute_ago);
      await page.getByRole("button", { name: "Watch a folder" }).click();
      await page.getByRole("button", { name: "Watching a folder" }).waitFor();
      await page.getByText("1 new video in your watch folder. Making reels.").waitFor();
      await page.getByRole("button", { name: "Stop after this video" }).waitFor();
      await page.getByText("Finished 3 videos. Your reels are in Batch reels on Home.").waitFor({ timeout: 900_000 });
      await page.screenshot({ path: path.join(screenshots, "batch-done.png") });
      const rows = page.getByRole("list", { name: "Queue" }).getByRole("listitem").filter({ hasText: /\d+ reels? ready/ });
      assert.equal(await rows.count(), 3);
      const made = await page.evaluate(() => JSON.parse(localStorage.getItem("kavra.batch.v1")).flatMap((i) => i.reels.map((r) => r.id)));
      await page.getByRole("button", { name: /^See all \d+ reels$/ }).click();
      const list = await command(page, "list_projects");
      for (const id of made) assert.ok(list.some((p) => p.id === id), `reel project ${id} is saved`);
      // "See all" shows every reel in Home's batch folder; the user's episode stays on the list beside the folder.
      await page.getByRole("heading", { name: "Batch reels" }).waitFor();
      await until(async () => (await page.locator(".recents .recent").count()) === made.length, "every batch reel listed");
      await page.screenshot({ path: path.join(screenshots, "home-batch-reels.png") });
      await page.getByRole("button", { name: "Back to your episodes" }).click();
      await page.getByRole("heading", { name: "Recent episodes" }).waitFor();
      await page.getByRole("button", { name: /^My own episode/ }).waitFor();
      await page.getByRole("button", { name: new RegExp(`^Batch reels ${made.length} reels from batch mode`) }).waitFor();
    },
  },
  {
    name: "the moments panel lists moments and opens one as a reel",
    env: ENV,
    async run({ page, url, server, screenshots }) {
      install_models(server.home);
      await open_plan_home(page, url);
      // The moments panel takes any video with sound; a short one keeps the listening short.
      writeFileSync(answers, JSON.stringify([[talking_video("short.mp4", 90)]]));
      await page.getByRole("button", { name: /^Empty episode/ }).click();
      await page.getByRole("region", { name: "Media" }).getByRole("button", { name: "Import video" }).first().click();
      await page.getByRole("navigation", { name: "Tools" }).getByRole("button", { name: "Moments" }).click();
      // Both people on screen, stacked: the reel is framed when it opens.
      await page.getByRole("combobox", { name: "Who should we show?" }).click();
      await page.getByRole("listbox", { name: "Who should we show?" }).getByRole("option", { name: "Both speakers" }).click();
      await page.getByRole("button", { name: "Find my best moments" }).click();
      const list = page.getByRole("list", { name: "Moments" });
      await list.waitFor({ timeout: 480_000 });
      await page.getByText(/^We found \d+ moments in your /).waitFor();
      // Each moment reads as a card: no bullets, and the hook score and the length stand apart.
      assert.equal(await list.evaluate((el) => getComputedStyle(el).listStyleType), "none");
      const first_moment = list.getByRole("listitem").first();
      const score = await first_moment.locator(".moments__score").boundingBox();
      const length = await first_moment.locator(".moments__length").boundingBox();
      assert.match((await first_moment.locator(".moments__score").textContent()) ?? "", /^Hook score · \d+$/);
      assert.ok(score.x + score.width + 4 <= length.x || score.y + score.height <= length.y, `score ${JSON.stringify(score)} and length ${JSON.stringify(length)} touch`);
      await page.screenshot({ path: path.join(screenshots, "moments.png") });
      const title = (await list.locator("li strong").first().textContent()) ?? "";
      await list.getByRole("button", { name: "Make this reel" }).first().click();
      await page.getByRole("button", { name: "Find my best moments" }).or(page.getByText(title).first()).first().waitFor();
      await until(async () => (await page.locator(".track--video .clip").count()) === 1, "the reel's one video clip", 20_000);
      await page.getByText("Speaker view: Both speakers.", { exact: true }).first().waitFor({ timeout: 240_000 });
      await page.locator(".track--video .clip").first().click();
      const tiles = page.getByRole("complementary", { name: "Properties" }).getByRole("radiogroup", { name: "Who should we show?" });
      assert.equal(await tiles.getByRole("radio", { name: /Both speakers/ }).getAttribute("aria-checked"), "true", "the reel's clip carries the chosen crop path");
    },
  },
];
