// The picture commands over serve mode's HTTP, on media FFmpeg makes here.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { ffmpeg } from "./ffmpeg.mjs";

function make(out, source) {
  ffmpeg(["-f", "lavfi", "-i", source, ...out.args, out.file]);
}

export const tests = [
  {
    name: "stills, scopes, colour files and text contrast answer over HTTP",
    async run({ url, server }) {
      const base = url.slice(0, url.indexOf("/?token="));
      const token = url.slice(url.indexOf("token=") + 6);
      const call = async (name, args) => {
        const r = await fetch(`${base}/ipc/${name}`, {
          method: "POST",
          headers: { "Content-Type": "application/json", "X-Kavra-Token": token },
          body: JSON.stringify(args),
        });
        return { status: r.status, body: await r.json() };
      };
      const clip = path.join(server.home, "grey.mp4");
      make({ file: clip, args: ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"] }, "color=c=gray:s=320x180:r=10:d=2");

      const still = await call("render_still", { path: clip, time: 1.2345 });
      assert.equal(still.status, 200);
      assert.match(still.body, /\/stills\/[0-9a-f]{16}-1235\.png$/);
      const again = await call("render_still", { path: clip, time: 1.2349 });
      assert.equal(again.body, still.body);
      const late = await call("render_still", { path: clip, time: 60 });
      assert.deepEqual(late, { status: 400, body: "We couldn't grab that frame. Try a slightly different spot." });

      const scopes = await call("frame_scopes", { path: clip, time: 1 });
      assert.equal(scopes.status, 200);
      assert.equal(scopes.body.width, 128);
      assert.equal(scopes.body.vectorscope[32 * 64 + 32], 256 * 144);

      const cube = path.join(server.home, "look.cube");
      writeFileSync(cube, "TITLE \"Two\"\nLUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
      const lut = await call("import_lut", { path: cube });
      assert.equal(lut.status, 200);
      assert.deepEqual(Object.keys(lut.body), ["path", "title", "size", "approx"]);
      assert.equal(lut.body.title, "Two");
      writeFileSync(cube, "LUT_3D_SIZE 2\nnan 0 0\n");
      assert.deepEqual(await call("import_lut", { path: cube }), { status: 400, body: "This colour file can't be used: a colour row is broken." });

      const contrast = await call("text_contrast", {
        sample: { path: clip, time: 0.5, aspect: 16 / 9, x: 0.2, y: 0.2, w: 0.5, h: 0.5, look: { text: "#FFFFFF", outline: "#000000" } },
      });
      assert.equal(contrast.status, 200);
      assert.deepEqual(Object.keys(contrast.body), ["ratio", "mean", "spread"]);
      assert.equal(contrast.body.ratio, 21);
    },
  },
];
