// FFmpeg and ffprobe for the browser tests' media: quiet, and on failure one
// error that carries what the program said.
import { execFileSync } from "node:child_process";

function run(program, name, args) {
  try {
    // Raw frames read back on stdout can be large.
    return execFileSync(program, ["-v", "error", ...args], { stdio: "pipe", maxBuffer: 256 << 20 });
  } catch (error) {
    throw new Error(`${name} failed: ${String(error.stderr ?? "").trim() || error.message}`);
  }
}

/** Runs `ffmpeg -v error -y ...args`; answers its stdout as a Buffer. */
export function ffmpeg(args) {
  return run("ffmpeg", "FFmpeg", ["-y", ...args]);
}

/** Runs `ffprobe -v error -of json ...args`; answers what it printed, parsed. */
export function ffprobe_json(args) {
  return JSON.parse(String(run("ffprobe", "ffprobe", ["-of", "json", ...args])));
}
