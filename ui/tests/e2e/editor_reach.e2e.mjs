// The editor's controls in the real editor at 1440 x 900 on media FFmpeg
// makes: captions in the preview in their own style (and a hovered style
// card's), a transition taken off in the inspector, the Text panel, the
// inspector brought back, a typed time; the transcript written and used for
// captions; and every button and menu item of each mode walked.
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { ffmpeg } from "./ffmpeg.mjs";
import { colour_clip, command, HOME_HEADING, open_home, open_saved_episode, until } from "./page_commands.mjs";
import { install_speech_model, SPEECH } from "./studio_media.mjs";

const scratch = mkdtempSync(path.join(tmpdir(), "kavra-reach-e2e-"));
const answers = path.join(scratch, "dialog-answers.json");
const KARAOKE_PINK = [0xf4, 0x72, 0xb6];
const BOLD_POP_AMBER = [0xff, 0xb5, 0x47];

/** A grey picture with a steady tone, `seconds` long. */
function tone_clip(folder, name, seconds = 6) {
  const file = path.join(folder, name);
  ffmpeg([
    "-f", "lavfi", "-i", `color=c=0x404040:s=320x180:r=30:d=${seconds}`,
    "-f", "lavfi", "-i", `sine=frequency=440:sample_rate=48000:duration=${seconds}`,
    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "1", "-c:a", "aac", "-shortest", file,
  ]);
  return file;
}

/** Home with every first-run step done but the keyboard note, in a mode. */
const settle = (page, url, mode, extra = {}) => open_home(page, url, { mode, keysNote: "new", ...extra });

/** Saves a project file and opens it through the open dialog (the one answer the dialog script holds). */
const open_document = (page, server, doc) =>
  open_saved_episode(page, path.join(server.home, `${doc.id}.kavra`), doc, { answers, ready: page.locator(".preview-stage .frame") });

/** An episode with a clip on every kind of track, a transition, timed karaoke captions and a marker. */
async function rich_episode(page, server) {
  const grey = await command(page, "probe_media", { path: tone_clip(server.home, "talk.mp4") });
  const red = await command(page, "probe_media", { path: colour_clip(server.home, "red.mp4", "red", 6) });
  const words = (texts, start) => texts.map((text, k) => ({ text, start: start + k * 0.5, end: start + (k + 1) * 0.5 }));
  return {
    format: "kavra-project", version: 1, id: "p-reach", name: "Reach", subtitle: "Reel 1 of 2", aspect: "9:16", fps: 30,
    captionStyle: "karaoke", createdAt: 1, updatedAt: 1, markers: [4],
    tracks: [
      { kind: "text", label: "Text", clips: [{ id: "t1", label: "Title", text: "Big news", start: 0, end: 2, style: { preset: "title", y: 0.2, size: 0.06, color: "#FFFFFF", align: "center" } }] },
      { kind: "captions", label: "Captions", clips: [
        { id: "c1", label: "one two three four", text: "one two three four", start: 0, end: 2, words: words(["one", "two", "three", "four"], 0) },
        { id: "c2", label: "Ana: five six", text: "five six", start: 2, end: 3, words: words(["five", "six"], 2) },
      ] },
      { kind: "video", label: "Video", clips: [
        { id: "v1", label: "talk", start: 0, end: 3, inPoint: 0, source: grey },
        { id: "v2", label: "red", start: 3, end: 6, inPoint: 0, source: red, transitionIn: { kind: "dip-black", duration: 0.6, ease: "inOut" } },
      ] },
      { kind: "audio", label: "Voice", clips: [{ id: "a1", label: "talk sound", start: 0, end: 6, inPoint: 0, source: grey }] },
      { kind: "music", label: "Music", clips: [] },
    ],
  };
}

/** Two cameras filming the 11 s speech sample, lined up, with Host on one and Guest on the other and no transcript yet. */
async function short_episode(page, server) {
  const cameras = [];
  for (const [n, colour] of [[1, "0x8a5a5a"], [2, "0x5a8a5a"]]) {
    const file = path.join(server.home, `cam${n}.mp4`);
    ffmpeg(["-f", "lavfi", "-i", `color=c=${colour}:s=320x180:r=25:d=11`, "-i", SPEECH,
      "-shortest", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", file]);
    cameras.push(await command(page, "probe_media", { path: file }));
  }
  const end = Math.min(...cameras.map((c) => c.durationSec));
  const clip = { start: 0, end, inPoint: 0, source: cameras[0], multi: { id: "mc1", angle: 0 } };
  return {
    format: "kavra-project", version: 1, id: "p-talk", name: "Talk", aspect: "16:9", fps: 25, captionStyle: "clean", createdAt: 1, updatedAt: 1,
    multiClips: [{ id: "mc1", angles: cameras.map((source) => ({ source, offset: 0 })), audioAngle: 0 }],
    rozovav: { multiId: "mc1", people: [{ id: "pp1", name: "Host", role: "Host", angle: 0 }, { id: "pp2", name: "Guest", role: "Guest", angle: 1 }] },
    tracks: [
      { kind: "video", label: "Video", clips: [{ id: "v1", label: "Camera 1", ...clip }] },
      { kind: "audio", label: "Sound", clips: [{ id: "a1", label: "Camera 1 · sound", volume: 1, ...clip }] },
    ],
  };
}

/** How many pixels of the preview's frame, below its middle, lie within 60 of a colour. */
async function colour_count(page, colour) {
  const png = await page.locator(".preview-stage .frame").screenshot();
  return page.evaluate(
    async ([b64, colour]) => {
      const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${b64}`)).blob());
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = canvas.getContext("2d");
      ctx.drawImage(bitmap, 0, 0);
      const data = ctx.getImageData(0, bitmap.height >> 1, bitmap.width, bitmap.height >> 1).data;
      let n = 0;
      for (let i = 0; i < data.length; i += 4) if (Math.hypot(data[i] - colour[0], data[i + 1] - colour[1], data[i + 2] - colour[2]) < 60) n++;
      return n;
    },
    [png.toString("base64"), colour],
  );
}

const time_button = (page) => page.getByRole("button", { name: "Current time. Click to type a time." });

async function type_time(page, text) {
  await time_button(page).click();
  const field = page.getByRole("textbox", { name: "Go to time" });
  await field.fill(text);
  await field.press("Enter");
}

const toast = (page, text) => page.getByText(text, { exact: true }).first().waitFor({ timeout: 30_000 });

// ---- walking every control ---------------------------------------------------------------------

/**
 * The walk's eyes inside the page: which controls are in view (named by where they sit, their role and
 * their name), where one is, what is wrong on screen, and how to get back to the episode as it was.
 * Buttons and what acts like them are pressed; menus and lists they open are walked one item at a time.
 */
function install_walker() {
  const CONTROLS = [
    "button", "[role=button]", "[role=menuitem]", "[role=menuitemcheckbox]", "[role=menuitemradio]",
    "[role=radio]", "[role=switch]", "[role=tab]", "[role=combobox]", "[role=option]", "summary",
  ].join(", ");
  // Where a right-click opens a menu of its own.
  const MENU_PLACES = [".clip", ".track-header", ".track__lane", ".preview-stage", ".ruler__marker", ".media-item"].join(", ");
  // Left to the test itself: the window's buttons, the way home and the mode switch; toasts come and go.
  const ASIDE = ".winctl, [aria-label=Workspace], .editor-topbar__home, .toast, .tooltip-layer";
  const MENUS = "[role=menu], [role=listbox]";
  const ITEMS = "[role=menu] [role^=menuitem], [role=listbox] [role=option]";
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 10)));
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    if (r.width < 2 || r.height < 2 || r.bottom < 0 || r.right < 0 || r.top > innerHeight || r.left > innerWidth) return false;
    const style = getComputedStyle(el);
    return style.visibility !== "hidden" && Number(style.opacity) > 0.05;
  };
  const off = (el) => el.disabled || el.closest("[aria-disabled=true], fieldset:disabled") !== null;
  const name_of = (el) =>
    (el.getAttribute("aria-label") || el.textContent || el.getAttribute("data-tip") || el.getAttribute("title") || "").replace(/\s+/g, " ").trim().slice(0, 60);
  const place_of = (el) => {
    const region = el.parentElement?.closest("[role=menu], [role=listbox], [role=dialog], [role=group], [role=toolbar], [aria-label], section, aside, nav, header");
    return region ? region.getAttribute("aria-label") || region.getAttribute("role") || region.tagName : "page";
  };
  // A speech model download would reach the internet: the captions tests download from a local mirror instead.
  const FETCHES = /^Download the /;
  const all = () => {
    const out = [];
    const take = (el, how) => out.push({ el, how, key: `${how}|${place_of(el)}|${el.getAttribute("role") || el.tagName}|${name_of(el)}` });
    for (const el of document.querySelectorAll(CONTROLS)) if (shown(el) && !off(el) && !el.closest(ASIDE) && !FETCHES.test(name_of(el))) take(el, "click");
    for (const el of document.querySelectorAll(MENU_PLACES)) if (shown(el) && !el.closest(ASIDE)) take(el, "right-click");
    return out;
  };
  /** Brings the element into view and answers where to press it, or null when something else covers it. */
  const point = (el, how) => {
    el.scrollIntoView({ block: "nearest", inline: "nearest" });
    const r = el.getBoundingClientRect();
    const x = how === "right-click" && el.classList.contains("track__lane") ? r.left + 4 : r.left + r.width / 2;
    const y = r.top + r.height / 2;
    const hit = document.elementFromPoint(x, y);
    return hit && (hit === el || el.contains(hit)) ? { x, y } : null;
  };
  window.__walk = {
    /**
     * The first control in view not yet pressed, with where to press it; those covered are skipped. The
     * timeline and the right side follow the mode; anything else pressed in an earlier mode (`shared`) is
     * the same control doing the same thing, and is not pressed again.
     */
    next(seen, shared) {
      for (const c of all()) {
        const moded = c.el.closest(".editor__timeline, .editor__right") !== null;
        if (seen.includes(c.key) || (!moded && shared.includes(c.key))) continue;
        const at = point(c.el, c.how);
        if (at) return { key: c.key, how: c.how, name: name_of(c.el), moded, ...at };
      }
      return null;
    },
    find(key) {
      const c = all().find((c) => c.key === key);
      return c ? point(c.el, c.how) : null;
    },
    menus: () => document.querySelectorAll(MENUS).length,
    items: () => [...document.querySelectorAll(ITEMS)].filter((el) => shown(el) && !off(el)).map(name_of),
    item(name) {
      const el = [...document.querySelectorAll(ITEMS)].find((e) => name_of(e) === name && shown(e));
      return el ? point(el, "click") : null;
    },
    /** After a press: what is wrong on screen, if anything, once the page has drawn it. */
    async wrong() {
      await frame();
      const visible = (el) => el.getBoundingClientRect().width > 0 && el.getBoundingClientRect().height > 0;
      const placeholder = [...document.querySelectorAll("[data-placeholder]")].find(visible);
      if (placeholder) return `a placeholder tab: "${placeholder.textContent}"`;
      for (const panel of document.querySelectorAll(".left-panel__body, .left-steps, .editor__right > *, [role=dialog]")) {
        if (visible(panel) && panel.innerText.trim().length < 3 && !panel.querySelector("canvas, img, video, button")) return `a blank ${panel.className || panel.getAttribute("role")}`;
      }
      return null;
    },
    /** Closes menus, fields, dialogs and full screen, stops playback, and takes back every edit. */
    async settle() {
      for (let i = 0; i < 4; i++) {
        const open = document.querySelector(`${MENUS}, [role=dialog], .goto-time--field, .preview-pane.is-full`);
        if (!open) break;
        document.querySelector(".preview-pane.is-full [data-transport] [aria-label='Exit full screen']")?.click();
        const target = document.activeElement ?? document.body;
        target.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
        document.body.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
        await frame();
        for (const name of ["Close", "Cancel", "Not now"]) document.querySelector(`[role=dialog] button[aria-label='${name}']`)?.click();
        [...document.querySelectorAll("[role=dialog] button")].find((b) => ["Cancel", "Not now", "Close"].includes(b.textContent.trim()))?.click();
        await frame();
      }
      document.querySelector("[data-transport] [aria-label='Pause']")?.click();
      for (const dismiss of document.querySelectorAll(".toast [aria-label=Dismiss]")) dismiss.click();
      for (let i = 0; i < 40; i++) {
        const undo = document.querySelector(".editor-topbar__actions [aria-label^='Undo']");
        if (!undo || undo.disabled) break;
        undo.click();
        await frame();
      }
      if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
      await frame();
    },
  };
}

/**
 * Presses every control of the editor in view in the current mode: each button, each item (and sub-item) of
 * each menu or list a press opens, and each right-click menu. Fails on a page error, a placeholder tab or a
 * blank panel or dialog, naming the control that led there. `walked` carries what earlier modes pressed, so
 * a control or menu they share is pressed once. Answers how many presses it made.
 */
async function walk_mode(page, mode, errors, walked) {
  const seen = [];
  let pressed = 0;
  let last = Date.now();
  const press = async ({ x, y }, how = "click", what = "") => {
    if (process.env.WALK_LOG) console.log(`     ${mode} +${Date.now() - last} ms ${how} ${what}`);
    last = Date.now();
    await page.mouse.click(x, y, { button: how === "right-click" ? "right" : "left" });
    pressed++;
  };
  const check = async (what) => {
    const wrong = errors.length ? `a page error: ${errors.join("; ")}` : await page.evaluate(() => window.__walk.wrong());
    assert.equal(wrong, null, `${mode}: ${what} led to ${wrong}`);
  };
  // The items of the menu open now, each pressed after `reopen` brings the menu back; one level of sub-items.
  const walk_menu = async (what, reopen, depth = 0) => {
    const items = await page.evaluate(() => window.__walk.items());
    for (const item of items) {
      if (item.startsWith("‹ ")) continue;
      await page.evaluate(() => window.__walk.settle());
      if (!(await reopen())) return;
      const at = await page.evaluate((name) => window.__walk.item(name), item);
      if (!at) continue;
      const menus = await page.evaluate(() => window.__walk.menus());
      await press(at, "click", `"${item}" in ${what}`);
      await check(`"${item}" in ${what}`);
      // A submenu shows its items in place of the menu's.
      const sub = await page.evaluate(() => window.__walk.items());
      if (depth === 0 && menus > 0 && sub.length && !sub.includes(item)) {
        await walk_menu(`"${item}" of ${what}`, async () => {
          if (!(await reopen())) return false;
          const again = await page.evaluate((name) => window.__walk.item(name), item);
          if (again) await press(again);
          return Boolean(again);
        }, 1);
      }
    }
  };
  for (let round = 0; round < 800; round++) {
    await page.evaluate(() => window.__walk.settle());
    const control = await page.evaluate(([seen, shared]) => window.__walk.next(seen, shared), [seen, [...walked.shared]]);
    if (!control) break;
    seen.push(control.key);
    if (!control.moded) walked.shared.add(control.key);
    const before = await page.evaluate(() => window.__walk.menus());
    await press(control, control.how, control.key);
    await check(`${control.how} on "${control.name}"`);
    // A menu like one walked already (another clip of the same kind, the same header) is not walked again.
    const items = await page.evaluate(() => window.__walk.items());
    const signature = JSON.stringify([...items].sort());
    if ((await page.evaluate(() => window.__walk.menus())) > before && !walked.menus.has(signature)) {
      walked.menus.add(signature);
      await walk_menu(`the menu of "${control.name}"`, async () => {
        const at = await page.evaluate((key) => window.__walk.find(key), control.key);
        if (at) await press(at, control.how);
        return Boolean(at);
      });
    }
  }
  return pressed;
}

export const tests = [
  {
    name: "captions show their own style in the preview and a hovered style card's; the track meter follows an edit; Transition in, the Text panel, Show properties and a typed time work",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, server, screenshots }) {
      await settle(page, url, "craft");
      await open_document(page, server, await rich_episode(page, server));
      const shot = (name) => page.screenshot({ path: path.join(screenshots, name) });

      // A typed time moves the playhead: 0:05 is 5 s.
      await type_time(page, "0:05");
      await until(async () => (await time_button(page).textContent()) === "00:00:05:00", "the playhead at 5 s");
      // Half-way through "two": karaoke fills "one" and "two" pink, the rest stays dim.
      await type_time(page, "0:00:22");
      await page.locator(".caption-overlay[data-caption-style=karaoke]").waitFor();
      assert.deepEqual(await page.locator(".caption-overlay .caption-word.is-lit").allTextContents(), ["one", "two"]);
      const pink = await colour_count(page, KARAOKE_PINK);
      assert.ok(pink > 40, `karaoke's pink in the preview: ${pink} pixels`);
      await shot("reach-karaoke-preview.png");

      // Pointing at the "Bold pop" card shows it on the preview; leaving it brings karaoke back.
      await page.getByRole("navigation", { name: "Tools" }).getByRole("button", { name: "Captions" }).click();
      const card = page.getByRole("radio", { name: /Bold pop/ });
      await card.hover();
      await page.locator(".caption-overlay[data-caption-style=bold-pop]").waitFor();
      await until(async () => (await colour_count(page, BOLD_POP_AMBER)) > 40, "bold pop's amber word in the preview");
      assert.ok((await colour_count(page, KARAOKE_PINK)) < pink / 4, "karaoke's pink gone while the card is pointed at");
      await shot("reach-style-hover.png");
      await page.mouse.move(700, 450);
      await page.locator(".caption-overlay[data-caption-style=karaoke]").waitFor();

      // The words of the captions track are drawn on its clips.
      const group = page.locator(".track--captions .caption-group").first();
      assert.match(await group.textContent(), /^one two three four/);
      assert.ok(await group.evaluate((g) => [...g.parentElement.querySelectorAll(".clip")].every((c) => c.compareDocumentPosition(g) & Node.DOCUMENT_POSITION_FOLLOWING)), "the words follow (so cover) the clips");

      // The sound track's header meters the tone under the playhead.
      const meter = page.getByRole("meter", { name: "Sound level" });
      await until(async () => /dB$/.test((await meter.getAttribute("aria-valuetext")) ?? ""), "the track header's level");
      // An edit of the track's clips reaches the meter: the sound deleted, it falls silent; undone, it meters again.
      // low in the clip: the volume line runs along its top
      const sound = page.locator('[data-clip-id="a1"]');
      await sound.click({ position: { x: 80, y: (await sound.boundingBox()).height - 6 } });
      await page.locator('[data-clip-id="a1"][aria-pressed="true"]').waitFor();
      await page.keyboard.press("Delete");
      await until(async () => (await meter.getAttribute("aria-valuetext")) === "silent", "the meter silent without the sound");
      await page.keyboard.press("Control+Z");
      await until(async () => /dB$/.test((await meter.getAttribute("aria-valuetext")) ?? ""), "the meter back with the sound");

      // Transition in: the dip comes off the second clip.
      await page.locator('[data-clip-id="v2"]').click({ position: { x: 20, y: 10 } });
      const inspector = page.getByRole("complementary", { name: "Properties" });
      await inspector.getByRole("button", { name: "More settings" }).click();
      const choice = inspector.getByRole("combobox", { name: "Transition in" });
      await choice.scrollIntoViewIfNeeded();
      assert.equal((await choice.textContent()).trim(), "Dip to black");
      await shot("reach-transition-in.png");
      await choice.click();
      await page.getByRole("option", { name: "None" }).click();
      await until(async () => !(await page.locator('[data-clip-id="v2"]').getAttribute("class")).includes("has-transition"), "the transition gone from the clip");

      // The Text panel is on the rail and adds an emoji sticker at the playhead.
      await page.getByRole("navigation", { name: "Tools" }).getByRole("button", { name: "Text", exact: true }).click();
      await page.getByRole("region", { name: "Text" }).getByRole("button", { name: "🔥 sticker" }).click();
      await toast(page, "🔥 sticker added.");
      await page.locator('.track--text [data-clip-id^="s"]').waitFor();
      // A drawn sticker shows its own picture on the preview.
      await page.getByRole("region", { name: "Text" }).getByRole("button", { name: "Arrow sticker" }).click();
      await toast(page, "Arrow sticker added.");
      await type_time(page, "0:02");
      await until(() => page.locator(".frame__sticker").evaluate((img) => img.complete && img.naturalWidth > 0).catch(() => false), "the arrow drawn on the preview");
      const off_centre = await page.locator(".frame__sticker").evaluate((img) => {
        const [a, f] = [img.getBoundingClientRect(), img.closest(".frame").getBoundingClientRect()];
        return Math.abs(a.left + a.width / 2 - (f.left + f.width / 2)) / f.width;
      });
      assert.ok(off_centre < 0.05, `the arrow sits in the middle of the frame: ${off_centre}`);
      await shot("reach-text-panel.png");

      // Hidden, the inspector comes back through "Show properties".
      await inspector.getByRole("button", { name: "More", exact: true }).click();
      await page.getByRole("menuitem", { name: /Hide properties/ }).click();
      await inspector.waitFor({ state: "detached" });
      await shot("reach-properties-hidden.png");
      await page.getByRole("button", { name: "Show properties" }).click();
      await inspector.waitFor();
    },
  },
  {
    name: "the transcript is written without changing the timeline's length, and Add captions uses it",
    env: { KAVRA_DIALOG_ANSWERS: answers, KAVRA_TEST_SPEECH_MODEL: path.join(scratch, "ggml-small-q5_1.bin") },
    async run({ page, url, server, screenshots }) {
      install_speech_model(path.join(scratch, "ggml-small-q5_1.bin"), path.join(server.home, "data"));
      await settle(page, url, "craft", { captionLanguage: "en" });
      await open_document(page, server, await short_episode(page, server));
      const total = () => page.locator(".editor-preview__total").textContent();
      const length = await total();

      await page.getByRole("navigation", { name: "Tools" }).getByRole("button", { name: "Captions" }).click();
      const captions = page.getByRole("region", { name: "Captions" });
      await captions.getByText("This needs the transcript").waitFor();
      await captions.getByRole("button", { name: "Write the transcript" }).click();
      const panel = page.getByRole("region", { name: "Transcript" });
      await panel.getByRole("button", { name: "Write the transcript" }).click();
      await page.getByText(/^The transcript is written: \d+ words?\.$/).waitFor({ timeout: 300_000 });
      await panel.getByRole("list", { name: "Transcript" }).waitFor();
      await page.screenshot({ path: path.join(screenshots, "reach-transcript.png") });
      assert.equal(await total(), length, "writing the transcript leaves the timeline as long as it was");
      assert.equal(await page.locator(".track--video .clip").count(), 1, "and cuts nothing");

      await page.getByRole("navigation", { name: "Tools" }).getByRole("button", { name: "Captions" }).click();
      await captions.getByRole("button", { name: "Add captions" }).click();
      await toast(page, "Captions added from your transcript.");
      assert.ok((await page.locator(".track--captions .clip").count()) > 0, "caption clips from the transcript");
      assert.equal(await total(), length);
    },
  },
  {
    name: "every button and menu item of the editor leads somewhere in each mode",
    // Downloads a press starts fail at once on a closed local port instead of reaching out.
    env: { KAVRA_DIALOG_ANSWERS: answers, KAVRA_MODEL_MIRROR: "http://127.0.0.1:9" },
    async run({ page, url, server, screenshots }) {
      const errors = [];
      page.on("pageerror", (error) => errors.push(error.message));
      await settle(page, url, "quick");
      await open_document(page, server, await rich_episode(page, server));
      await page.evaluate(install_walker);
      const counts = {};
      // What earlier modes pressed: controls outside the timeline and the right side, and menus by their items.
      const walked = { shared: new Set(), menus: new Set() };
      for (const mode of ["quick", "craft", "studio"]) {
        await page.getByRole("radiogroup", { name: "Workspace" }).getByRole("radio", { name: mode[0].toUpperCase() + mode.slice(1) }).click();
        await page.locator(`.editor[data-mode=${mode}]`).waitFor();
        const began = Date.now();
        counts[mode] = await walk_mode(page, mode, errors, walked);
        counts[mode] = `${counts[mode]} presses in ${Math.round((Date.now() - began) / 1000)} s`;
        await page.screenshot({ path: path.join(screenshots, `reach-walk-${mode}.png`) });
      }
      console.log(`     pressed ${JSON.stringify(counts)}`);
      // The way home leaves the editor.
      await page.locator(".editor-topbar__home").click();
      await page.getByRole("heading", { name: HOME_HEADING }).waitFor();
      assert.deepEqual(errors, []);
    },
  },
];
