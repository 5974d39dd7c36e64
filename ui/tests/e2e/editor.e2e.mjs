// The editor through the real back end: media made by FFmpeg, imported through
// the scripted open dialog, then edited with the pointer and the keyboard.
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { colour_tone_clip, command, HOME_HEADING, open_from_home, open_home, open_saved_episode, SETTINGS, until } from "./page_commands.mjs";

const scripts = mkdtempSync(path.join(tmpdir(), "kavra-editor-e2e-"));
const answers = path.join(scripts, "answers.json");

/** A short clip with picture and a 440 Hz tone, made by FFmpeg. */
const make_clip = (name, seconds, colour) => colour_tone_clip(scripts, name, colour, seconds);

const video_clips = (page) => page.locator(".track--video").first().locator(".clip");

async function box(locator) {
  const b = await locator.boundingBox();
  assert.ok(b, "the element has no box");
  return b;
}

/** Drags with the mouse in small steps, the way a hand does. */
async function drag(page, from, to, modifiers = []) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (const key of modifiers) await page.keyboard.down(key);
  const steps = 8;
  for (let i = 1; i <= steps; i++) await page.mouse.move(from.x + ((to.x - from.x) * i) / steps, from.y + ((to.y - from.y) * i) / steps);
  await page.mouse.up();
  for (const key of modifiers) await page.keyboard.up(key);
}

async function count_is(locator, n) {
  if (n > 0) await locator.nth(n - 1).waitFor();
  await locator.nth(n).waitFor({ state: "detached" });
  assert.equal(await locator.count(), n);
}

/** A new empty episode with `files` imported through the video track's menu, drawn as clips. */
async function imported_episode(page, url, files, settings = {}) {
  writeFileSync(answers, JSON.stringify([files]));
  await open_home(page, url, settings);
  await page.getByRole("button", { name: /^Empty episode/ }).click();
  await page.getByRole("toolbar", { name: "Timeline tools" }).waitFor();
  await page.locator(".track--video .track__lane").first().click({ button: "right", position: { x: 300, y: 20 } });
  await page.getByRole("menuitem", { name: "Import media" }).click();
  await count_is(video_clips(page), files.length);
}

/**
 * How far each video clip is drawn from where its time puts it, in pixels: the scale
 * comes from the playhead at the end (End), the starts are the clips' own, in order
 * (null: the clip ends where the episode does).
 */
async function misplaced(page, starts, lengths) {
  await page.keyboard.press("End");
  return page.evaluate(misplaced_now, [starts, lengths]);
}

/** `misplaced` with the playhead already at the end, measured at once (in the page). */
function misplaced_now([starts, lengths]) {
  const ruler = document.querySelector(".ruler").getBoundingClientRect();
  const handle = document.querySelector(".ruler__playhead");
  const box = handle.getBoundingClientRect();
  const end = Number(handle.getAttribute("aria-valuenow"));
  const scale = (box.left + box.width / 2 - ruler.left - 12) / end;
  const lane = document.querySelector(".track--video .track__lane").getBoundingClientRect();
  const clips = [...document.querySelectorAll(".track--video .clip")].map((c) => c.getBoundingClientRect());
  if (clips.length !== starts.length) return Infinity;
  return Math.max(
    ...clips.flatMap((c, i) => [
      Math.abs(c.left - lane.left - (12 + (starts[i] ?? end - lengths[i]) * scale)),
      Math.abs(c.width - (Math.round(lengths[i] * scale) - 2)),
    ]),
    Math.abs(lane.left - ruler.left),
  );
}

/**
 * How far the playhead's two marks (the ruler's handle, the line across the lanes) are drawn from
 * the playhead's time, in pixels, by the first video clip's box (`seconds` long, starting at 0).
 */
function marks_off([seconds]) {
  const clip = document.querySelector(".track--video .clip").getBoundingClientRect();
  const scale = (clip.width + 2) / seconds;
  const handle = document.querySelector(".ruler__playhead");
  const t = Number(handle.getAttribute("aria-valuenow"));
  const x = clip.left + t * scale;
  const h = handle.getBoundingClientRect();
  const line = document.querySelector(".timeline__playhead").getBoundingClientRect();
  return { t, off: Math.max(Math.abs(h.left + h.width / 2 - x), Math.abs(line.left - x)) };
}

/** The time drawn at page x and the scale, from the lanes' zero on the ruler and a video clip's start (`label` starts at `start` s). */
function time_drawn_at([x, label, start]) {
  const zero = document.querySelector(".ruler").getBoundingClientRect().left + 12;
  const clip = document.querySelector(`.track--video .clip[aria-label^="${label},"]`);
  const scale = ((clip?.getBoundingClientRect().left ?? NaN) - zero) / start;
  return { t: (x - zero) / scale, scale };
}

/**
 * Points across the part of the video lane in view (before the episode's end) where no clip is
 * drawn, and how far the times the drawn clips put under those points stray from one straight
 * line, in pixels. Clips are `seconds` long back to back, named c0, c1, ...; a point counts as
 * covered when a clip or a run of clips is drawn at it or a few pixels right (the gap between
 * two clips, stretched by a zoom).
 */
function lane_gaps_now([seconds]) {
  const view = document.querySelector(".timeline__scroll").getBoundingClientRect();
  const lane = document.querySelector(".track--video .track__lane").getBoundingClientRect();
  const end = document.querySelector(".timeline__end").getBoundingClientRect().left;
  const y = lane.top + lane.height / 2;
  // the lanes' zero is 12 px in from their edge
  const from = Math.max(view.left + 2, lane.left + 13);
  const to = Math.min(view.right, end) - 8;
  const gaps = [];
  const times = [];
  for (let x = from; x < to; x += 25) {
    if (document.elementFromPoint(x, y)?.closest(".track-header")) continue;
    const hit = [0, 3, 6].map((dx) => document.elementFromPoint(x + dx, y)?.closest(".clip, .clip-run")).find(Boolean);
    if (!hit) gaps.push(Math.round(x));
    else if (hit.classList.contains("clip")) {
      const i = Number(hit.dataset.clipId.slice(1));
      // its start: a narrow clip is drawn wider than its time, so its right edge says nothing
      times.push([hit.getBoundingClientRect().left, i * seconds]);
    }
  }
  if (times.length < 2) return { gaps, stray: 0 };
  const [[x0, t0], [x1, t1]] = [times[0], times.at(-1)];
  const scale = (x1 - x0) / (t1 - t0);
  const stray = Math.max(...times.map(([x, t]) => Math.abs(x0 + (t - t0) * scale - x)));
  return { gaps, stray };
}

export const tests = [
  {
    name: "an empty episode is edited with the pointer and keyboard, and opens again from Home",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, screenshots }) {
      const a = make_clip("clip-a.mp4", 4, "navy");
      const b = make_clip("clip-b.mp4", 3, "darkgreen");
      const saved = path.join(scripts, "Episode.kavra");
      writeFileSync(answers, JSON.stringify([[a, b], saved, saved]));
      await open_home(page, url, { tourDone: false });
      await page.getByRole("button", { name: /^Empty episode/ }).click();
      await page.getByRole("toolbar", { name: "Timeline tools" }).waitFor();

      // Import through the empty video track's menu: both clips land on the timeline.
      await page.locator(".track--video .track__lane").first().click({ button: "right", position: { x: 300, y: 20 } });
      await page.getByRole("menuitem", { name: "Import media" }).click();
      await count_is(video_clips(page), 2);
      const clip_a = video_clips(page).nth(0);
      const clip_b = video_clips(page).nth(1);
      assert.equal(await clip_a.getAttribute("aria-label"), "clip-a, 00:00:04:00");
      assert.equal(await clip_b.getAttribute("aria-label"), "clip-b, 00:00:03:00");

      // Trim the second clip by dragging its end edge one second to the left.
      const ruler = page.locator(".ruler");
      const scale = await page.evaluate(() => {
        const clip = document.querySelectorAll(".track--video .clip")[0];
        return (clip.getBoundingClientRect().width + 2) / 4;
      });
      let bb = await box(clip_b);
      await drag(page, { x: bb.x + bb.width - 3, y: bb.y + bb.height / 2 }, { x: bb.x + bb.width - 3 - scale, y: bb.y + bb.height / 2 });
      await page.waitForFunction(() => document.querySelectorAll(".track--video .clip")[1]?.getAttribute("aria-label") === "clip-b, 00:00:02:00");

      // Select the first clip, put the playhead at 2 s and split by keyboard.
      const ba = await box(clip_a);
      await page.mouse.click(ba.x + ba.width / 2, ba.y + ba.height / 2);
      const br = await box(ruler);
      await page.mouse.click(br.x + 12 + 2 * scale, br.y + br.height / 2);
      await page.keyboard.press("Control+K");
      await count_is(video_clips(page), 3);

      // Ripple delete the right piece (now selected): the gap closes.
      await page.keyboard.press("Shift+Delete");
      await count_is(video_clips(page), 2);
      await page.getByText("Clip deleted and the gap closed.").waitFor();

      // Undo and redo by keyboard.
      await page.keyboard.press("Control+Z");
      await count_is(video_clips(page), 3);
      await page.keyboard.press("Control+Shift+Z");
      await count_is(video_clips(page), 2);

      // The History panel lists every step, the newest marked Now.
      await page.getByRole("button", { name: "History", exact: true }).click();
      const rows = page.locator(".history-row");
      await count_is(rows, 5);
      const texts = await rows.locator(".history-row__text").allInnerTexts();
      assert.equal(texts[texts.length - 1], "Opened the project");
      assert.ok(texts.includes("Trimmed 2 clips"), texts.join(" | "));
      assert.equal(await rows.first().getAttribute("aria-current"), "step");

      // Move the second clip away, then drop it 4 px after the first one's end: it snaps there.
      bb = await box(video_clips(page).nth(1));
      await drag(page, { x: bb.x + bb.width / 2, y: bb.y + bb.height / 2 }, { x: bb.x + bb.width / 2 + 3 * scale, y: bb.y + bb.height / 2 });
      await page.waitForFunction(
        ([expected]) => Math.abs(document.querySelectorAll(".track--video .clip")[1].getBoundingClientRect().x - expected) < 1,
        [bb.x + 3 * scale],
      );
      const first = await box(video_clips(page).nth(0));
      const moved = await box(video_clips(page).nth(1));
      const end_of_first = first.x + first.width + 2;
      await drag(
        page,
        { x: moved.x + moved.width / 2, y: moved.y + moved.height / 2 },
        { x: moved.x + moved.width / 2 - (moved.x - end_of_first) + 4, y: moved.y + moved.height / 2 },
      );
      await page.waitForFunction(
        ([expected]) => Math.abs(document.querySelectorAll(".track--video .clip")[1].getBoundingClientRect().x - expected) <= 1,
        [end_of_first],
      );

      // Action search, once the panels that draw it are in.
      await page.keyboard.press("Control+Shift+P");
      const search = page.getByRole("dialog", { name: "Search actions" });
      if (await search.waitFor({ timeout: 1500 }).then(() => true, () => false)) {
        const zoom_before = await page.getByRole("slider", { name: "Timeline zoom" }).inputValue();
        await page.keyboard.type("zoom in");
        await page.keyboard.press("Enter");
        await search.waitFor({ state: "detached" });
        assert.notEqual(await page.getByRole("slider", { name: "Timeline zoom" }).inputValue(), zoom_before);
      }

      // A second, blank timeline, then back to the first.
      await page.getByRole("button", { name: "Timeline options" }).click();
      await page.getByRole("menuitem", { name: "New blank timeline" }).click();
      await count_is(video_clips(page), 0);
      await page.getByRole("combobox", { name: "Timeline" }).click();
      await page.getByRole("option", { name: "Main" }).click();
      await count_is(video_clips(page), 2);

      // Nest the second clip, open the nest and leave it again.
      await video_clips(page).nth(1).click({ button: "right" });
      await page.getByRole("menuitem", { name: /^Nest/ }).click();
      const nest = page.locator(".track--video .clip.is-nest");
      await nest.waitFor();
      await nest.dblclick();
      const bar = page.getByRole("navigation", { name: "Nested sequence" });
      await bar.waitFor();
      await count_is(video_clips(page), 1);
      assert.match(await video_clips(page).first().getAttribute("aria-label"), /^clip-b/);
      await page.screenshot({ path: path.join(screenshots, "editor-nest.png") });
      await bar.getByRole("button", { name: "‹ Back" }).click();
      await bar.waitFor({ state: "detached" });
      await page.screenshot({ path: path.join(screenshots, "editor-1440x900.png") });

      // Save, go back Home, and open the episode again at the largest interface size.
      await page.keyboard.press("Control+S");
      await page.getByText(/^Saved /).waitFor();
      await page.getByRole("button", { name: "Back to Home" }).click();
      // The save left nothing unsaved, so Home shows without asking.
      await page.getByRole("heading", { name: HOME_HEADING }).waitFor();
      await page.evaluate(([key]) => {
        const settings = JSON.parse(localStorage.getItem(key));
        localStorage.setItem(key, JSON.stringify({ ...settings, uiScale: 1.5 }));
      }, [SETTINGS]);
      await page.reload();
      await open_from_home(page);
      await count_is(video_clips(page), 2);
      assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).zoom), "1.25");
      await page.screenshot({ path: path.join(screenshots, "editor-largest.png") });
    },
  },
  {
    name: "a zoom by wheel and keys draws each clip where its time says, and a nudge draws the moved clip where it lands",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url }) {
      await imported_episode(page, url, [make_clip("zoom-a.mp4", 4, "navy"), make_clip("zoom-b.mp4", 3, "darkgreen")], { tourDone: false });
      assert.ok((await misplaced(page, [0, 4], [4, 3])) <= 1);

      // Ctrl+wheel over the lanes, checked at once and once the zoom has settled.
      const lanes = await box(page.locator(".track--video .track__lane").first());
      await page.mouse.move(lanes.x + 200, lanes.y + lanes.height / 2);
      await page.keyboard.down("Control");
      for (let i = 0; i < 5; i++) await page.mouse.wheel(0, -100);
      await page.keyboard.up("Control");
      assert.ok((await misplaced(page, [0, 4], [4, 3])) <= 1, "after the wheel");
      // Once the zoom rests, the clips' fade handles are drawn again (they sit out the zoom itself).
      await page.locator(".timeline.is-zooming").waitFor({ state: "detached" });
      await page.locator(".track--video .clip .fade-lane__handle").first().waitFor({ state: "visible" });
      assert.ok((await misplaced(page, [0, 4], [4, 3])) <= 1, "once the zoom settled");
      // Until a zoom settles the lanes are stretched to it: each clip starts where its time says, and its width
      // is off by at most the stretched gap between clips.
      for (const key of ["Equal", "Minus", "Minus"]) {
        await page.keyboard.press(key);
        assert.ok((await misplaced(page, [0, 4], [4, 3])) <= 2.5, `after ${key}`);
      }
      await page.locator(".timeline.is-zooming").waitFor({ state: "detached" });
      assert.ok((await misplaced(page, [0, 4], [4, 3])) <= 1, "once the keys' zoom settled");
      // A key zooms about the playhead while it is in view: the time under it stays where it was on screen.
      for (let i = 0; i < 3; i++) await page.keyboard.press("Equal");
      const view = await box(page.locator(".timeline__scroll"));
      const ruler = await box(page.locator(".ruler"));
      await page.mouse.click(view.x + view.width * 0.6, ruler.y + ruler.height / 2);
      const handle_x = async () => (await box(page.locator(".ruler__playhead"))).x;
      const held = await handle_x();
      for (const key of ["Equal", "Minus", "Minus", "Equal"]) {
        await page.keyboard.press(key);
        assert.ok(Math.abs((await handle_x()) - held) <= 1, `the playhead moved on screen after ${key}`);
      }
      await page.locator(".timeline.is-zooming").waitFor({ state: "detached" });
      assert.ok((await misplaced(page, [0, 4], [4, 3])) <= 1, "after zooming about the playhead");
      // Zoomed in that far, Ctrl+wheel steps keep the time under the pointer in place, each from the scale the
      // keys or the step before left: five steps in, then five out again.
      const pointer = { x: lanes.x + 500, y: lanes.y + lanes.height / 2 };
      await page.mouse.move(pointer.x, pointer.y);
      const held_time = await page.evaluate(time_drawn_at, [pointer.x, "zoom-b", 4]);
      for (const [delta, zoomed_in] of [[-100, true], [100, false]]) {
        await page.keyboard.down("Control");
        for (let i = 0; i < 5; i++) await page.mouse.wheel(0, delta);
        await page.keyboard.up("Control");
        // the steps' zoom drawn (a loaded machine may draw it a task later)
        const now = await until(async () => {
          const at = await page.evaluate(time_drawn_at, [pointer.x, "zoom-b", 4]);
          return (zoomed_in ? at.scale > held_time.scale * 1.5 : Math.abs(at.scale - held_time.scale) < 1) && at;
        }, `the wheel to zoom ${zoomed_in ? "in" : "back out"}`);
        assert.ok(Math.abs(now.t - held_time.t) * now.scale <= 1.5, `the time under the pointer moved ${((now.t - held_time.t) * now.scale).toFixed(1)} px`);
        // the ruler is drawn for the part of the lanes the zoom scrolled to
        const labels_in_view = await page.evaluate(() => {
          const view = document.querySelector(".timeline__scroll").getBoundingClientRect();
          return [...document.querySelectorAll(".ruler__tick--0")].filter((t) => {
            const x = t.getBoundingClientRect().left;
            return x > view.left + 236 && x < view.right;
          }).length;
        });
        assert.ok(labels_in_view >= 2, `${labels_in_view} labelled ticks in view`);
      }
      await page.locator(".timeline.is-zooming").waitFor({ state: "detached" });

      // Nudge the second clip five frames right: it is drawn where it now starts, and Undo puts it back.
      const before = await box(video_clips(page).nth(1));
      await page.mouse.click(before.x + before.width / 2, before.y + before.height / 2);
      await page.keyboard.press("Alt+Shift+ArrowRight");
      await page.waitForFunction(([x]) => document.querySelectorAll(".track--video .clip")[1].getBoundingClientRect().x > x + 1, [before.x]);
      assert.ok((await misplaced(page, [0, null], [4, 3])) <= 1, "after the nudge");
      await page.keyboard.press("Control+Z");
      await page.waitForFunction(([x]) => Math.abs(document.querySelectorAll(".track--video .clip")[1].getBoundingClientRect().x - x) < 1, [before.x]);
      assert.ok((await misplaced(page, [0, 4], [4, 3])) <= 1, "after the undo");
    },
  },
  {
    name: "a wheel zoom in and out across a long episode draws every clip in view at its time, step by step",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url }) {
      await open_home(page, url, { tourDone: false });
      const source = await command(page, "probe_media", { path: make_clip("long-a.mp4", 4, "navy") });
      const clips = Array.from({ length: 300 }, (_, i) => ({ id: `c${i}`, label: `Take ${i}`, start: i * 4, end: i * 4 + 4, inPoint: 0, source }));
      const file = path.join(scripts, "Long.kavra");
      await open_saved_episode(
        page,
        file,
        { format: "kavra-project", version: 1, fps: 30, createdAt: 1, updatedAt: 1, id: "long-ep", name: "Long one", aspect: "16:9", tracks: [{ kind: "video", label: "Video", clips }] },
        { answers },
      );
      await page.locator(".track--video .clip, .track--video .clip-run").first().waitFor();
      const lanes = await box(page.locator(".track--video .track__lane").first());
      const view = await box(page.locator(".timeline__scroll"));
      // off the middle, so the zoom scrolls as well as stretching
      await page.mouse.move(Math.max(lanes.x, view.x) + (view.width - Math.max(0, lanes.x - view.x)) * 0.35, lanes.y + lanes.height / 2);
      await page.keyboard.down("Control");
      try {
        // in by far more than the detail follows at once, then back out past where it began
        for (const [delta, steps] of [[-60, 45], [60, 60]])
          for (let i = 0; i < steps; i++) {
            await page.mouse.wheel(0, delta);
            const { gaps, stray } = await page.evaluate(lane_gaps_now, [4]);
            assert.deepEqual(gaps, [], `no clip drawn at these points after ${delta < 0 ? "zoom-in" : "zoom-out"} step ${i + 1}`);
            assert.ok(stray <= 2.5, `a clip drawn ${stray.toFixed(1)} px from its time after step ${i + 1}`);
          }
      } finally {
        await page.keyboard.up("Control");
      }
      await page.locator(".timeline.is-zooming").waitFor({ state: "detached" });
      const settled = await page.evaluate(lane_gaps_now, [4]);
      assert.deepEqual(settled.gaps, [], "no clip drawn at these points once the zoom settled");
      assert.ok(settled.stray <= 1, `a clip drawn ${settled.stray.toFixed(1)} px from its time once the zoom settled`);
    },
  },
  {
    name: "the playhead's marks follow frame steps and a press on the ruler while paused, and stay put once still",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url }) {
      await imported_episode(page, url, [make_clip("marks.mp4", 4, "navy")]);
      await video_clips(page).first().click();
      await page.keyboard.press("Home");
      await page.waitForFunction(() => document.querySelector(".ruler__playhead").getAttribute("aria-valuenow") === "0");
      // zoomed in so far that one frame's step is several pixels
      for (let i = 0; i < 4; i++) await page.keyboard.press("Equal");
      await page.locator(".timeline.is-zooming").waitFor({ state: "detached" });
      // each step is drawn in the frame after it, the marks at the new time
      let t = 0;
      for (let i = 0; i < 6; i++) {
        await page.keyboard.press(i % 3 === 2 ? "ArrowLeft" : "ArrowRight");
        await page.waitForFunction((t) => Number(document.querySelector(".ruler__playhead").getAttribute("aria-valuenow")) !== t, t);
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        const now = await page.evaluate(marks_off, [4]);
        assert.ok(now.t > 0, "the steps stay inside the episode");
        assert.ok(now.off <= 1.5, `the marks are drawn ${now.off.toFixed(1)} px from the playhead after step ${i + 1}`);
        t = now.t;
      }
      // Still for a while: the marks stay where the last step put them.
      await page.waitForFunction(() => [".ruler__playhead", ".timeline__playhead"].every((s) => document.querySelector(s).getAnimations().length === 0));
      const still = await page.evaluate(marks_off, [4]);
      assert.equal(still.t, t);
      assert.ok(still.off <= 1.5, `once still, the marks are drawn ${still.off.toFixed(1)} px from the playhead`);
      // A press on the ruler puts both marks under the pointer.
      const clip = await box(video_clips(page).first());
      const ruler = await box(page.locator(".ruler"));
      const x = clip.x + clip.width * 0.75;
      await page.mouse.click(x, ruler.y + ruler.height / 2);
      await page.waitForFunction((t) => Number(document.querySelector(".ruler__playhead").getAttribute("aria-valuenow")) > t + 1, t);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const line = await box(page.locator(".timeline__playhead"));
      assert.ok(Math.abs(line.x - x) <= 2, `the line is ${Math.abs(line.x - x).toFixed(1)} px from the press`);
      assert.ok((await page.evaluate(marks_off, [4])).off <= 1.5, "the marks agree with the playhead after the press");
    },
  },
  {
    name: "edit keys redraw what shows the document: the undo and redo buttons, the ruler's markers and the marker buttons, the preview and the project name",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url }) {
      const a = make_clip("follow-a.mp4", 4, "navy");
      writeFileSync(answers, JSON.stringify([[a]]));
      await open_home(page, url);
      await page.getByRole("button", { name: /^Empty episode/ }).click();
      await page.getByRole("toolbar", { name: "Timeline tools" }).waitFor();
      const undo = page.getByRole("button", { name: /^Undo/ });
      const redo = page.getByRole("button", { name: /^Redo/ });
      assert.ok(await undo.isDisabled(), "nothing to undo in a new episode");
      await page.locator(".track--video .track__lane").first().click({ button: "right", position: { x: 300, y: 20 } });
      await page.getByRole("menuitem", { name: "Import media" }).click();
      await count_is(video_clips(page), 1);
      assert.ok(await undo.isEnabled(), "the import is a step to undo");
      assert.ok(await redo.isDisabled());

      // A marker by key shows on the ruler; undo takes it off and offers the redo, redo brings it back.
      const markers = page.locator(".ruler__marker");
      // the playhead to the clip's middle, by a press on the ruler above it
      const clip = await box(video_clips(page).first());
      const ruler = await box(page.locator(".ruler"));
      const seek_middle = () => page.mouse.click(clip.x + clip.width / 2, ruler.y + ruler.height / 2);
      await seek_middle();
      await page.keyboard.press("M");
      await count_is(markers, 1);
      const previous_marker = page.getByRole("button", { name: /^Previous marker/ });
      assert.ok(await previous_marker.isEnabled(), "the tool row offers the marker");
      await page.keyboard.press("Control+Z");
      await count_is(markers, 0);
      await page.waitForFunction(() => !document.querySelector('[aria-label^="Redo"]')?.disabled);
      assert.ok(await previous_marker.isDisabled(), "no marker to go to after the undo");
      await page.keyboard.press("Control+Shift+Z");
      await count_is(markers, 1);
      assert.ok(await redo.isDisabled(), "the redo was used up");
      assert.ok(await previous_marker.isEnabled());

      // A split by key and its undo leave the marker as it is, and the preview shows the piece
      // under the playhead at the playhead's time.
      const original = await video_clips(page).first().getAttribute("data-clip-id");
      await video_clips(page).first().click();
      await page.keyboard.press("Control+K");
      await count_is(video_clips(page), 2);
      const right = await page.locator(".track--video .clip[aria-pressed='true']").getAttribute("data-clip-id");
      assert.notEqual(right, original, "the right piece is selected");
      const preview_shows = (id) =>
        page.waitForFunction((id) => {
          const v = document.querySelector(".frame__live video.is-ready");
          const at = Number(document.querySelector(".ruler__playhead").getAttribute("aria-valuenow"));
          return v && v.dataset.clip === id && Math.abs(v.currentTime - at) < 0.05;
        }, id);
      await preview_shows(right);
      await page.keyboard.press("Control+Z");
      await count_is(video_clips(page), 1);
      await preview_shows(original);
      await count_is(markers, 1);

      // A rename is a step too: undo shows the old name in the top bar.
      const name = page.locator(".editor-topbar__name");
      const old = await name.inputValue();
      await name.fill("Renamed episode");
      await name.press("Enter");
      await seek_middle();
      await page.keyboard.press("Control+Z");
      await page.waitForFunction((v) => document.querySelector(".editor-topbar__name").value === v, old);
      await page.keyboard.press("Control+Shift+Z");
      await page.waitForFunction(() => document.querySelector(".editor-topbar__name").value === "Renamed episode");
    },
  },
  {
    name: "the inspector follows an edit of another clip or a nudge of its own, and a press in it right after the edit works on the edited episode",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url }) {
      await imported_episode(page, url, [make_clip("catch-a.mp4", 4, "navy"), make_clip("catch-b.mp4", 4, "darkgreen")], { mode: "studio" });

      // The first clip selected, the playhead over the second: a split cuts the second one only.
      await video_clips(page).first().click();
      const inspector = page.getByRole("complementary", { name: "Properties" });
      const ramp = inspector.getByRole("radiogroup", { name: "Speed ramp" }).getByRole("radio", { name: /^Smooth in/ });
      await ramp.waitFor();
      const second = await box(video_clips(page).nth(1));
      const ruler = await box(page.locator(".ruler"));
      await page.mouse.click(second.x + second.width / 2, ruler.y + ruler.height / 2);
      // The split by key and, before the next frame is drawn, a press on the first clip's speed
      // ramp: it ramps that clip in the split episode instead of going back to the one before.
      await page.evaluate(async () => {
        document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "k", code: "KeyK", ctrlKey: true, bubbles: true, cancelable: true }));
        // the edit is drawn (its render runs as a microtask), the frame after it not yet
        await Promise.resolve();
        const radio = [...document.querySelectorAll('[aria-label="Speed ramp"] [role="radio"]')].find((b) => b.textContent.startsWith("Smooth in"));
        radio.click();
      });
      await ramp.and(page.locator('[aria-checked="true"]')).waitFor();
      await count_is(video_clips(page), 3);

      // Undo takes the ramp back and leaves the split; the inspector shows the clip without it.
      await page.keyboard.press("Control+Z");
      await ramp.and(page.locator('[aria-checked="false"]')).waitFor();
      await count_is(video_clips(page), 3);
      await page.keyboard.press("Control+Z");
      await count_is(video_clips(page), 2);

      // A nudge only moves the selected clip's ends, so the inspector draws it a frame later;
      // a press on the ramp before that frame ramps the clip where the nudge left it.
      const second_at = await box(video_clips(page).nth(1));
      await page.mouse.click(second_at.x + second_at.width / 2, second_at.y + second_at.height / 2);
      await inspector.locator(".inspector__head strong", { hasText: "catch-b" }).waitFor();
      await page.evaluate(async () => {
        document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", code: "ArrowRight", altKey: true, shiftKey: true, bubbles: true, cancelable: true }));
        await Promise.resolve();
        const radio = [...document.querySelectorAll('[aria-label="Speed ramp"] [role="radio"]')].find((b) => b.textContent.startsWith("Smooth in"));
        radio.click();
      });
      await ramp.and(page.locator('[aria-checked="true"]')).waitFor();
      const second_x = () => page.evaluate(() => document.querySelectorAll(".track--video .clip")[1].getBoundingClientRect().x);
      assert.ok((await second_x()) > second_at.x + 1, "the ramped clip stays where the nudge moved it");
      await page.keyboard.press("Control+Z");
      await ramp.and(page.locator('[aria-checked="false"]')).waitFor();
      assert.ok((await second_x()) > second_at.x + 1, "undoing the ramp leaves the nudge");
    },
  },
];
