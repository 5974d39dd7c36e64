// The speaker tools through the real back end: the real face and voice finders
// (and a generated face matcher, so speakers get embeddings) are copied where
// the back end keeps its packs, and a 24 s clip shows two copies of a face
// photo, the left one talking for the first half, the right one for the
// second. The speaker view frames it, names stick to the faces across
// projects, faces are blurred and an object followed with a text pinned to
// it, a drag on the preview pins the framing; the quick fixes and a multicam
// clip's Cameras group run on projects of their own.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync } from "node:fs";
import { homedir, tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ffmpeg } from "./ffmpeg.mjs";
import { answer_queue, colour_clip, command, first_clip, HOME_HEADING, open_from_home, open_home, open_saved_episode, seek_frame, SETTINGS, until } from "./page_commands.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const deps = process.env.KAVRA_DEPS ?? path.join(homedir(), ".cache", "kavra-rozovav-deps");
const shared = process.env.KAVRA_SHARED_DIR || path.resolve(root, "../shared");
const APP = "com.razozadud.kavra.rozovav";

const scratch = mkdtempSync(path.join(tmpdir(), "kavra-speakers-e2e-"));
const answers = path.join(scratch, "dialog-answers.json");

const FACE = path.join(shared, "models", "face_detection_yunet_2023mar.onnx");
const PHOTO = path.join(shared, "fixtures", "astronaut.png");
const VOICE = path.join(deps, "models", "silero_vad.onnx");
const SPEECH = path.join(deps, "samples", "jfk.wav");

/** The face finder, the voice finder and a generated face matcher in the back end's pack folder. */
function install_packs(data) {
  const folder = path.join(data, APP, "models", "reframe");
  mkdirSync(folder, { recursive: true });
  copyFileSync(FACE, path.join(folder, "face_detection_yunet_2023mar.onnx"));
  copyFileSync(VOICE, path.join(folder, "silero_vad_v5.1.2.onnx"));
  execFileSync("/usr/bin/python3", [path.join(root, "tests/reframe/make_standins.py"), "matcher", path.join(folder, "face_recognition_sface_2021dec.onnx"), "7"]);
}

// Where the mouth of the photo's face is, in its 512 pixels.
const MOUTH = { x: 222, y: 143 };
function mouth_bar(left, top, from, to) {
  const x = left + Math.round((MOUTH.x * 600) / 512) - 45;
  const y = top + Math.round((MOUTH.y * 600) / 512) - 14;
  return `drawbox=x=${x}:y=${y}:w=90:h=28:color=black:t=fill:enable='between(t,${from},${to})*lt(mod(t,0.5),0.25)'`;
}

/** 24 s at 1280 × 720: the left face talks from 0 to 11 s, the right one from 12 to 23 s. */
function two_speaker_clip(folder) {
  const file = path.join(folder, "two-speakers.mp4");
  if (existsSync(file)) return file;
  const video =
    "color=c=0x303030:s=1280x720:r=24:d=24[bg];[0:v]scale=600:600,split[a][b];[bg][a]overlay=20:60[l];[l][b]overlay=660:60:shortest=1," +
    `${mouth_bar(20, 60, 0, 11)},${mouth_bar(660, 60, 12, 23)},format=yuv420p[v];` +
    "[1:a]asplit[x][y];[y]adelay=12000|12000[z];[x][z]amix=inputs=2:duration=longest:normalize=0,apad=whole_dur=24[s]";
  ffmpeg(["-loop", "1", "-framerate", "24", "-i", PHOTO, "-i", SPEECH, "-filter_complex", video,
    "-map", "[v]", "-map", "[s]", "-t", "24", "-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", file]);
  return file;
}

function have_packs() {
  for (const f of [FACE, PHOTO, VOICE, SPEECH]) if (!existsSync(f)) return f;
  return null;
}

// The serve shell answers its dialogs in order; each test's server starts from the first.
let answer_next = answer_queue(answers);

/** Home in `mode` with the first-run steps done but the keyboard note. */
async function start_page(page, url, mode) {
  answer_next = answer_queue(answers);
  await open_home(page, url, { mode, keysNote: "new" });
}

/** Saves a project file and opens it in the editor. */
async function open_doc(page, file, doc) {
  answer_next(file);
  await open_saved_episode(page, file, doc, { ready: first_clip(page, doc) });
}

function project(id, name, aspect, tracks) {
  const now = Date.now();
  return { format: "kavra-project", version: 1, id, name, aspect, captionStyle: "bold-pop", createdAt: now, updatedAt: now, tracks };
}

/** The editor's project as saved to its file. */
const last_saved = new Map();
async function saved(page, file) {
  await page.keyboard.press("Control+s");
  // The file holds the last save until this one lands: wait for new content,
  // or for a while when nothing changed since.
  const before = last_saved.get(file);
  const give_up = Date.now() + 10_000;
  const text = await until(async () => {
    const now = await command(page, "open_project", { path: file });
    if (JSON.parse(now).unsaved) return null;
    return now !== before || Date.now() > give_up ? now : null;
  }, "the save", 15_000);
  last_saved.set(file, text);
  // The editor is done with the save once its status says so.
  await page.getByText("Saved", { exact: true }).first().waitFor();
  return JSON.parse(text);
}

const clip_of = (doc, id) => doc.tracks.flatMap((t) => t.clips).find((c) => c.id === id);
const toast = (page, text) => page.getByText(text, { exact: true }).first().waitFor({ timeout: 120_000 });

async function select_clip(page, id) {
  await page.locator(`[data-clip-id="${id}"]`).click();
  await page.getByRole("complementary", { name: "Properties" }).waitFor();
  return page.getByRole("complementary", { name: "Properties" });
}

// The face packs installed and the two-speaker clip made and probed (its media
// info), with the page open in Craft; null (the test is skipped) when a pack
// file is missing.
async function packs_and_clip(page, url, server) {
  const missing = have_packs();
  if (missing) {
    console.log(`     skipped: ${missing} is missing`);
    return null;
  }
  install_packs(path.join(server.home, "data"));
  const media = two_speaker_clip(scratch);
  await start_page(page, url, "craft");
  return { source: await command(page, "probe_media", { path: media }) };
}

export const tests = [
  {
    name: "speaker view frames the talker, follows one, locks the camera, keeps a hand-made framing and names people across projects",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, server, screenshots }) {
      const clip = await packs_and_clip(page, url, server);
      if (!clip) return;
      const { source } = clip;
      const file = path.join(server.home, "Pod.kavra");
      await open_doc(page, file, project("p-pod", "Pod", "9:16", [{ kind: "video", label: "Video", clips: [{ id: "v1", label: "pod", start: 0, end: 24, inPoint: 0, source }] }]));
      const inspector = await select_clip(page, "v1");
      const tiles = inspector.getByRole("radiogroup", { name: "Who should we show?" });
      await tiles.getByRole("radio", { name: /Who's talking/ }).click();
      await inspector.getByRole("progressbar").first().waitFor();
      await toast(page, "Speaker view: Who's talking.");
      let doc = await saved(page, file);
      const path1 = clip_of(doc, "v1").cropPath;
      assert.equal(path1.mode, "active_speaker");
      assert.ok(path1.keyframes.length > 0, "the clip has a crop path");
      assert.equal(await tiles.getByRole("radio", { name: /Who's talking/ }).getAttribute("aria-checked"), "true");
      // The preview shows the crop with the talker's label (the left face talks first).
      await page.locator(".preview-stage").getByText(/Speaker \d/).first().waitFor();
      await page.screenshot({ path: path.join(screenshots, "speaker-view-talking.png") });

      // Follow one: a picture button per person; the camera locked re-plans.
      await tiles.getByRole("radio", { name: /Follow one/ }).click();
      await toast(page, "Speaker view: Follow one.");
      await inspector.getByText("Who should we follow?").waitFor();
      const people = inspector.locator(".spk__person");
      assert.equal(await people.count(), 2);
      await inspector.getByRole("switch", { name: "Stay locked" }).click();
      await toast(page, "Camera updated.");
      doc = await saved(page, file);
      assert.equal(clip_of(doc, "v1").cropPath.camera.locked, true);
      assert.equal(clip_of(doc, "v1").cropPath.mode, "follow_speaker");
      await inspector.screenshot({ path: path.join(screenshots, "speaker-view-compact.png") });

      // A drag on the fitted, paused preview pins a manual keyframe that a re-plan keeps.
      const stage = page.locator(".preview-stage .frame");
      const box = await stage.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2 + 40, box.y + box.height / 2, { steps: 5 });
      await page.mouse.up();
      doc = await saved(page, file);
      assert.ok(clip_of(doc, "v1").cropPath.keyframes.some((k) => k.manual), "a manual keyframe");
      await inspector.getByRole("switch", { name: "Stay locked" }).click();
      await toast(page, "Camera updated.");
      doc = await saved(page, file);
      assert.ok(clip_of(doc, "v1").cropPath.keyframes.some((k) => k.manual), "the manual keyframe survives the re-plan");

      // Names (the full form, in Studio): the name is remembered by face.
      await page.evaluate((key) => {
        const s = JSON.parse(localStorage.getItem(key));
        localStorage.setItem(key, JSON.stringify({ ...s, mode: "studio" }));
      }, SETTINGS);
      await page.reload();
      await page.getByRole("heading", { name: HOME_HEADING }).waitFor();
      answer_next(file);
      await open_from_home(page);
      const full = await select_clip(page, "v1");
      const name = full.getByRole("textbox", { name: /^Name of Speaker 1$/ });
      await name.waitFor({ timeout: 60_000 });
      await name.fill("Asha");
      await name.press("Enter");
      await until(async () => (await command(page, "people_list")).some((p) => p.name === "Asha"), "Asha in the people list");
      await full.getByRole("button", { name: "Forget Asha" }).waitFor();
      await full.screenshot({ path: path.join(screenshots, "speaker-view-full.png") });

      // A new project with the same clip, in a fresh page: the name comes back from the back end.
      await page.reload();
      await page.getByRole("heading", { name: HOME_HEADING }).waitFor();
      const other = path.join(server.home, "Other.kavra");
      await open_doc(page, other, project("p-other", "Other", "9:16", [{ kind: "video", label: "Video", clips: [{ id: "w1", label: "again", start: 0, end: 24, inPoint: 0, source }] }]));
      const again = await select_clip(page, "w1");
      await again.getByRole("textbox", { name: "Name of Asha" }).waitFor({ timeout: 60_000 });

      // Keep only the one followed: the other person's half of the clip is cut out.
      await again.getByRole("radiogroup", { name: "Who should we show?" }).getByRole("radio", { name: /Follow one/ }).click();
      await toast(page, "Speaker view: Follow one.");
      const followed = again.locator(".spk__person.is-chosen .spk__person-name");
      const kept = (await followed.textContent()).trim();
      await again.getByRole("button", { name: "Keep only this speaker" }).click();
      await toast(page, `Kept only ${kept}.`);
      const cut = await saved(page, other);
      const end = Math.max(...cut.tracks.flatMap((t) => t.clips).map((c) => c.end));
      assert.ok(end > 8 && end < 16, `about half the clip is left (${end} s)`);
    },
  },
  {
    name: "blur and follow: every face blurred, a boxed object followed and a text pinned to it",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, server, screenshots }) {
      const clip = await packs_and_clip(page, url, server);
      if (!clip) return;
      const { source } = clip;
      const file = path.join(server.home, "Blur.kavra");
      await open_doc(
        page,
        file,
        project("p-blur", "Blur", "16:9", [
          { kind: "text", label: "Text", clips: [{ id: "t1", label: "Look here", text: "Look here", start: 2, end: 8, style: { preset: "subtitle", y: 0.7, size: 0.045, color: "#F5F4F0", align: "center" } }] },
          { kind: "video", label: "Video", clips: [{ id: "v1", label: "pod", start: 0, end: 10, inPoint: 0, source }] },
        ]),
      );
      const inspector = await select_clip(page, "v1");
      await inspector.getByRole("button", { name: "Blur every face" }).click();
      await inspector.getByText(/^Face 1 · /).waitFor({ timeout: 120_000 });
      let doc = await saved(page, file);
      const faces = clip_of(doc, "v1").objects.filter((r) => r.kind === "face");
      assert.ok(faces.length >= 2 && faces.every((r) => r.blur && r.id.startsWith("face-")), "face regions");

      // Follow something: a box dragged on the preview at the playhead.
      await inspector.getByRole("button", { name: "Follow something" }).click();
      const layer = page.getByLabel("Drag a box around what to follow");
      const box = await layer.boundingBox();
      await page.mouse.move(box.x + box.width * 0.15, box.y + box.height * 0.3);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width * 0.35, box.y + box.height * 0.6, { steps: 6 });
      await page.mouse.up();
      await inspector.getByText(/^Object 1 · /).waitFor({ timeout: 120_000 });
      doc = await saved(page, file);
      const object = clip_of(doc, "v1").objects.find((r) => r.kind === "object");
      assert.ok(object && object.keys.length > 1 && /^obj-[0-9a-z]+$/.test(object.id), "an object region");
      await inspector.screenshot({ path: path.join(screenshots, "blur-and-follow.png") });

      // The text follows the object.
      const text = await select_clip(page, "t1");
      await text.getByRole("combobox", { name: "Follow an object" }).selectOption({ label: "pod: Object 1" });
      doc = await saved(page, file);
      const pin = clip_of(doc, "t1").style.pin;
      assert.ok(Array.isArray(pin) && pin.length > 1 && pin.every((k) => k.t >= -0.05 && k.t <= 6.05), "the text is pinned");
      const follow = text.getByRole("combobox", { name: "Follow an object" });
      assert.equal(await follow.locator("option:checked").textContent(), "pod: Object 1");
      await follow.selectOption({ label: "Stop following" });
      doc = await saved(page, file);
      assert.equal(clip_of(doc, "t1").style.pin, undefined, "the pin is gone");
    },
  },
  {
    name: "quick fixes apply as one undo step each with their message",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, server, screenshots }) {
      const clip = await packs_and_clip(page, url, server);
      if (!clip) return;
      const { source } = clip;
      const words = [
        ["Nobody", 0.5, 0.9], ["tells", 0.9, 1.2], ["you", 1.2, 1.4], ["this.", 1.4, 1.8],
        ["The", 6.0, 6.2], ["best", 6.2, 6.5], ["podcasts", 6.5, 7.0], ["start", 7.0, 7.3], ["strong!", 7.3, 7.8],
      ].map(([text, start, end]) => ({ text, start, end }));
      const file = path.join(server.home, "Fix.kavra");
      await open_doc(
        page,
        file,
        project("p-fix", "Fix", "16:9", [
          { kind: "captions", label: "Captions", clips: [
            { id: "c1", label: "Nobody tells you this.", text: "Nobody tells you this.", start: 0.5, end: 1.8, words: words.slice(0, 4) },
            { id: "c2", label: "The best podcasts start strong!", text: "The best podcasts start strong!", start: 6, end: 7.8, words: words.slice(4) },
          ] },
          { kind: "video", label: "Video", clips: [{ id: "v1", label: "pod", start: 0, end: 24, inPoint: 0, source }] },
        ]),
      );
      const search_and_run = async (label, message) => {
        await page.keyboard.press("Control+Shift+p");
        const search = page.getByRole("dialog", { name: "Search actions" });
        await search.getByRole("textbox", { name: "Search actions" }).fill(label);
        await search.getByRole("option", { name: new RegExp(`^${label}`) }).first().click();
        await toast(page, message);
      };
      // What the editor shows: every clip's place and size on the timeline, the reel shape and the picture's framing.
      const shown = () =>
        page.evaluate(() =>
          [...document.querySelectorAll("[data-clip-id]")].map((e) => `${e.getAttribute("data-clip-id")}@${Math.round(e.getBoundingClientRect().left)}+${Math.round(e.getBoundingClientRect().width)}`).join(" ") +
          ` ${document.querySelector('select[aria-label="Reel shape"]').value}` +
          ` ${[...document.querySelectorAll(".frame__live .frame__media")].map((e) => `${e.style.width}/${e.style.left}`).join(" ")}`,
        );
      const run_fix = async (label, message) => {
        const before = await shown();
        await search_and_run(label, message);
        assert.notEqual(await shown(), before, `${label} changed the project`);
        // One undo step brings the project back; then the fix runs again.
        await page.keyboard.press("Control+z");
        await until(async () => (await shown()) === before, `${label} undone in one step`);
        // Its first toast may still show: the second run is over once the picture changes.
        await search_and_run(label, message);
        await until(async () => (await shown()) !== before, `${label} run again`, 120_000);
        return saved(page, file);
      };
      let doc = await run_fix("Fit to 9:16", "Switched to full-screen vertical.");
      assert.equal(doc.aspect, "9:16");
      doc = await run_fix("Add hook title", "Hook title added.");
      assert.ok(doc.tracks.find((t) => t.kind === "text").clips.length === 1, "a title");
      doc = await run_fix("Remove pauses", "Pauses removed.");
      assert.ok(Math.max(...doc.tracks.flatMap((t) => t.clips).map((c) => c.end)) < 24, "the pauses are cut out");
      // Follow the speaker counts the people when it runs (nobody has looked before).
      doc = await run_fix("Follow the speaker", "Speaker view: Who's talking.");
      assert.ok(doc.tracks.find((t) => t.kind === "video").clips.every((c) => c.cropPath?.mode === "active_speaker"));
      await page.screenshot({ path: path.join(screenshots, "quick-fixes.png") });
    },
  },
  {
    name: "a change of shape plans the speaker framing again for the new shape",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, server, screenshots }) {
      const clip = await packs_and_clip(page, url, server);
      if (!clip) return;
      const { source } = clip;
      const file = path.join(server.home, "Wide.kavra");
      await open_doc(page, file, project("p-wide", "Wide", "16:9", [{ kind: "video", label: "Video", clips: [{ id: "v1", label: "pod", start: 0, end: 12, inPoint: 0, source }] }]));
      // In a wide project the inspector has no speaker card: the clip's menu frames it.
      await page.locator('[data-clip-id="v1"]').click({ button: "right" });
      await page.getByRole("menu").getByRole("menuitem", { name: "Speaker view" }).click();
      await page.getByRole("menu").getByRole("menuitemcheckbox", { name: "Both speakers" }).click();
      await toast(page, "Speaker view: Both speakers.");
      const doc = await saved(page, file);
      const wide = clip_of(doc, "v1").cropPath;
      assert.deepEqual([wide.aspect, wide.layout], ["16:9", "side_by_side"]);
      // 16:9 to 9:16 in Project settings: the two people are stacked for the new shape.
      await page.keyboard.press("Control+Shift+a");
      await page.getByRole("complementary", { name: "Properties" }).getByRole("radiogroup", { name: "Reel shape" }).getByRole("radio", { name: "9:16" }).click();
      const tall = await until(async () => {
        const now = clip_of(await saved(page, file), "v1").cropPath;
        return now?.aspect === "9:16" ? now : null;
      }, "the crop path planned for 9:16", 120_000);
      assert.deepEqual([tall.mode, tall.layout], ["split_two", "stacked"]);
      assert.deepEqual(tall.speakerIds, wide.speakerIds, "the same two people");
      await page.screenshot({ path: path.join(screenshots, "speaker-view-new-shape.png") });
    },
  },
  {
    name: "a multicam clip's Cameras group cuts to camera 2 from the playhead",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, server, screenshots }) {
      await start_page(page, url, "craft");
      const one = await command(page, "probe_media", { path: colour_clip(scratch, "cam1.mp4", "red", 8) });
      const two = await command(page, "probe_media", { path: colour_clip(scratch, "cam2.mp4", "blue", 8) });
      const file = path.join(server.home, "Multi.kavra");
      const doc = project("p-multi", "Multi", "16:9", [{ kind: "video", label: "Video", clips: [{ id: "m1", label: "Cameras", start: 0, end: 8, inPoint: 0, source: one, multi: { id: "g1", angle: 0 } }] }]);
      doc.multiClips = [{ id: "g1", angles: [{ source: one, offset: 0 }, { source: two, offset: 0 }], audioAngle: 0 }];
      await open_doc(page, file, doc);
      const inspector = await select_clip(page, "m1");
      await seek_frame(page, 90, 8);
      const group = inspector.getByRole("group", { name: "Cameras" });
      await inspector.getByText(/^Tap a camera to/).waitFor();
      await group.getByRole("button", { name: /^Camera 2/ }).click();
      await toast(page, "Camera 2 from here.");
      const after = await saved(page, file);
      const clips = after.tracks.find((t) => t.kind === "video").clips;
      assert.deepEqual(clips.map((c) => [c.start, c.multi.angle]), [[0, 0], [3, 1]], "camera 2 from the playhead on");
      assert.equal(clips[1].source.path, two.path);
      await inspector.screenshot({ path: path.join(screenshots, "cameras-group.png") });
    },
  },
];
