// The preview's picture stack and overlays in Chromium on media FFmpeg makes
// here, the motion-graphics painter on a real canvas, and cards dragged from
// the Graphics panel onto the timeline of the real editor.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ffmpeg } from "./ffmpeg.mjs";
import { colour_clip, command, drawn, open_home, open_saved_episode, page_bundle, pixels, seek_frame } from "./page_commands.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const answers = path.join(mkdtempSync(path.join(tmpdir(), "kavra-graphics-e2e-")), "dialog-answers.json");

const frame_script = () => page_bundle(path.join(here, "compositor_entry.tsx"), "kavraFrame");

/** Home of the editor in Craft with every first-run step done but the keyboard note. */
const settle_editor = (page, url) => open_home(page, url, { keysNote: "new" });

/** Saves a project file and opens it in the editor through the open dialog. */
async function open_project(page, server, fields) {
  const file = path.join(server.home, `${fields.name}.kavra`);
  const doc = { format: "kavra-project", version: 1, captionStyle: "clean", createdAt: 1, updatedAt: 1, ...fields };
  await open_saved_episode(page, file, doc, { answers, ready: page.locator(".preview-stage .frame") });
}

/** Every video of the preview shows its frame at the asked time, and canvases had a frame to paint. */
async function frame_settled(page) {
  await page
    .waitForFunction(() => [...document.querySelectorAll(".preview-stage .frame__live video")].every((v) => v.classList.contains("is-ready") && v.readyState >= 2 && !v.seeking), null, { timeout: 15000 })
    .catch(async (error) => {
      const states = await page.evaluate(() => [...document.querySelectorAll(".preview-stage .frame__live video")].map((v) => `${v.dataset.clip} ${v.className} ${v.readyState} ${v.seeking} ${v.currentTime} ${v.error?.message ?? ""}`));
      throw new Error(`${error.message}: ${states.join("; ")}`);
    });
  await drawn(page, ".preview-stage");
}

/**
 * Text in a region of a PNG (fractions of the picture), read back inside the page: the box of the pixels
 * that stand off the background by more than 48 levels, and the count, centre and mean colour of those
 * within 70 of a colour.
 */
async function text_stats(page, png, { box, background, colour }) {
  return page.evaluate(
    async ([b64, box, bg, colour]) => {
      const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${b64}`)).blob());
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = canvas.getContext("2d");
      ctx.drawImage(bitmap, 0, 0);
      const [x0, y0, x1, y1] = [box[0] * bitmap.width, box[1] * bitmap.height, box[2] * bitmap.width, box[3] * bitmap.height].map(Math.round);
      const data = ctx.getImageData(x0, y0, x1 - x0, y1 - y0).data;
      const ink = { x0: 1, y0: 1, x1: 0, y1: 0, n: 0 };
      const lit = { n: 0, x: 0, y: 0, rgb: [0, 0, 0] };
      for (let y = y0; y < y1; y++)
        for (let x = x0; x < x1; x++) {
          const i = ((y - y0) * (x1 - x0) + (x - x0)) * 4;
          const px = [data[i], data[i + 1], data[i + 2]];
          const [fx, fy] = [x / bitmap.width, y / bitmap.height];
          if (Math.max(...px.map((v, k) => Math.abs(v - bg[k]))) > 48) {
            ink.n++;
            ink.x0 = Math.min(ink.x0, fx);
            ink.y0 = Math.min(ink.y0, fy);
            ink.x1 = Math.max(ink.x1, fx);
            ink.y1 = Math.max(ink.y1, fy);
          }
          if (colour && Math.hypot(...px.map((v, k) => v - colour[k])) < 70) {
            lit.n++;
            lit.x += fx;
            lit.y += fy;
            px.forEach((v, k) => (lit.rgb[k] += v));
          }
        }
      if (lit.n) [lit.x, lit.y, lit.rgb] = [lit.x / lit.n, lit.y / lit.n, lit.rgb.map((v) => Math.round(v / lit.n))];
      return { ink, lit };
    },
    [png.toString("base64"), box, background, colour ?? null],
  );
}

const near = (actual, expected, tolerance, what) =>
  assert.ok(expected.every((v, i) => Math.abs(actual[i] - v) <= tolerance), `${what}: ${JSON.stringify(actual)} is not within ${tolerance} of ${JSON.stringify(expected)}`);


// Preview against export: the same moment drawn by the page and by an export of
// the real back end, compared on a 16 x 9 grid of points (the soft edge of the
// mask and the bands of text left out) within 24 levels per channel; a title and
// captions are compared by where their letters stand, their height and colours.
const compare_with_export =
{
    name: "the preview and an export of the same moment agree on a masked clip, a dip transition, and a title with karaoke captions",
    async run({ page, url, server, screenshots }) {
      await page.goto(url);
      const files = {
        red: colour_clip(server.home, "red.mp4", "red"),
        blue: colour_clip(server.home, "blue.mp4", "blue"),
        green: colour_clip(server.home, "green.mp4", "0x00FF00"),
        grey: colour_clip(server.home, "grey.mp4", "0x404040"),
      };
      const media = {};
      for (const [k, f] of Object.entries(files)) media[k] = await command(page, "probe_media", { path: f });
      await page.addScriptTag({ content: await frame_script() });
      for (const sheet of ["frame.css", "captions.css"]) await page.addStyleTag({ content: readFileSync(path.join(here, "../../src/styles", sheet), "utf8") });
      await page.evaluate(() => {
        const host = document.createElement("div");
        host.id = "frame-host";
        host.style.cssText = "position:fixed;left:0;top:0;z-index:99999;";
        document.body.append(host);
      });
      const mask = { shape: "ellipse", x: 0.7, y: 0.5, w: 0.3, h: 0.4, feather: 0.02, invert: false };
      const dip = { kind: "dip-black", duration: 1, ease: "inOut" };
      const cases = [
        {
          name: "masked",
          t: 1,
          tracks: [
            { kind: "video", label: "V", clips: [{ id: "a", label: "a", start: 0, end: 2, inPoint: 0, source: media.red }] },
            { kind: "video", label: "U", clips: [{ id: "m", label: "m", start: 0, end: 2, inPoint: 0, source: media.green, mask }] },
          ],
          clips: [
            { path: files.red, start: 0, end: 2, inPoint: 0 },
            { path: files.green, start: 0, end: 2, inPoint: 0, layer: 1, mask },
          ],
          // Compared away from the mask's soft edge.
          skip: ([x, y]) => Math.abs(Math.hypot((x - 0.7) / 0.15, (y - 0.5) / 0.2) - 1) < 0.12,
        },
        ...[1.2, 1.5].map((t) => ({
          name: `dip-${t}`,
          t,
          tracks: [
            { kind: "video", label: "V", clips: [
              { id: "a", label: "a", start: 0, end: 2, inPoint: 0, source: media.red },
              { id: "b", label: "b", start: 2, end: 4, inPoint: 1, source: media.blue, transitionIn: dip },
            ] },
          ],
          clips: [
            { path: files.red, start: 0, end: 2, inPoint: 0 },
            { path: files.blue, start: 2, end: 4, inPoint: 1, transitionIn: { ...dip, recipe: { mix: "cut", dip: { color: "#000000", gamma: 1 } } } },
          ],
          skip: () => false,
        })),
        {
          // A title over the video and karaoke captions half-way through their second word: text is compared by
          // where it stands, how big it is and its colours, since the page and the caption script shape letters apart.
          name: "title-captions",
          t: 1.5,
          size: [960, 540],
          project: {
            captionStyle: "karaoke",
            tracks: [
              { kind: "text", label: "T", clips: [{ id: "t", label: "Big news", text: "Big news", start: 0, end: 3, style: { preset: "title", y: 0.2, size: 0.08, color: "#FFFFFF", align: "center" } }] },
              { kind: "captions", label: "C", clips: [{ id: "c", label: "one two three", text: "one two three", start: 0, end: 3, words: [
                { text: "one", start: 0, end: 1 }, { text: "two", start: 1, end: 2 }, { text: "three", start: 2, end: 3 }] }] },
              { kind: "video", label: "V", clips: [{ id: "g", label: "g", start: 0, end: 3, inPoint: 0, source: media.grey }] },
            ],
          },
          skip: ([, y]) => (y > 0.05 && y < 0.35) || (y > 0.6 && y < 0.9),
          async text(preview, exported) {
            const bg = [64, 64, 64];
            const pink = [0xf4, 0x72, 0xb6];
            const title = { box: [0.05, 0.05, 0.95, 0.35], background: bg, colour: [255, 255, 255] };
            const caption = { box: [0.05, 0.6, 0.95, 0.9], background: bg, colour: pink };
            for (const [what, region] of [["title", title], ["caption", caption]]) {
              const [a, b] = [await text_stats(page, preview, region), await text_stats(page, exported, region)];
              const where = `${what}: preview ${JSON.stringify(a)} against export ${JSON.stringify(b)}`;
              assert.ok(a.ink.n > 200 && b.ink.n > 200, `${where}: text on both`);
              const centre = (s) => [(s.ink.x0 + s.ink.x1) / 2, (s.ink.y0 + s.ink.y1) / 2];
              near(centre(a), centre(b), 0.03, `${where}: centre`);
              const [ha, hb] = [a.ink.y1 - a.ink.y0, b.ink.y1 - b.ink.y0];
              assert.ok(Math.abs(ha - hb) <= 0.25 * hb, `${where}: height ${ha} against ${hb}`);
              assert.ok(a.lit.n > 100 && b.lit.n > 100, `${where}: its colour on both`);
              near(a.lit.rgb, b.lit.rgb, 24, `${where}: colour`);
              near([a.lit.x, a.lit.y], [b.lit.x, b.lit.y], 0.04, `${where}: where the colour sits`);
            }
          },
        },
      ];
      const grid = [];
      for (let i = 0; i < 16; i++) for (let j = 0; j < 9; j++) grid.push([(i + 0.5) / 16, (j + 0.5) / 9]);
      for (const c of cases) {
        const project = { id: "p", name: c.name, aspect: "16:9", fps: 30, captionStyle: "clean", createdAt: 0, updatedAt: 0, tracks: c.tracks, ...c.project };
        const [w, h] = c.size ?? [640, 360];
        await page.evaluate(([project, t, w, h]) => window.kavraFrame.mount(document.getElementById("frame-host"), project, t, w, h), [project, c.t, w, h]);
        await page.evaluate(() => document.fonts.ready.then(() => window.kavraFrame.settled()));
        const preview = await page.locator(".test-frame").screenshot({ path: path.join(screenshots, `compare-${c.name}-preview.png`) });
        const out = path.join(server.home, `${c.name}.mp4`);
        const ended = await page.evaluate(async ([project, given]) => {
          const { run_job, invoke_command, build_export_request } = window.kavraFrame;
          // A case without clips of its own is exported as the editor builds the request from the project.
          const request = given.videoClips ? given : build_export_request(project, "16:9", { quality: "draft", fps: 30, outputPath: given.outputPath });
          const job = await run_job({
            label: "Exporting",
            on: {},
            ends: ["export://done", "export://error"],
            start: () => invoke_command("start_export", { request }),
          });
          const end = await job.ended;
          return { topic: end.topic, payload: end.payload };
        }, [project, { aspect: "16:9", quality: "draft", fps: 30, outputPath: out, videoClips: c.clips }]);
        assert.equal(ended.topic, "export://done", JSON.stringify(ended));
        const still = path.join(screenshots, `compare-${c.name}-export.png`);
        ffmpeg(["-i", out, "-vf", `select=eq(n\\,${Math.round(c.t * 30)})`, "-frames:v", "1", still]);
        const points = grid.filter((p) => !c.skip(p));
        const [a, b] = [await pixels(page, preview, points), await pixels(page, readFileSync(still), points)];
        points.forEach((p, k) => near(a[k].slice(0, 3), b[k].slice(0, 3), 24, `${c.name} at ${p.map((v) => v.toFixed(2))}: preview against export`));
        await c.text?.(preview, readFileSync(still));
      }
    },
  };

export const tests = [
  {
    name: "the editor's preview draws a title, a lower third, a shape, a mask and a cross-fade",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, server, screenshots }) {
      await settle_editor(page, url);
      const red = await command(page, "probe_media", { path: colour_clip(server.home, "red.mp4", "red") });
      const blue = await command(page, "probe_media", { path: colour_clip(server.home, "blue.mp4", "blue") });
      const green = await command(page, "probe_media", { path: colour_clip(server.home, "green.mp4", "0x00FF00", 7) });
      await open_project(page, server, {
        id: "p-frame", name: "Frame", aspect: "16:9", fps: 30,
        tracks: [
          {
            kind: "text", label: "Text", clips: [
              { id: "t1", label: "Hello", text: "Hello there", start: 0, end: 6, style: { preset: "subtitle", y: 0.15, size: 0.08, color: "#FFFFFF", align: "center" } },
              { id: "g1", label: "Name", start: 0, end: 6, graphic: { id: "lt-name-role" } },
              { id: "s1", label: "Box", start: 0, end: 6, shape: { kind: "box", x: 0.02, y: 0.02, w: 0.1, h: 0.1, color: "#FFFF00" } },
            ],
          },
          {
            kind: "video", label: "Video", clips: [
              { id: "a", label: "red", start: 0, end: 3, inPoint: 0, source: red },
              { id: "b", label: "blue", start: 3, end: 6, inPoint: 1, source: blue, transitionIn: { kind: "cross-dissolve", duration: 1, ease: "inOut" } },
            ],
          },
          {
            kind: "video", id: "upper", label: "Upper", clips: [
              { id: "m", label: "green", start: 0, end: 6, inPoint: 0, source: green, mask: { shape: "ellipse", x: 0.85, y: 0.5, w: 0.2, h: 0.3, feather: 0.02 } },
            ],
          },
        ],
      });
      const shots = {};
      for (const [name, frame] of [["start", 60], ["middle", 75], ["end", 89]]) {
        await seek_frame(page, frame, 3);
        await frame_settled(page);
        shots[name] = await page.locator(".preview-stage .frame").screenshot({ path: path.join(screenshots, `preview-stack-${name}.png`) });
      }
      const [start, middle, end] = await Promise.all(["start", "middle", "end"].map((n) => pixels(page, shots[n], [[0.35, 0.5], [0.85, 0.5], [0.68, 0.5], [0.05, 0.05], [0.0615, 0.82]])));
      near(start[0], [255, 0, 0, 255], 40, "the outgoing clip alone at the start");
      near(middle[0], [128, 0, 128, 255], 40, "both clips half-way through the cross-fade");
      near(end[0], [0, 0, 255, 255], 40, "the incoming clip at the end");
      for (const shot of [start, middle, end]) {
        near(shot[1], [0, 255, 0, 255], 40, "inside the ellipse mask");
        assert.ok(shot[2][1] < 100, `outside the mask the upper clip is hidden: ${JSON.stringify(shot[2])}`);
        near(shot[3], [255, 255, 0, 255], 10, "the shape");
      }
      near(middle[4], [0x2f, 0x6b, 0xff, 255], 40, "the lower third's accent bar");
      // The title: white letters in its band.
      const title = await pixels(page, shots.middle, Array.from({ length: 80 }, (_, i) => [0.3 + i * 0.005, 0.15]));
      assert.ok(title.some((p) => p[0] > 230 && p[1] > 230 && p[2] > 230), "the title draws white letters");
    },
  },
  {
    name: "the painter draws known pixels at known times on a real canvas",
    async run({ page, url }) {
      await page.goto(url);
      await page.addScriptTag({ content: await frame_script() });
      const paint = (id, w, h, aspect, t, dur, points) => page.evaluate((a) => window.kavraFrame.paint(...a), [id, w, h, aspect, t, dur, points]);
      // intro-bold paints the accent over the whole frame.
      near((await paint("intro-bold", 360, 640, "9:16", 1, 3, [[0.02, 0.02]]))[0], [0x2f, 0x6b, 0xff, 255], 2, "intro-bold background");
      // title-cinematic's bars are fully in at 2 s, and nothing is drawn between them at the sides.
      const bars = await paint("title-cinematic", 640, 360, "16:9", 2, 4, [[0.5, 0.02], [0.5, 0.98], [0.02, 0.3]]);
      near(bars[0], [0, 0, 0, 255], 2, "top bar");
      near(bars[1], [0, 0, 0, 255], 2, "bottom bar");
      assert.equal(bars[2][3], 0, "clear between the bars");
      // el-progress is half full half-way: the accent before the middle, the pale track after it.
      const bar = await paint("el-progress", 1080, 1080, "1:1", 5, 10, [[0.2, 0.06 + 0.007], [0.8, 0.06 + 0.007]]);
      near(bar[0], [0x2f, 0x6b, 0xff, 255], 3, "filled part");
      assert.ok(bar[1][3] > 40 && bar[1][3] < 90, `unfilled part is the pale track: ${JSON.stringify(bar[1])}`);
      // el-rec's dot blinks every 0.625 s.
      const dot = (t) => paint("el-rec", 1080, 1920, "9:16", t, 6, [[0.06 + 0.02 * 1080 / 1080 * 0.999, 0.12 + 0.04 * 1080 / 1920]]);
      near((await dot(0.3))[0], [0xff, 0x2d, 0x2d, 255], 3, "dot shown");
      assert.equal((await dot(0.9))[0][3], 0, "dot hidden");
    },
  },
  {
    name: "graphic and transition cards dragged onto the timeline add a clip and a transition",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, server, screenshots }) {
      await settle_editor(page, url);
      const source = await command(page, "probe_media", { path: colour_clip(server.home, "cam.mp4", "gray", 4) });
      const file = path.join(server.home, "Drops.kavra");
      const doc = {
        format: "kavra-project", version: 1, id: "p-drops", name: "Drops", aspect: "16:9", captionStyle: "clean", createdAt: 1, updatedAt: 1,
        tracks: [
          { kind: "text", label: "Text", clips: [] },
          { kind: "video", label: "Video", clips: [
            { id: "c1", label: "one", start: 0, end: 4, inPoint: 0, source },
            { id: "c2", label: "two", start: 4, end: 8, inPoint: 0, source },
          ] },
        ],
      };
      await open_saved_episode(page, file, doc, { answers, ready: page.locator('[data-clip-id="c2"]') });
      await page.getByRole("button", { name: "Graphics", exact: true }).first().click();
      const panel = page.getByRole("region", { name: "Graphics" });
      for (const [tab, file] of [["Lower thirds", "lower-thirds"], ["Intros & outros", "intros"], ["Elements", "elements"], ["Titles", "titles"]]) {
        await panel.getByRole("button", { name: tab, exact: true }).click();
        await panel.getByRole("button", { name: tab, exact: true, pressed: true }).waitFor();
        await drawn(page, ".graphics-panel");
        await panel.screenshot({ path: path.join(screenshots, `graphics-panel-${file}.png`) });
      }

      const drag = async (card, target) => {
        const from = await card.boundingBox();
        const to = await target.boundingBox();
        await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
        await page.mouse.down();
        for (let i = 1; i <= 10; i++) await page.mouse.move(from.x + from.width / 2 + ((to.x + to.width / 2 - from.x - from.width / 2) * i) / 10, from.y + from.height / 2 + ((to.y + to.height / 2 - from.y - from.height / 2) * i) / 10);
        await page.locator(".graphics-ghost").waitFor();
        assert.equal(await page.locator(".is-drop-over").count(), 1, "the timeline is marked as the drop target");
        await page.mouse.up();
      };
      await drag(panel.locator('[data-card-id="title-clean"]'), page.locator('[data-clip-id="c1"]'));
      await page.getByText("Clean added.").waitFor();
      const added = page.locator('[data-clip-id^="g"]');
      await added.first().waitFor();
      assert.equal(await page.locator(".is-drop-over").count(), 0);

      await panel.getByRole("button", { name: "Transitions", exact: true }).click();
      await drag(panel.locator('[data-card-id="dip-black"]'), page.locator('[data-clip-id="c2"]'));
      await page.getByText("Dip to black added at the cut.").waitFor();
      await page.screenshot({ path: path.join(screenshots, "graphics-panel-after-drops-1440x900.png") });
    },
  },
  compare_with_export,
];
