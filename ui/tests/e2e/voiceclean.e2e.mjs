// The voice clean-up through the real back end, on a talking clip under
// noise made by FFmpeg: the sound clip's "Clean up voice" card with its
// progress and Before/After, the inspector's voice switches, and the studio's
// "Studio sound for everyone" on two mics.
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ffmpeg } from "./ffmpeg.mjs";
import { command, first_clip, open_home, open_saved_episode, until } from "./page_commands.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const shared = process.env.KAVRA_SHARED_DIR || path.resolve(root, "../shared");
const APP = "com.razozadud.kavra.rozovav";
const scratch = mkdtempSync(path.join(tmpdir(), "kavra-voiceclean-e2e-"));
const answers = path.join(scratch, "dialog-answers.json");

/** A tone that comes and goes under pink noise, `seconds` long; with a picture unless `audio_only`. */
function noisy_voice(name, seconds, audio_only = false) {
  const file = path.join(scratch, name);
  if (existsSync(file)) return file;
  const sound = `sine=f=200:d=${seconds}:sample_rate=48000,volume='if(lt(mod(t,2),1.2),0.4,0)':eval=frame[v];` +
    `anoisesrc=d=${seconds}:c=pink:a=0.05:r=48000[n];[v][n]amix=inputs=2:normalize=0[a]`;
  const picture = audio_only ? [] : ["-f", "lavfi", "-i", `testsrc2=s=320x180:r=30:d=${seconds}`];
  ffmpeg([
    ...picture, "-f", "lavfi", "-i", "anullsrc=r=48000", "-filter_complex", sound,
    ...(audio_only ? ["-map", "[a]"] : ["-map", "0:v", "-map", "[a]", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"]),
    "-t", String(seconds), ...(audio_only ? [] : ["-c:a", "aac"]), file,
  ]);
  return file;
}

/** The real voice model where the back end keeps it, so no download is tried. */
function install_voice_model(home) {
  const model = path.join(shared, "models", "sh.rnnn");
  if (!existsSync(model)) return false;
  const folder = path.join(home, "data", APP, "models", "audio");
  mkdirSync(folder, { recursive: true });
  copyFileSync(model, path.join(folder, "sh.rnnn"));
  return true;
}

const media = (file, seconds, video) => ({
  path: file, fileName: path.basename(file), durationSec: seconds, hasVideo: video, hasAudio: true, sizeBytes: 1,
  ...(video ? { width: 320, height: 180, fps: 30 } : {}),
});

function project(id, name, tracks, extra = {}) {
  const now = Date.now();
  return { format: "kavra-project", version: 1, id, name, aspect: "16:9", fps: 30, captionStyle: "bold-pop", createdAt: now, updatedAt: now, tracks, ...extra };
}

async function open_doc(page, url, file, doc) {
  await open_home(page, url, { mode: "studio" });
  await open_saved_episode(page, file, doc, { answers, ready: first_clip(page, doc) });
}

/** The project as Ctrl+S saves it, once it passes `check`. */
async function saved(page, file, check, what) {
  return until(async () => {
    await page.keyboard.press("Control+s");
    const doc = JSON.parse(await command(page, "open_project", { path: file }));
    return check(doc) ? doc : null;
  }, what, 30_000);
}

const clip_of = (doc, id) => doc.tracks.flatMap((t) => t.clips).find((c) => c.id === id);
const toast = (page, text) => page.getByText(text, { exact: true }).first().waitFor({ timeout: 120_000 });
const CLEANED = /^Voice cleaned up(\.| with the basic cleaner\. Connect to the internet for the better one\.)$/;

export const tests = [
  {
    name: "a sound clip's voice is cleaned from its card with progress, compared Before and After, and switched in the inspector",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, server, screenshots }) {
      const with_model = install_voice_model(server.home);
      const seconds = 40;
      const talk = noisy_voice("talk.mp4", seconds);
      const file = path.join(scratch, "talk.kavra");
      const doc = project("p-voice", "Voice", [
        { kind: "video", label: "Video", clips: [{ id: "v1", label: "talk", start: 0, end: 30, inPoint: 5, source: media(talk, seconds, true), linkId: "L1" }] },
        { kind: "audio", label: "Sound", clips: [{ id: "a1", label: "talk · sound", start: 0, end: 30, inPoint: 5, source: media(talk, seconds, true), linkId: "L1" }] },
      ]);
      await open_doc(page, url, file, doc);
      await page.locator('[data-clip-id="a1"]').click();
      const card = page.locator(".smart-card", { has: page.getByRole("heading", { name: "Clean up voice" }) });
      await card.waitFor();
      await card.getByText("Removes background noise and makes your voice clear and loud enough for social.").waitFor();

      await card.getByRole("button", { name: "Clean up voice" }).click();
      // The card shows the run's progress (a bar labelled by its stage), then the outcome.
      await card.getByRole("progressbar").waitFor({ timeout: 30_000 });
      await page.screenshot({ path: path.join(screenshots, "voiceclean-progress.png") });
      await page.getByText(CLEANED).first().waitFor({ timeout: 120_000 });
      if (with_model) await toast(page, "Voice cleaned up.");
      const cleaned = await saved(page, file, (d) => clip_of(d, "a1").audioOverride, "the cleaned clip");
      const override = clip_of(cleaned, "a1").audioOverride;
      assert.equal(override.kind, "enhanced");
      assert.equal(override.offset, 5);
      assert.equal(override.until, 35);
      assert.ok(override.path.startsWith(path.join(server.home, "cache", APP, "enhanced")), override.path);
      assert.ok(existsSync(override.path));
      await card.getByRole("button", { name: "Clean up again" }).waitFor();
      await page.screenshot({ path: path.join(screenshots, "voiceclean-panel.png") });

      // Before and After swap the file without cleaning again.
      await card.getByRole("radio", { name: "Before" }).click();
      await toast(page, "Playing the original sound.");
      await saved(page, file, (d) => !clip_of(d, "a1").audioOverride, "the original sound");
      await card.getByRole("radio", { name: "After" }).click();
      await toast(page, "Playing the cleaned-up sound.");
      await saved(page, file, (d) => clip_of(d, "a1").audioOverride?.path === override.path, "the cleaned sound again");

      // The inspector's voice section, here reached from the video clip.
      await page.keyboard.press("Escape");
      await page.locator('[data-clip-id="v1"]').click();
      const voice = page.getByRole("switch", { name: "Reduce room echo" });
      await voice.click();
      await toast(page, "Room echo reduced.");
      const echoed = await saved(page, file, (d) => clip_of(d, "a1").audioOverride?.echo === true, "the echo clean-up");
      assert.notEqual(clip_of(echoed, "a1").audioOverride.path, override.path);
      await page.getByText("Echo between words turned down").waitFor();
      await page.screenshot({ path: path.join(screenshots, "voiceclean-inspector.png") });
      await page.getByRole("switch", { name: "Clean up voice" }).click();
      await toast(page, "Playing the original sound.");
      await saved(page, file, (d) => !clip_of(d, "a1").audioOverride, "the voice switched off");
      await page.getByText("Off", { exact: true }).first().waitFor();
    },
  },
  {
    name: "Studio sound for everyone cleans each of two mics",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, server, screenshots }) {
      install_voice_model(server.home);
      const host = noisy_voice("host.wav", 12, true);
      const guest = noisy_voice("guest.wav", 12, true);
      const file = path.join(scratch, "show.kavra");
      const mic_track = (id, mic, name, src) => ({
        id, kind: "audio", label: `Mic · ${name}`, micId: mic,
        clips: [{ id: `${id}1`, label: `${name} · mic`, start: 0, end: 10, inPoint: 1, source: media(src, 12, false), volume: 1 }],
      });
      const doc = project(
        "p-show",
        "Show",
        [
          { kind: "video", label: "Video", clips: [] },
          mic_track("m", "mic1", "Host", host),
          mic_track("g", "mic2", "Guest", guest),
        ],
        {
          rozovav: {
            people: [{ id: "pp1", name: "Host", role: "Host" }, { id: "pp2", name: "Guest", role: "Guest" }],
            mics: [
              { id: "mic1", source: media(host, 12, false), offset: 0, confidence: 2, personId: "pp1" },
              { id: "mic2", source: media(guest, 12, false), offset: 0, confidence: 2, personId: "pp2" },
            ],
          },
        },
      );
      await open_doc(page, url, file, doc);
      await page.getByRole("navigation", { name: "Tools" }).getByRole("button", { name: "Sound" }).click();
      const tab = page.getByRole("region", { name: "Studio sound" });
      await tab.getByText("Clean, even voices for every person, then one loudness for the whole episode.").waitFor();
      await tab.getByRole("button", { name: "Studio sound for everyone" }).click();
      await toast(page, "Every voice sounds like the studio now.");
      const done = await saved(page, file, (d) => clip_of(d, "m1").audioOverride && clip_of(d, "g1").audioOverride, "both mics cleaned");
      const [a, b] = [clip_of(done, "m1").audioOverride, clip_of(done, "g1").audioOverride];
      assert.notEqual(a.path, b.path);
      for (const o of [a, b]) assert.deepEqual({ kind: o.kind, offset: o.offset, until: o.until }, { kind: "enhanced", offset: 0, until: 12 });
      assert.deepEqual(done.rozovav.mics.map((m) => m.voice), [
        { clean: true, level: true, echo: true },
        { clean: true, level: true, echo: true },
      ]);
      await tab.getByRole("group", { name: "Guest" }).getByRole("button", { name: "Reduce room echo", pressed: true }).waitFor();
      await page.screenshot({ path: path.join(screenshots, "voiceclean-studio.png") });

      // One chip: that mic alone is cleaned again without echo reduction.
      await tab.getByRole("group", { name: "Guest" }).getByRole("button", { name: "Reduce room echo" }).click();
      await toast(page, "Studio sound updated for Guest.");
      const one = await saved(page, file, (d) => d.rozovav.mics[1].voice.echo === false, "the guest's echo switch");
      assert.equal(clip_of(one, "m1").audioOverride.path, a.path);
      assert.notEqual(clip_of(one, "g1").audioOverride.path, b.path);
      await tab.getByRole("radio", { name: /Spotify and Apple/ }).click();
      await toast(page, "Loudness set for Spotify and Apple Rozovavs.");
    },
  },
];
