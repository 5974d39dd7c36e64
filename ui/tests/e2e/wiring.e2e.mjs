// Pieces meeting through the real back end: the output window's page draws the
// preview pane from the scene it is sent, and an export draws its motion
// graphics with the preview's painter.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ffmpeg } from "./ffmpeg.mjs";
import { colour_clip, command, drawn, page_bundle, until } from "./page_commands.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

/** RGB of points (fractions of the picture) of a PNG, read back inside the page. */
async function rgb(page, png, points) {
  return page.evaluate(
    async ([b64, points]) => {
      const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${b64}`)).blob());
      const ctx = new OffscreenCanvas(bitmap.width, bitmap.height).getContext("2d");
      ctx.drawImage(bitmap, 0, 0);
      return points.map(([x, y]) => [...ctx.getImageData(Math.round(x * (bitmap.width - 1)), Math.round(y * (bitmap.height - 1)), 1, 1).data].slice(0, 3));
    },
    [png.toString("base64"), points],
  );
}

const near = (actual, expected, tolerance, what) =>
  assert.ok(expected.every((v, i) => Math.abs(actual[i] - v) <= tolerance), `${what}: ${JSON.stringify(actual)} is not within ${tolerance} of ${JSON.stringify(expected)}`);

const episode = (tracks) => ({ id: "p-wiring", name: "Wiring", aspect: "16:9", fps: 30, captionStyle: "clean", createdAt: 1, updatedAt: 1, tracks });

export const tests = [
  {
    name: "the output page draws the preview pane of the scene it is sent, black while the timeline is empty",
    env: {
      KAVRA_FAKE_MONITORS: JSON.stringify([
        { name: "Desk", x: 0, y: 0, w: 1920, h: 1080 },
        { name: "TV", x: -1920, y: 0, w: 1920, h: 1080 },
      ]),
    },
    async run({ page, url, server, context, screenshots }) {
      await page.goto(url);
      const red = await command(page, "probe_media", { path: colour_clip(server.home, "red.mp4", "red", 3) });
      await command(page, "open_output", { x: -1920, y: 0, w: 1920, h: 1080 });
      const output = await context.newPage();
      await output.setViewportSize({ width: 960, height: 540 });
      await output.goto(new URL("/#output", url).href);
      await output.locator(".output-page").waitFor();
      const send = async (scene, clock) => {
        await command(page, "plugin:event|emit_to", { target: "output", event: "output-scene", payload: scene });
        await command(page, "plugin:event|emit_to", { target: "output", event: "output-clock", payload: clock });
      };
      const stage = output.locator(".output-page");
      // The output page may not listen yet when the first events go: they are sent again until it shows a scene.
      await until(async () => {
        if ((await stage.getAttribute("data-scene")) !== "none") return true;
        await send({ project: episode([{ kind: "video", label: "Video", clips: [] }]), aspect: "16:9", duration: 0 }, { time: 0, playing: false });
        return false;
      }, "the output page's scene");
      await output.locator(".output-page .frame").waitFor();
      assert.equal(await output.getByText("Add a video to start your reel").count(), 0, "an empty timeline shows black on the output");

      const project = episode([
        { kind: "text", label: "Text", clips: [{ id: "t1", label: "On air", text: "On air", start: 0, end: 3, style: { preset: "title", y: 0.2, size: 0.1, color: "#FFFFFF", align: "center" } }] },
        { kind: "video", label: "Video", clips: [{ id: "a", label: "red", start: 0, end: 3, inPoint: 0, source: red }] },
      ]);
      await send({ project, aspect: "16:9", duration: 3 }, { time: 1, playing: false });
      await output.waitForFunction(() => {
        const v = document.querySelector(".output-page .frame__live video.is-ready");
        return v && v.readyState >= 2 && !v.seeking && Math.abs(v.currentTime - 1) < 0.05;
      });
      await drawn(output, ".output-page");
      assert.equal(await output.locator("[data-transport], [role=toolbar]").count(), 0, "no transport bar or tools on the output");
      const shot = await output.screenshot({ path: path.join(screenshots, "wiring-output-page.png") });
      const frame = await output.locator(".output-page .frame").boundingBox();
      const at = (x, y) => [(frame.x + x * frame.width) / 960, (frame.y + y * frame.height) / 540];
      const [picture] = await rgb(output, shot, [at(0.5, 0.6)]);
      near(picture, [255, 0, 0], 40, "the clip's picture fills the output");
      const title = await rgb(output, shot, Array.from({ length: 60 }, (_, i) => at(0.35 + i * 0.005, 0.2)));
      assert.ok(title.some((p) => p.every((v) => v > 230)), "the title is drawn over the picture");
      // Playing follows the main window's clock, silently.
      await send({ project, aspect: "16:9", duration: 3 }, { time: 1.2, playing: true });
      await output.waitForFunction(() => document.querySelector(".output-page video")?.paused === false);
      assert.equal(await output.evaluate(() => document.querySelector(".output-page video").muted), true, "the output page plays no sound");
      await command(page, "close_output");
    },
  },
  {
    name: "an export draws a motion graphic with the preview's painter and takes transition recipes",
    async run({ page, url, server }) {
      await page.goto(url);
      await page.addScriptTag({ content: await page_bundle(path.join(here, "wiring_entry.ts"), "kavraWiring") });
      const red = await command(page, "probe_media", { path: colour_clip(server.home, "red.mp4", "red", 4) });
      const blue = await command(page, "probe_media", { path: colour_clip(server.home, "blue.mp4", "blue", 3) });
      const out = path.join(server.home, "graphics.mp4");
      const project = episode([
        { kind: "text", label: "Text", clips: [{ id: "g1", label: "Intro", start: 0, end: 3, graphic: { id: "intro-bold" } }] },
        { kind: "video", label: "Video", clips: [
          { id: "a", label: "red", start: 0, end: 3, inPoint: 0, source: red },
          { id: "b", label: "blue", start: 3, end: 5, inPoint: 0, source: blue, transitionIn: { kind: "dip-black", duration: 0.5, ease: "inOut" } },
        ] },
      ]);
      const ended = await page.evaluate(async ([project, out]) => {
        const { build_export_request, run_export_job } = window.kavraWiring;
        const request = build_export_request(project, "16:9", { quality: "draft", outputPath: out });
        const job = await run_export_job(request);
        const end = await job.ended;
        return { topic: end.topic, payload: end.payload, transition: request.videoClips[1].transitionIn };
      }, [project, out]);
      assert.equal(ended.topic, "export://done", JSON.stringify(ended.payload));
      assert.deepEqual(ended.transition.recipe, { mix: "cut", dip: { color: "#000000", gamma: 1 } });
      const still = (frame) => {
        const file = path.join(server.home, `frame-${frame}.png`);
        ffmpeg(["-i", out, "-vf", `select=eq(n\\,${frame})`, "-frames:v", "1", file]);
        return readFileSync(file);
      };
      const [graphic] = await rgb(page, still(30), [[0.02, 0.02]]);
      near(graphic, [0x2f, 0x6b, 0xff], 24, "the intro's accent covers the frame while it runs");
      const [after] = await rgb(page, still(130), [[0.5, 0.5]]);
      near(after, [0, 0, 255], 30, "after the intro and the cut the incoming clip shows");
    },
  },
];
