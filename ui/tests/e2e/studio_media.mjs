// The studio's test media: one two-voice conversation filmed by three
// cameras. Voice A is the speech sample, voice B the same sample pitched up;
// they take turns (A 0–11 s, B 12–23 s, A 24–35 s, B 36–47 s). Camera 2 is
// the Host's (A loud, B soft), camera 3 the Guest's (B loud, A soft), camera 1
// a wide mix of both. Camera 2 started 1.5 s before camera 1 (offset +1.5),
// camera 3 0.75 s after it (offset −0.75); each is tinted and has its own
// faint room noise.
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync } from "node:fs";
import { homedir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ffmpeg } from "./ffmpeg.mjs";

const deps = process.env.KAVRA_DEPS ?? path.join(homedir(), ".cache", "kavra-rozovav-deps");
export const SPEECH = path.join(deps, "samples", "jfk.wav");
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const shared = process.env.KAVRA_SHARED_DIR || path.resolve(root, "../shared");
const APP = "com.razozadud.kavra.rozovav";

/**
 * Puts the tiny generated speech model (it hears no real words, but its words are timed like real ones)
 * where the back end keeps the English "Balanced" model, with the voice cleaner's model beside it.
 * `model` is where the generated model is kept between tests: ggml-small-q5_1.bin in a scratch folder.
 */
export function install_speech_model(model, data) {
  if (!existsSync(model)) execFileSync("/usr/bin/python3", [path.join(root, "tests/captions/make_tiny_whisper.py"), model, "7", "latin"]);
  const folder = path.join(data, APP, "models", "whisper");
  mkdirSync(folder, { recursive: true });
  copyFileSync(model, path.join(folder, path.basename(model)));
  const rnnoise = path.join(shared, "models", "sh.rnnn");
  if (existsSync(rnnoise)) {
    mkdirSync(path.join(data, APP, "models", "audio"), { recursive: true });
    copyFileSync(rnnoise, path.join(data, APP, "models", "audio", "sh.rnnn"));
  }
}

/** Turn starts of the conversation, in camera 1's time. */
export const TURNS = [
  { start: 0, voice: "A" },
  { start: 12, voice: "B" },
  { start: 24, voice: "A" },
  { start: 36, voice: "B" },
];
export const CAMERAS = [
  { name: "cam1-wide.mp4", a: 0.6, b: 0.6, offset: 0, colour: "#8a5a5a" },
  { name: "cam2-host.mp4", a: 1.0, b: 0.1, offset: 1.5, colour: "#5a8a5a" },
  { name: "cam3-guest.mp4", a: 0.1, b: 1.0, offset: -0.75, colour: "#5a5a8a" },
];
const LENGTH = 48;

export function make_conversation(folder) {
  const pitched = path.join(folder, "voice-b.wav");
  ffmpeg(["-i", SPEECH, "-af", "asetrate=20000,aresample=16000,atempo=0.8", pitched]);
  const at = (voice) => TURNS.filter((t) => t.voice === voice).map((t) => t.start * 1000);
  const voice = (input, starts, label) =>
    `[${input}:a]asplit=2[${label}0][${label}1];` +
    starts.map((ms, i) => `[${label}${i}]adelay=${ms}[${label}d${i}]`).join(";") +
    `;[${label}d0][${label}d1]amix=inputs=2:normalize=0,apad=whole_dur=${LENGTH}[${label}]`;
  const a = path.join(folder, "voice-a-turns.wav");
  const b = path.join(folder, "voice-b-turns.wav");
  ffmpeg(["-i", SPEECH, "-filter_complex", voice(0, at("A"), "A"), "-map", "[A]", "-ar", "16000", a]);
  ffmpeg(["-i", pitched, "-filter_complex", voice(0, at("B"), "B"), "-map", "[B]", "-ar", "16000", b]);
  return CAMERAS.map((cam, i) => {
    const file = path.join(folder, cam.name);
    // Media time = camera 1's time + offset: a later start trims the front, an earlier one pads it.
    const shift = cam.offset > 0 ? `adelay=${Math.round(cam.offset * 1000)},` : "";
    const trim = cam.offset < 0 ? `atrim=start=${(-cam.offset).toFixed(3)},asetpts=PTS-STARTPTS,` : "";
    const length = LENGTH + 1;
    ffmpeg([
      "-i", a, "-i", b,
      "-f", "lavfi", "-i", `anoisesrc=a=0.003:c=pink:r=16000:d=${length}:s=${i + 1}`,
      "-f", "lavfi", "-i", `color=c=${cam.colour}:s=320x180:r=25:d=${length}`,
      "-filter_complex",
      `[0:a]volume=${cam.a}[x];[1:a]volume=${cam.b}[y];[x][y]amix=inputs=2:normalize=0,${shift}${trim}apad=whole_dur=${length}[v];` +
        `[v][2:a]amix=inputs=2:normalize=0,atrim=end=${length - 1}[out]`,
      "-map", "3:v", "-map", "[out]", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25",
      "-c:a", "aac", "-ar", "16000", "-shortest", file,
    ]);
    return file;
  });
}

/**
 * A mic that recorded something else: the speech sample played backwards in
 * bursts every 13 s. Its loudness rises and falls like talk (so it has
 * something to match, unlike steady noise) but never in step with the
 * conversation, and its repeats give the aligner several equally good rivals.
 */
export function make_unrelated_mic(folder) {
  const file = path.join(folder, "guest-mic.wav");
  const starts = [2, 15, 28, 41];
  const delays = starts.map((s, i) => `[r${i}]adelay=${s * 1000}[d${i}]`).join(";");
  ffmpeg([
    "-i", SPEECH,
    "-filter_complex",
    `[0:a]areverse,asplit=${starts.length}${starts.map((_, i) => `[r${i}]`).join("")};${delays};` +
      `${starts.map((_, i) => `[d${i}]`).join("")}amix=inputs=${starts.length}:normalize=0,apad=whole_dur=${LENGTH}[out]`,
    "-map", "[out]", "-ar", "16000", file,
  ]);
  return file;
}
