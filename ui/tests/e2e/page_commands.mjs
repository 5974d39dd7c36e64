import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { ffmpeg } from "./ffmpeg.mjs";

// Shared by the browser tests: a command called from inside the page, the way
// the web UI calls it (same origin, the page's cookie); a failure throws.
export async function command(page, name, args = {}) {
  const { status, body } = await page.evaluate(
    async ([name, args]) => {
      const response = await fetch("/ipc/" + name, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(args),
      });
      return { status: response.status, body: await response.json() };
    },
    [name, args],
  );
  if (status !== 200) throw new Error(`${name} failed: ${JSON.stringify(body)}`);
  return body;
}

/** Where the page keeps its settings record in local storage. */
export const SETTINGS = "kavra.settings";

/**
 * The settings of someone past every first-run step (terms accepted, set-up,
 * tour and the keyboard note done), in Craft. A test puts what it needs on top.
 */
export const SETTLED = Object.freeze({
  mode: "craft", keys: { preset: "premiere", custom: {} }, keysNote: "seen", firstReel: {}, eulaAccepted: 1, setupDone: true, tourDone: true,
});

/** On top of `SETTLED`: a new user's, who has only accepted the terms and answered the set-up questions. */
export const NEW_USER = Object.freeze({ mode: "quick", keysNote: "new", tourDone: false });

/**
 * Stores `SETTLED` with `overrides` before the page's own scripts run, on every
 * load that finds no settings stored: a reload keeps what the page changed. An
 * override of `undefined` leaves that setting out of the stored record.
 */
export async function seed_settings(page, overrides = {}) {
  await page.addInitScript(
    ([key, value]) => {
      if (!localStorage.getItem(key)) localStorage.setItem(key, value);
    },
    [SETTINGS, JSON.stringify({ ...SETTLED, ...overrides })],
  );
}

/** The heading Home shows, with or without episodes. */
export const HOME_HEADING = /^(No episodes yet|Recent episodes)$/;

/** Home with the settings seeded (see `seed_settings`), once its heading shows. */
export async function open_home(page, url, overrides = {}) {
  await seed_settings(page, overrides);
  await page.goto(url);
  await page.getByRole("heading", { name: HOME_HEADING }).waitFor();
}

/** The page with the settings seeded, once the splash has gone and nothing lies over it. */
export async function open_settled(page, url, overrides = {}) {
  await seed_settings(page, overrides);
  await page.goto(url);
  await page.getByRole("status", { name: /is starting/ }).waitFor({ state: "detached" });
}

/** Presses Home's "Open an episode…" and waits for `ready`, by default the timeline tools of Craft and Studio (Quick has none). */
export async function open_from_home(page, ready = page.getByRole("toolbar", { name: "Timeline tools" })) {
  await page.getByRole("button", { name: /^Open an episode/ }).click();
  await ready.waitFor();
}

/**
 * Queues answers for the scripted file dialogs in `file` (the list
 * KAVRA_DIALOG_ANSWERS names): the back end takes them in order, one a dialog,
 * from its start, so a test that opens several dialogs queues each in turn.
 */
export function answer_queue(file) {
  const queued = [];
  return (answer) => {
    queued.push(answer);
    writeFileSync(file, JSON.stringify(queued));
  };
}

/**
 * Saves `doc` to `file` through the back end and opens it from Home. The open
 * dialog answers from KAVRA_DIALOG_ANSWERS: given `answers` (that list's file),
 * `file` becomes its only answer; without, the test has queued it already.
 */
export async function open_saved_episode(page, file, doc, { answers, ready } = {}) {
  await command(page, "save_project_as", { path: file, json: JSON.stringify(doc) });
  if (answers) writeFileSync(answers, JSON.stringify([file]));
  await open_from_home(page, ready);
}

/**
 * The project file as Ctrl+S saves it, once it differs from `before`: its text
 * and document. The save hands the saved copy back to the editor when it
 * finishes, so this also waits for the status to read "Saved".
 */
export async function saved_by_keys(page, file, before) {
  await page.keyboard.press("Control+S");
  const text = await until(() => {
    const now = readFileSync(file, "utf8");
    return now !== before ? now : null;
  }, "the saved project");
  await page.locator(".save-status__btn.is-saved").waitFor();
  return { text, doc: JSON.parse(text) };
}

/** The editor's first clip of `doc` (of its first track that has any), to wait on. */
export const first_clip = (page, doc) => page.locator(`[data-clip-id="${doc.tracks.find((t) => t.clips.length).clips[0].id}"]`);

/** A page script of one module (an IIFE exposing its exports as `window[name]`); styles are left to the page. */
export async function page_bundle(entry, name) {
  const { build } = await import("rolldown");
  const out = await build({
    input: entry,
    platform: "browser",
    transform: { define: { "process.env.NODE_ENV": '"production"' }, jsx: "react-jsx" },
    // Styles are added to the page directly and the graphic faces fall back to the system's.
    plugins: [
      {
        name: "no-assets",
        resolveId: (id) => (id.endsWith(".css") ? "\0no-style" : id.includes("?url") ? "\0no-url" : null),
        load: (id) => (id === "\0no-style" ? "" : id === "\0no-url" ? 'export default ""' : null),
      },
    ],
    output: { format: "iife", name },
    write: false,
    logLevel: "warn",
  });
  return out.output[0].code;
}

/**
 * Puts the playhead of the open editor exactly on frame `frame` (30 fps): a
 * ruler click near it (the first video clip is `first_seconds` long), then frame steps.
 */
export async function seek_frame(page, frame, first_seconds) {
  const read = () =>
    page.evaluate(() => {
      const [h, m, s, f] = document.querySelector("[aria-label='Current time. Click to type a time.']").textContent.split(":").map(Number);
      return (h * 3600 + m * 60 + s) * 30 + f;
    });
  const scale = await page.evaluate((seconds) => document.querySelector(".track--video .clip").getBoundingClientRect().width / seconds, first_seconds);
  const ruler = await page.locator(".ruler").boundingBox();
  if (Number.isFinite(scale)) await page.mouse.click(ruler.x + 12 + (frame / 30) * scale, ruler.y + ruler.height / 2);
  const step = (name) => page.locator("[data-transport]").getByRole("button", { name, exact: true }).click();
  for (let i = 0; i < 400; i++) {
    const now = await read();
    if (now === frame) return;
    await step(now < frame ? "Forward 1 frame" : "Back 1 frame");
  }
  throw new Error(`could not reach frame ${frame}`);
}

/** Polls `check` every 150 ms until it answers something truthy, at most `ms`; answers that value. */
export async function until(check, what, ms = 10_000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 150));
  }
}

/**
 * Waits until the page has drawn what it shows (within `scope`, a CSS selector, or all of it): its
 * visible images loaded, its fonts in, its finite animations and transitions ended, and two frames
 * painted after that, so effects that paint canvases have run. For screenshots and pixel reads.
 */
export async function drawn(page, scope = null) {
  await page.waitForFunction((scope) => {
    const root = scope ? document.querySelector(scope) : document;
    if (!root) return false;
    const shown = (el) => {
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && r.bottom > 0 && r.right > 0 && r.top < innerHeight && r.left < innerWidth;
    };
    return [...root.querySelectorAll("img")].every((img) => img.complete || !shown(img));
  }, scope, { timeout: 15_000 });
  await page.evaluate(async () => {
    await document.fonts.ready;
    // A spinner loops for ever; everything else ends.
    const running = () => document.getAnimations().filter((a) => a.playState === "running" && a.effect?.getComputedTiming().iterations !== Infinity);
    for (let list = running(); list.length; list = running()) await Promise.allSettled(list.map((a) => a.finished));
    for (let i = 0; i < 2; i++) await new Promise((r) => requestAnimationFrame(r));
  });
}

/** Until the Scopes tab has drawn the back end's answer: its three canvases at the picture's size, 64 levels high. */
export async function scopes_drawn(page) {
  await page.waitForFunction(() => {
    const canvases = [...document.querySelectorAll(".scopes__canvas")];
    return canvases.length === 3 && canvases.every((c) => c.height === 64);
  });
}

/**
 * For checks that something does NOT happen: lets `ms` pass on the page's own clock, then two frames
 * and an idle moment. Whatever the page had timed to happen within `ms` (a debounce, a timer, a
 * request it sends) has happened by then, however slow the machine is.
 */
export async function quiet_for(page, ms) {
  await page.evaluate(async (ms) => {
    await new Promise((r) => setTimeout(r, ms));
    for (let i = 0; i < 2; i++) await new Promise((r) => requestAnimationFrame(r));
    await new Promise((r) => requestIdleCallback(r, { timeout: 5_000 }));
  }, ms);
}

/** A flat colour clip (320x180, 30 fps, every frame a keyframe) made with FFmpeg. */
export function colour_clip(folder, name, colour, seconds = 4) {
  return ffmpeg_clip(path.join(folder, name), [
    "-f", "lavfi", "-i", `color=c=${colour}:s=320x180:r=30:d=${seconds}`,
    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "1",
  ]);
}

/** Runs FFmpeg with `args` (inputs and options) to write `file`; answers the file. */
function ffmpeg_clip(file, args) {
  ffmpeg([...args, file]);
  return file;
}

/** A flat colour clip (320x180, 30 fps) over a steady sine tone at `frequency` Hz, made with FFmpeg. */
export function colour_tone_clip(folder, name, colour, seconds, frequency = 440) {
  return ffmpeg_clip(path.join(folder, name), [
    "-f", "lavfi", "-i", `color=c=${colour}:s=320x180:r=30:d=${seconds}`,
    "-f", "lavfi", "-i", `sine=frequency=${frequency}:sample_rate=48000:duration=${seconds}`,
    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
  ]);
}

/**
 * FFmpeg's moving test picture (30 fps, 320x180 unless `size` says) over a sine tone at `frequency` Hz, quick to
 * encode; `output` adds options (a pixel format, say).
 */
export function test_picture_clip(folder, name, seconds, frequency, { size = "320x180", output = [] } = {}) {
  return ffmpeg_clip(path.join(folder, name), [
    "-f", "lavfi", "-i", `testsrc2=size=${size}:rate=30:duration=${seconds}`,
    "-f", "lavfi", "-i", `sine=frequency=${frequency}:duration=${seconds}`, "-shortest", "-c:v", "libx264", "-preset", "ultrafast", ...output, "-c:a", "aac",
  ]);
}

/** A tall reel's clip (180x320, 30 fps, 4 s) of FFmpeg's moving test picture over a 300 Hz tone; answers its source record. */
export function tall_reel_clip(folder, name) {
  const file = test_picture_clip(folder, name, 4, 300, { size: "180x320", output: ["-pix_fmt", "yuv420p"] });
  return { path: file, fileName: name, durationSec: 4, hasVideo: true, hasAudio: true, width: 180, height: 320 };
}

/** RGBA of points (fractions of the picture) of a PNG, read back inside the page. */
export async function pixels(page, png, points) {
  return page.evaluate(
    async ([b64, points]) => {
      const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${b64}`)).blob());
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = canvas.getContext("2d");
      ctx.drawImage(bitmap, 0, 0);
      return points.map(([x, y]) => [...ctx.getImageData(Math.min(bitmap.width - 1, Math.round(x * bitmap.width)), Math.min(bitmap.height - 1, Math.round(y * bitmap.height)), 1, 1).data]);
    },
    [png.toString("base64"), points],
  );
}
