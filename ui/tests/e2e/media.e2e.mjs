// Local media through serve mode's /asset/ route, in a real video element.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { ffmpeg } from "./ffmpeg.mjs";

export const tests = [
  {
    name: "an MP4 with its index at the end plays and seeks from /asset/",
    async run({ page, url, server }) {
      // Written without +faststart: the player must fetch the index from the
      // end of a file larger than one ranged answer before it can start.
      const folder = path.join(server.home, "cache", "com.razozadud.kavra.rozovav", "proxies");
      mkdirSync(folder, { recursive: true });
      const file = path.join(folder, "index at end.mp4");
      ffmpeg([
        "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=12",
        "-f", "lavfi", "-i", "sine=frequency=440:duration=12",
        "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "3M", "-pix_fmt", "yuv420p",
        "-c:a", "aac", "-shortest", file,
      ]);
      const bytes = readFileSync(file);
      assert.ok(bytes.length > 2_000_000, `only ${bytes.length} bytes`);
      assert.ok(bytes.lastIndexOf("moov") > bytes.indexOf("mdat"), "the index is not at the end");

      await page.goto(url);
      const result = await page.evaluate(async (p) => {
        const video = document.createElement("video");
        video.muted = true;
        video.preload = "auto";
        const failed = new Promise((_, reject) => {
          video.onerror = () => reject(new Error(`the video did not load (error ${video.error?.code})`));
        });
        const once = (name) => Promise.race([new Promise((resolve) => video.addEventListener(name, resolve, { once: true })), failed]);
        video.src = `/asset/${encodeURIComponent(p)}`;
        document.body.appendChild(video);
        await once("loadedmetadata");
        await video.play();
        const start = performance.now();
        while (video.currentTime < 0.5 && performance.now() - start < 10000) await new Promise((r) => setTimeout(r, 50));
        const played = video.currentTime;
        video.pause();
        const seeked = once("seeked");
        video.currentTime = 9.5;
        await seeked;
        return { duration: video.duration, played, position: video.currentTime, ready: video.readyState };
      }, file);
      assert.ok(Math.abs(result.duration - 12) < 0.2, `duration ${result.duration}`);
      assert.ok(result.played >= 0.5, `played only to ${result.played}`);
      assert.ok(Math.abs(result.position - 9.5) < 0.1, `seeked to ${result.position}`);
      assert.ok(result.ready >= 2, `ready state ${result.ready} after the seek`);
    },
  },
];
