import { spawnSync } from "node:child_process";
import path from "node:path";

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

/** A flat colour clip (320x180, 30 fps, every frame a keyframe) made with FFmpeg. */
export function colour_clip(folder, name, colour, seconds = 4) {
  const file = path.join(folder, name);
  const run = spawnSync("ffmpeg", [
    "-v", "error", "-y", "-f", "lavfi", "-i", `color=c=${colour}:s=320x180:r=30:d=${seconds}`,
    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "1", file,
  ]);
  if (run.status !== 0) throw new Error(`ffmpeg failed: ${run.stderr}`);
  return file;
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
