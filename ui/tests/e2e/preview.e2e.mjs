// The preview pane through the real back end: an episode of two FFmpeg-made
// clips plays in real video elements that stay near the playhead, across the
// cut, and a heavy source gets a light copy that the preview plays. The
// timeline draws the clips' filmstrips and waveforms, and the pane's viewing
// aids (before and after, trim frames, its menu, framing by hand, full
// screen) work on that media.
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { ffmpeg } from "./ffmpeg.mjs";
import { open_home, open_saved_episode, quiet_for, until } from "./page_commands.mjs";

const scripts = mkdtempSync(path.join(tmpdir(), "kavra-preview-e2e-"));
const answers = path.join(scripts, "answers.json");

function make_clip(name, seconds, video, extra = []) {
  const file = path.join(scripts, name);
  ffmpeg([
    "-f", "lavfi", "-i", `${video}:d=${seconds}`,
    "-f", "lavfi", "-i", `sine=frequency=440:sample_rate=48000:duration=${seconds}`,
    "-c:v", "libx264", "-preset", "ultrafast", "-g", "15", ...extra, "-c:a", "aac", "-shortest", file,
  ]);
  return file;
}

async function open_episode(page, url, files, on_empty = async () => {}) {
  writeFileSync(answers, JSON.stringify([files]));
  await open_home(page, url, { tourDone: false });
  await page.getByRole("button", { name: /^Empty episode/ }).click();
  await page.getByRole("toolbar", { name: "Timeline tools" }).waitFor();
  await on_empty();
  await page.locator(".track--video .track__lane").first().click({ button: "right", position: { x: 300, y: 20 } });
  await page.getByRole("menuitem", { name: "Import media" }).click();
  await page.locator(".track--video").first().locator(".clip").nth(files.length - 1).waitFor();
}

/** The playhead (from the transport's timecode) and the shown video's timeline time, read in one go. */
async function positions(page) {
  return page.evaluate(() => {
    const text = document.querySelector("[aria-label='Current time. Click to type a time.']").textContent;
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
      const during = await until(async () => {
        const now = await positions(page);
        return now.playhead > 1.2 ? now : null;
      }, "the playhead past 1.2 s while playing");
      assert.equal(during.paused, false);
      // The first clip starts at 0 from its own start: media time is timeline time.
      assert.ok(Math.abs(during.video - during.playhead) <= 0.25 + 0.05, `video ${during.video} vs playhead ${during.playhead}`);
      await page.screenshot({ path: path.join(screenshots, "preview-playing.png") });

      await transport(page, "Pause").click();
      await transport(page, "Play").waitFor();
      const paused = await positions(page);
      // Paused, nothing should move: a moving playhead would show within this.
      await quiet_for(page, 300);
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
          Number(document.querySelector("[aria-label='Current time. Click to type a time.']").textContent.split(":")[2]) >= 4,
        null,
        { timeout: 8000 },
      );
      const after = await positions(page);
      assert.ok(after.playhead >= 4 && after.playhead < 6, `playhead ${after.playhead}`);
      // The second clip begins at 3 s on the timeline and at 0 in its file.
      assert.ok(Math.abs(after.video + 3 - after.playhead) <= 0.3, `video ${after.video} vs playhead ${after.playhead}`);

      // Played on, the episode stops at its end and stays there: the preview's
      // elements loop (the desktop player needs it), and each is held at the
      // end of its file rather than going round.
      await transport(page, "Play").waitFor({ timeout: 15000 });
      const end = await positions(page);
      assert.ok(end.playhead >= 5.9, `stopped at ${end.playhead}`);
      // Stopped at the end, nothing should move: a looping video would carry the playhead round within this.
      await quiet_for(page, 1000);
      const later = await positions(page);
      assert.equal(later.playhead, end.playhead, "the playhead moved after the end");
      assert.notEqual(later.paused, false, "a video still plays after the end");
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
  {
    name: "filmstrips and waveforms are drawn; the pane compares, offers its menu, frames by hand, rests in full screen and shows trim frames",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, screenshots }) {
      const a = make_clip("pattern.mp4", 3, "testsrc2=s=320x180:r=30", ["-pix_fmt", "yuv420p"]);
      const b = make_clip("green.mp4", 3, "color=c=0x00a000:s=320x180:r=30", ["-pix_fmt", "yuv420p"]);
      const shot = (name) => page.screenshot({ path: path.join(screenshots, name) });
      await open_episode(page, url, [a, b], async () => {
        // The sample template's loop plays behind the empty state.
        const sample = page.locator("video[data-sample='creator-day-in-life'][data-playing='1']");
        await sample.waitFor();
        const times = await sample.evaluate(async (v) => {
          const first = v.currentTime;
          await new Promise((r) => setTimeout(r, 300));
          return [first, v.currentTime];
        });
        assert.notEqual(times[0], times[1], "the sample clip stands still");
        await shot("preview-empty.png");
        const disabled = (name) => page.getByRole("toolbar", { name: "Preview tools" }).getByRole("button", { name }).isDisabled();
        assert.deepEqual(await Promise.all(["Preview zoom", "Loop check", "Full screen", "Before and after"].map(disabled)), [true, true, true, true]);
      });

      // Filmstrip tiles are decoded pictures of each clip: many colours in the
      // test pattern, green in the second clip.
      await until(
        () => page.evaluate(() => {
          const clips = [...document.querySelectorAll(".track--video .clip")];
          return clips.length === 2 && clips.every((c) => {
            const tiles = [...c.querySelectorAll(".clip__strip img")];
            return tiles.length > 0 && tiles.every((i) => i.complete && i.naturalWidth > 0);
          });
        }),
        "filmstrip tiles",
        30_000,
      );
      const tiles = await page.evaluate(() =>
        [...document.querySelectorAll(".track--video .clip")].map((c) => {
          const img = c.querySelector(".clip__strip img");
          const canvas = document.createElement("canvas");
          canvas.width = img.naturalWidth;
          canvas.height = img.naturalHeight;
          const g = canvas.getContext("2d");
          g.drawImage(img, 0, 0);
          const data = g.getImageData(0, 0, canvas.width, canvas.height).data;
          const colours = new Set();
          let [r, gr, bl] = [0, 0, 0];
          for (let i = 0; i < data.length; i += 4) {
            colours.add(((data[i] >> 4) << 8) | ((data[i + 1] >> 4) << 4) | (data[i + 2] >> 4));
            r += data[i];
            gr += data[i + 1];
            bl += data[i + 2];
          }
          const n = data.length / 4;
          return { colours: colours.size, r: r / n, g: gr / n, b: bl / n };
        }),
      );
      assert.ok(tiles[0].colours > 30, `the pattern's tile has ${tiles[0].colours} colours`);
      assert.ok(tiles[1].g > 120 && tiles[1].r < 40 && tiles[1].b < 40, `the green clip's tile averages ${JSON.stringify(tiles[1])}`);

      // Waveforms: the sound of both clips drawn as bars, one path per clip, spanning
      // the clip's width and reaching a good part of its height.
      const waves = await until(
        () => page.evaluate(() => {
          const paths = [...document.querySelectorAll(".clip__wave path")];
          if (paths.length < 2) return null;
          const inked = paths.map((p) => {
            const box = p.getBBox();
            const view = p.ownerSVGElement.viewBox.baseVal;
            return (box.width / view.width) * (box.height / view.height);
          });
          return inked.every((f) => f > 0.1) ? inked : null;
        }),
        "waveform bars",
        30_000,
      );
      assert.equal(waves.length, 2);

      // Before and after: the first clip's own picture left of the line.
      await seek_ruler(page, 1);
      await page.getByRole("toolbar", { name: "Preview tools" }).getByRole("button", { name: "Before and after" }).click();
      const split = page.getByRole("slider", { name: "Before and after split" });
      await split.waitFor();
      await page.waitForFunction(() => {
        const img = document.querySelector(".frame__before img");
        return img?.complete && img.naturalWidth > 0;
      });
      await split.focus();
      await page.keyboard.press("ArrowLeft");
      await page.keyboard.press("ArrowLeft");
      assert.equal(await split.getAttribute("aria-valuenow"), "40");
      const frame = await page.locator(".preview-stage .frame").boundingBox();
      const line = await split.boundingBox();
      await page.mouse.move(line.x + line.width / 2, line.y + line.height / 2);
      await page.mouse.down();
      await page.mouse.move(frame.x + frame.width * 0.7, line.y + line.height / 2, { steps: 5 });
      await page.mouse.up();
      assert.equal(await split.getAttribute("aria-valuenow"), "70");
      await shot("preview-before-after.png");
      await page.getByRole("toolbar", { name: "Preview tools" }).getByRole("button", { name: "Before and after" }).click();

      // The right-click menu: its items, safe zones, and the vertical shape.
      const stage = page.locator(".preview-stage");
      await stage.click({ button: "right" });
      const menu = page.getByRole("menu");
      const items = await menu.locator("[data-menu-item]").allTextContents();
      assert.deepEqual(items, ["Play", "Show safe zones", "Full screen", "9:16 Vertical", "1:1 Square", "4:5 Portrait", "16:9 Wide"]);
      await shot("preview-menu.png");
      await menu.getByRole("menuitem", { name: "Show safe zones" }).click();
      await page.locator(".safe-zones .safe-zones__title").waitFor();
      await stage.click({ button: "right" });
      await page.getByRole("menuitemcheckbox", { name: "9:16 Vertical" }).click();
      await page.locator(".preview-stage .frame.is-vertical").waitFor();
      await stage.click({ button: "right" });
      assert.equal(await page.getByRole("menuitemcheckbox", { name: "9:16 Vertical" }).getAttribute("aria-checked"), "true");
      await page.keyboard.press("Escape");

      // Zoomed, a drag pans the frame instead of framing the picture; Fit puts it back.
      const tools = page.getByRole("toolbar", { name: "Preview tools" });
      const zoom_to = async (label) => {
        await tools.getByRole("button", { name: "Preview zoom" }).click();
        await page.getByRole("menuitemradio", { name: label }).click();
      };
      await zoom_to("200%");
      assert.equal(await stage.getAttribute("data-tip"), null);
      const room = await stage.boundingBox();
      await page.mouse.move(room.x + room.width / 2, room.y + room.height / 2);
      await page.mouse.down();
      await page.mouse.move(room.x + room.width / 2 - 60, room.y + room.height / 2 + 30, { steps: 4 });
      await page.mouse.up();
      const frame_transform = () => page.locator(".preview-stage .frame").evaluate((f) => f.style.transform);
      assert.match(await frame_transform(), /^translate\(-60px, 30px\) scale\(/);
      await zoom_to("Fit");
      assert.equal(await frame_transform(), "");

      // Framing by hand: the wide picture in the vertical frame follows a drag to the right.
      assert.equal(await stage.getAttribute("data-tip"), "Drag the picture to frame it yourself here");
      const left = () => page.evaluate(() => document.querySelector(".frame__live .frame__panel video")?.style.left ?? "");
      assert.equal(await left(), "0px", "a clip without a crop path fills the frame");
      const box = await page.locator(".preview-stage .frame").boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2 + box.width * 0.5, box.y + box.height / 2, { steps: 5 });
      const during = parseFloat(await left());
      await page.mouse.up();
      const after = parseFloat(await left());
      // Centred, the picture's left edge sits at -108 % of the frame; half a frame to the right moves it by half.
      assert.ok(Math.abs(during - (-108.0 + 50)) < 1.5, `left ${during}% while dragging`);
      assert.ok(Math.abs(after - during) < 0.01, `left ${after}% after the drag, ${during}% during it`);
      await shot("preview-framed.png");

      // Full screen while playing: the pane rests after 2.5 s without input and wakes on movement.
      await seek_ruler(page, 0);
      await page.getByRole("toolbar", { name: "Preview tools" }).getByRole("button", { name: "Full screen" }).click();
      await page.locator(".preview-pane.is-full").waitFor();
      // When the pane went idle, timed on the page's own clock from the last input (the press on Play).
      await page.evaluate(() => {
        const rest = (window.__rest = { input: performance.now(), idle: null });
        for (const kind of ["pointermove", "pointerdown", "keydown"]) window.addEventListener(kind, () => {
          if (rest.idle === null) rest.input = performance.now();
        }, true);
        const pane = document.querySelector(".preview-pane");
        new MutationObserver(() => {
          if (rest.idle === null && pane.classList.contains("is-idle")) rest.idle = performance.now();
        }).observe(pane, { attributes: true, attributeFilter: ["class"] });
      });
      await transport(page, "Play").click();
      await page.locator(".preview-pane.is-idle").waitFor({ timeout: 15_000 });
      const rested = await page.evaluate(() => window.__rest.idle - window.__rest.input);
      assert.ok(rested >= 1500, `idle too early: ${Math.round(rested)} ms after the last input`);
      // The bars fade out.
      await page.waitForFunction(() => {
        const bars = [...document.querySelectorAll(".preview-pane.is-idle :is(.ptool, .editor-preview__bar)")];
        return bars.length > 0 && bars.every((el) => getComputedStyle(el).opacity === "0");
      });
      await shot("preview-fullscreen-idle.png");
      await page.mouse.move(200, 200);
      await page.mouse.move(220, 210);
      assert.equal(await page.locator(".preview-pane.is-idle").count(), 0, "still idle after the pointer moved");
      await transport(page, "Pause").click();
      await page.keyboard.press("Escape");
      await page.waitForFunction(() => !document.querySelector(".preview-pane.is-full"));

      // Trim frames: a ripple drag of the first clip's end shows its out frame beside the next clip's in frame.
      await page.getByRole("toolbar", { name: "Timeline tools" }).getByRole("button", { name: /^Ripple edit/ }).click();
      const first = await page.locator(".track--video .clip").first().boundingBox();
      await page.mouse.move(first.x + first.width - 3, first.y + first.height / 2);
      await page.mouse.down();
      await page.mouse.move(first.x + first.width - 40, first.y + first.height / 2, { steps: 6 });
      const two = page.locator(".preview-stage .two-up");
      await two.waitFor();
      assert.equal(await two.getAttribute("aria-live"), "polite");
      assert.deepEqual(await two.locator(".two-up__label").allTextContents(), ["Out", "In"]);
      await page.waitForFunction(() => {
        const imgs = [...document.querySelectorAll(".two-up img")];
        return imgs.length === 2 && imgs.every((i) => i.complete && i.naturalWidth > 0);
      });
      await shot("preview-two-up.png");
      await page.mouse.up();
      await two.waitFor({ state: "detached" });
    },
  },
];

/** An episode written as a project file and opened through the Open dialog. */
async function open_document(page, url, doc) {
  await open_home(page, url, { mode: "studio" });
  await open_saved_episode(page, path.join(scripts, `${doc.id}.kavra`), doc, { answers });
}

tests.push({
  name: "while playing, meters and playhead cards follow the playhead and a full-frame upper video hides the picture under it; after stopping all show the playhead",
  env: { KAVRA_DIALOG_ANSWERS: answers },
  async run({ page, url }) {
    // A tone loud for the first half of every second and quiet for the second.
    const media = make_clip("pulse.mp4", 8, "testsrc2=s=320x180:r=30", ["-pix_fmt", "yuv420p", "-af", "volume='if(lt(mod(t,1),0.5),1,0.05)':eval=frame"]);
    const source = { path: media, fileName: "pulse.mp4", durationSec: 8, hasVideo: true, hasAudio: true, width: 320, height: 180 };
    const tracks = [
      { kind: "video", label: "Video", clips: [{ id: "v0", label: "v0", start: 0, end: 8, source, inPoint: 0, linkId: "l0", anim: { opacity: [{ t: 0, v: 1, ease: "linear" }, { t: 8, v: 0 }] } }] },
      { kind: "audio", label: "Sound", clips: [{ id: "a0", label: "a0", start: 0, end: 8, source, inPoint: 0, linkId: "l0", volume: 1 }] },
      { kind: "video", id: "tv2", label: "Video 2", clips: [{ id: "b0", label: "b0", start: 1, end: 2.5, source, inPoint: 4 }] },
    ];
    await open_document(page, url, { format: "kavra-project", version: 1, id: "follow", name: "Follow", aspect: "16:9", fps: 30, captionStyle: "clean", createdAt: 1, updatedAt: 1, tracks });
    const meter = page.getByRole("meter", { name: "Sound level" });
    await page.locator(".frame__live video.is-ready").first().waitFor();
    await until(async () => /dB$/.test((await meter.getAttribute("aria-valuetext")) ?? ""), "the meter's first reading");
    await page.keyboard.press("Home");
    await transport(page, "Play").click();

    // Sampled while playing: what the meter, the opacity row, the pictures and the main video show.
    const seen = { readings: new Set(), opacities: new Set(), covered: 0, uncovered_after: 0, main_paused: 0 };
    await until(async () => {
      const s = await page.evaluate(() => {
        const text = document.querySelector("[aria-label='Current time. Click to type a time.']").textContent;
        const [h, m, sec, f] = text.split(":").map(Number);
        const main = document.querySelector(".frame__live > .frame__pictures");
        const video = main?.querySelector("video");
        return {
          t: h * 3600 + m * 60 + sec + f / 30,
          reading: document.querySelector("[role=meter][aria-label='Sound level']")?.getAttribute("aria-valuetext"),
          opacity: document.querySelector("input[aria-label='Opacity']")?.value,
          hidden: main ? getComputedStyle(main).visibility === "hidden" : false,
          upper_ready: !!document.querySelector(".frame__panel--upper.is-covering video.is-ready"),
          paused: video?.paused ?? true,
        };
      });
      seen.readings.add(s.reading);
      seen.opacities.add(s.opacity);
      if (s.t > 1.3 && s.t < 2.3 && s.upper_ready && s.hidden) seen.covered++;
      if (s.t > 2.8 && s.t < 3.5 && !s.hidden) seen.uncovered_after++;
      if (s.t > 0.2 && s.t < 3.5 && s.paused) seen.main_paused++;
      return s.t >= 3.5;
    }, "playback to pass 3.5 s", 20000);
    await transport(page, "Pause").click();
    assert.ok(seen.readings.size >= 2, `the meter showed only ${[...seen.readings]}`);
    assert.ok(seen.opacities.size >= 3, `the opacity row showed only ${[...seen.opacities]}`);
    assert.ok(seen.covered > 0, "the picture under the full-frame upper video was still drawn");
    assert.ok(seen.uncovered_after > 0, "the main picture did not come back after the upper clip");
    assert.equal(seen.main_paused, 0, "the main video paused while it was covered");

    // Stopped, and after a seek: the opacity row shows the value at the playhead.
    let last_seen = null;
    const at_playhead = async () => {
      const { t, value } = await page.evaluate(() => {
        const [h, m, s, f] = document.querySelector("[aria-label='Current time. Click to type a time.']").textContent.split(":").map(Number);
        return { t: h * 3600 + m * 60 + s + f / 30, value: Number(document.querySelector("input[aria-label='Opacity']").value) };
      });
      last_seen = { t, value };
      return Math.abs(value - Math.round(100 * (1 - t / 8))) <= 1 ? { t, value } : null;
    };
    const stopped = await until(at_playhead, "the opacity at the stopped playhead").catch((e) => {
      throw new Error(`${e.message}: ${JSON.stringify(last_seen)}`);
    });
    await page.keyboard.press("End");
    const moved = await until(async () => {
      const v = await at_playhead();
      return v && v.t > stopped.t + 1 ? v : null;
    }, "the opacity after a seek");
    assert.ok(moved.value < stopped.value, `opacity ${moved.value} after the seek, ${stopped.value} before`);
  },
});
