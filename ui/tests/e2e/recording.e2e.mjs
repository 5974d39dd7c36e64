// Screen recording where the user meets it: the dialog records a 9:16 part of
// a real X screen (Xvfb) with a PulseAudio null source as the microphone, one
// click lands in it, Stop is pressed in the /#rec-control bar, and the
// recording opens as a new project whose clip carries the click and its zoom.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { ffprobe_json } from "./ffmpeg.mjs";
import { open_home } from "./page_commands.mjs";

function on_path(program) {
  return spawnSync("sh", ["-c", `command -v ${program}`]).status === 0;
}

// A child that ends with the test; resolves once `ready()` holds.
async function service(argv, env, ready) {
  const child = spawn(argv[0], argv.slice(1), { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "ignore"] });
  let out = "";
  child.stdout.on("data", (chunk) => (out += chunk));
  const exited = new Promise((resolve) => child.once("exit", resolve));
  for (let i = 0; i < 200 && child.exitCode === null; i++) {
    if (ready(out)) return { child, out, exited };
    await new Promise((r) => setTimeout(r, 50));
  }
  child.kill("SIGKILL");
  throw new Error(`${argv[0]} did not start`);
}

async function stop_service(s) {
  if (!s || s.child.exitCode !== null) return;
  s.child.kill("SIGTERM");
  await s.exited;
}

let display = "";
let home = "";

function probe(file) {
  return ffprobe_json(["-show_entries", "stream=codec_type,codec_name,width,height:format=duration", file]);
}

export const tests = [
  {
    name: "records a 9:16 part with the microphone and a click, stops from the bar, opens the project",
    async setup() {
      if (!on_path("Xvfb") || !on_path("pulseaudio") || !on_path("xdotool")) throw new Error("Xvfb, pulseaudio and xdotool are needed (scripts/setup)");
      home = mkdtempSync(path.join(tmpdir(), "kavra-rec-e2e-"));
      const xvfb = await service(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x720x24", "-nolisten", "tcp"], {}, (out) => /\d+\s*\n/.test(out));
      display = `:${xvfb.out.trim()}`;
      const runtime = path.join(home, "pulse");
      mkdirSync(runtime, { recursive: true });
      const socket = path.join(runtime, "native");
      const pulse = await service(
        ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
          "-L", "module-null-source source_name=kavra_e2e_mic", "-L", `module-native-protocol-unix socket=${socket}`],
        { HOME: home, XDG_RUNTIME_DIR: runtime },
        () => existsSync(socket),
      );
      return {
        env: { DISPLAY: display, PULSE_SERVER: `unix:${socket}`, HOME: home },
        async stop() {
          await stop_service(pulse);
          await stop_service(xvfb);
          rmSync(home, { recursive: true, force: true });
        },
      };
    },
    async run({ context, page, url, screenshots }) {
      // A record without key settings reads as from before they existed: the keyboard note says what's new.
      await open_home(page, url, { keys: undefined, tourDone: false });
      await page.getByRole("button", { name: "Record your screen" }).click();
      const dialog = page.getByRole("dialog", { name: "Record your screen" });
      await dialog.getByRole("radio", { name: "Part of the screen" }).click();
      // The X screen is 1280 x 720: its centred 9:16 part is 404 x 720 at 438,0.
      await dialog.getByText("404 × 720").waitFor();
      await dialog.getByText("kavra_e2e_mic").waitFor();
      await page.screenshot({ path: path.join(screenshots, "recording-dialog.png") });
      await dialog.getByRole("button", { name: "Start recording" }).click();
      await dialog.locator(".record__count").waitFor();
      await dialog.getByText("Recording. Press Stop in the bar at the top of the screen, or Alt+Shift+S.").waitFor({ timeout: 20000 });
      // The start answers once FFmpeg has run for 1.5 s and writes the file.
      const folder = path.join(home, "Videos", "Kavra");
      const written = () => existsSync(folder) && readdirSync(folder).some((f) => statSync(path.join(folder, f)).size > 0);
      for (let i = 0; i < 300 && !written(); i++) await new Promise((r) => setTimeout(r, 100));
      assert.ok(written(), "no recording was written");
      const started = Date.now();

      // The bar, as the back end opens it in the small window.
      const bar = await context.newPage();
      await bar.setViewportSize({ width: 260, height: 52 });
      await bar.goto(`${url}#rec-control`);
      await bar.locator("html.is-rec-control .rec-bar").waitFor();
      await bar.getByRole("timer").getByText(/^00:0[0-9]$/).waitFor();

      // One click in the middle of the recorded part.
      await new Promise((r) => setTimeout(r, 1000));
      // Held for a moment, like a hand does (the watch looks every 10 ms).
      const click = spawnSync("xdotool", ["mousemove", "640", "360", "mousedown", "1", "sleep", "0.15", "mouseup", "1"], {
        env: { ...process.env, DISPLAY: display },
      });
      assert.equal(click.status, 0, String(click.stderr));
      while (Date.now() - started < 3000) await new Promise((r) => setTimeout(r, 100));
      await bar.getByRole("timer").getByText(/^00:0[2-9]$/).waitFor();
      await bar.screenshot({ path: path.join(screenshots, "recording-bar.png") });
      await bar.getByRole("button", { name: "Stop" }).click();
      await bar.getByRole("button", { name: "Saving…" }).waitFor();
      assert.equal(await bar.getByRole("button", { name: "Saving…" }).isDisabled(), true);

      // The recording opens as a new project on the Media tab.
      await page.waitForFunction(() => document.querySelectorAll(".track--video .clip").length === 1, null, { timeout: 30000 });
      await dialog.waitFor({ state: "detached" });
      await page.locator(".track--video .clip").first().click();
      await page.getByText("1 click logged while recording.").waitFor();
      assert.equal(await page.getByRole("switch", { name: "Zoom in where you clicked" }).isChecked(), true);
      await page.screenshot({ path: path.join(screenshots, "recording-project.png") });

      const files = readdirSync(folder);
      assert.equal(files.length, 1);
      assert.match(files[0], /^Screen recording \d{4}-\d\d-\d\d at \d\d\.\d\d\.\d\d\.mp4$/);
      const info = probe(path.join(folder, files[0]));
      const video = info.streams.find((s) => s.codec_type === "video");
      assert.equal(video.codec_name, "h264");
      assert.deepEqual([video.width, video.height], [404, 720]);
      assert.equal(info.streams.find((s) => s.codec_type === "audio")?.codec_name, "aac");
      const seconds = Number(info.format.duration);
      assert.ok(seconds > 2.5 && seconds < 15, `recorded ${seconds} s`);
    },
  },
];
