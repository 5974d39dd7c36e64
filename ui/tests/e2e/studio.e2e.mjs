// The podcast studio through the real back end: three cameras of one
// two-voice conversation are added (lined up by sound), the cameras follow
// whoever talks, auto edit and keeping one person cut the episode, chapters
// are found from the transcript and one episode reel is exported as 9:16.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { ffmpeg, ffprobe_json } from "./ffmpeg.mjs";
import { command, open_home, open_saved_episode, until } from "./page_commands.mjs";
import { CAMERAS, install_speech_model, make_conversation, make_unrelated_mic, TURNS } from "./studio_media.mjs";

const scratch = mkdtempSync(path.join(tmpdir(), "kavra-studio-e2e-"));
const answers = path.join(scratch, "dialog-answers.json");
let files = null;
const exports = path.join(scratch, "exports");
mkdirSync(exports, { recursive: true });

const model = path.join(scratch, "ggml-small-q5_1.bin");

// Every first-run step done but the keyboard note, captions in English and exports to one folder.
const settings = (mode) => ({ mode, keysNote: "new", captionLanguage: "en", exportFolder: exports });

/** The episode as the editor last saved it (the editor saves 0.8 s after a change). */
async function saved_episode(page, check = () => true, what = "the saved episode") {
  return until(
    async () => {
      const list = await command(page, "list_projects");
      const first = Array.isArray(list) ? list[0] : null;
      if (!first?.id) return null;
      const doc = JSON.parse(await command(page, "open_autosaved_project", { id: first.id }));
      return check(doc) ? doc : null;
    },
    what,
    20_000,
  );
}

const main_video = (doc) => doc.tracks.find((t) => t.kind === "video" && !t.micId).clips;
const toast = (page, text) => page.getByText(text, { exact: true }).waitFor({ timeout: 60_000 });

async function open_step(page, title) {
  const all = page.getByRole("button", { name: "All steps" });
  if (await all.isVisible()) await all.click();
  await page.locator(".step-card", { hasText: title }).click();
}

async function start_episode(page, url) {
  await open_home(page, url, settings("quick"));
  await page.getByRole("button", { name: /Empty episode/ }).click();
  await open_step(page, "Add cameras and mics");
  return page.getByRole("region", { name: "Cameras and mics" });
}

export const tests = [
  {
    name: "cameras are lined up by sound, follow the talker and are cut by auto edit and keep-one-person",
    env: { KAVRA_DIALOG_ANSWERS: answers, KAVRA_TEST_SPEECH_MODEL: model },
    async run({ page, url, server, screenshots }) {
      files ??= make_conversation(scratch);
      install_speech_model(model, path.join(server.home, "data"));
      writeFileSync(answers, JSON.stringify([files]));
      const cameras = await start_episode(page, url);
      await page.screenshot({ path: path.join(screenshots, "studio-cameras-empty.png") });
      await cameras.getByRole("button", { name: "Add cameras" }).click();
      await toast(page, "3 cameras lined up.");

      // Lined up within one frame (25 fps) of the truth, Host on camera 2 and Guest on camera 3.
      const doc = await saved_episode(page, (d) => (d.multiClips ?? []).length === 1, "the lined-up cameras");
      const offsets = doc.multiClips[0].angles.map((a) => a.offset);
      CAMERAS.forEach((cam, i) => assert.ok(Math.abs(offsets[i] - cam.offset) < 1 / 25, `camera ${i + 1} offset ${offsets[i]}`));
      assert.equal(doc.fps, 25);
      assert.deepEqual(
        doc.rozovav.people.map((p) => [p.name, p.angle]),
        [["Host", 1], ["Guest", 2]],
      );
      assert.equal(doc.rozovav.wideAngle, 0);
      for (const name of ["Show Wide (1)", "Show Host (2)", "Show Guest (3)"]) await cameras.getByRole("button", { name }).waitFor();
      // Each camera button shows a frame of its camera.
      await until(async () => (await cameras.locator('.studio-camera__frame[style*="background-image"]').count()) === 3, "the camera frames", 30_000);

      // Who's talking: a switch at each turn, as one undo step.
      await cameras.getByRole("radio", { name: /Who's talking/ }).click();
      await toast(page, "Cameras now follow whoever is talking.");
      await page.screenshot({ path: path.join(screenshots, "studio-cameras.png") });
      const start = Math.max(0, ...CAMERAS.map((c) => -c.offset));
      const followed = await saved_episode(page, (d) => main_video(d).length > 1, "the switched cameras");
      const clips = main_video(followed);
      const want = TURNS.map((t) => ({ t: t.start - start, angle: t.voice === "A" ? 1 : 2 }));
      assert.equal(clips.length, want.length, JSON.stringify(clips.map((c) => [c.start, c.multi])));
      clips.forEach((c, i) => {
        assert.equal(c.multi.angle, want[i].angle, `clip ${i} camera`);
        if (i > 0) assert.ok(Math.abs(c.start - want[i].t) <= 0.5, `switch ${i} at ${c.start}, turn at ${want[i].t}`);
      });
      await page.getByRole("button", { name: "Undo" }).last().click();
      await saved_episode(page, (d) => main_video(d).length === 1, "the undone switching");
      await page.getByRole("button", { name: /^Redo/ }).click();
      await saved_episode(page, (d) => main_video(d).length === clips.length, "the redone switching");

      // Line up: camera 1 is the reference, the others can be nudged by a frame.
      await open_step(page, "Line up");
      const lineup = page.getByRole("region", { name: "Line up" });
      await lineup.getByRole("button", { name: "Camera 2: +1 frame" }).click();
      await toast(page, "Moved one frame later.");
      await saved_episode(page, (d) => Math.abs(d.multiClips[0].angles[1].offset - offsets[1] - 0.04) < 1e-6, "the nudged camera");
      assert.equal(await lineup.getByRole("button", { name: "Camera 1: +1 frame" }).count(), 0);
      await page.screenshot({ path: path.join(screenshots, "studio-lineup.png") });
      await page.getByRole("button", { name: "Undo" }).last().click();
      await saved_episode(page, (d) => Math.abs(d.multiClips[0].angles[1].offset - offsets[1]) < 1e-9, "the undone nudge");

      // Auto edit without mics or a transcript: follow the talker only, and say so.
      await open_step(page, "Auto edit");
      const auto = page.getByRole("region", { name: "Auto edit" });
      await auto.getByRole("switch", { name: "Remove ums" }).click();
      await auto.getByRole("switch", { name: "Trim long pauses" }).click();
      assert.equal(await auto.getByRole("switch", { name: "Studio sound" }).isDisabled(), true);
      await page.screenshot({ path: path.join(screenshots, "studio-autoedit.png") });
      await auto.getByRole("button", { name: "Do it all" }).click();
      await toast(page, "Done: switched cameras.");

      // With ums and pauses: the transcript is written first, all in one step.
      await auto.getByRole("switch", { name: "Remove ums" }).click();
      await auto.getByRole("switch", { name: "Trim long pauses" }).click();
      await auto.getByRole("button", { name: "Do it all" }).click();
      await page.getByText(/^Done: switched cameras, removed \d+ ums, trimmed \d+ pauses\.$/).waitFor({ timeout: 420_000 });
      const edited = await saved_episode(page, (d) => (d.rozovav.transcript ?? []).length > 0, "the transcript");
      assert.ok(edited.rozovav.transcript.every((w) => typeof w.start === "number" && w.end >= w.start));

      // Keep only Host: the Guest's turns go.
      const guest_time = (d) => main_video(d).filter((c) => c.multi.angle === 2).reduce((sum, c) => sum + c.end - c.start, 0);
      const length = (d) => Math.max(...main_video(d).map((c) => c.end));
      assert.ok(guest_time(edited) > 5, `${guest_time(edited)} s on the Guest's camera before`);
      await auto.getByRole("button", { name: "Keep only Host" }).click();
      await toast(page, "Kept only Host's turns.");
      const kept = await saved_episode(page, (d) => length(d) < length(edited) - 5, "the Host's turns");
      assert.ok(guest_time(kept) < 1, `${guest_time(kept)} s still on the Guest's camera`);

      // Chapters and reels in Craft.
      await page.getByRole("radiogroup", { name: "Workspace" }).getByRole("radio", { name: "Craft" }).click();
      await page.getByRole("navigation", { name: "Tools" }).getByRole("button", { name: "Chapters" }).click();
      const chapters = page.getByRole("region", { name: "Chapters" });
      await chapters.getByRole("button", { name: "Find chapters" }).click();
      await page.getByText(/^\d+ chapters? found\.$/).waitFor();
      // The first chapter sits where its words are on the timeline (not always 0:00 after cuts).
      await chapters.getByRole("textbox", { name: /^Chapter at / }).first().waitFor();
      await page.screenshot({ path: path.join(screenshots, "studio-chapters.png") });
      await chapters.getByRole("button", { name: "Copy for YouTube" }).click();
      await toast(page, "Chapters copied. Paste them into your YouTube description.");
      await page.getByRole("navigation", { name: "Tools" }).getByRole("button", { name: "Reels" }).click();
      await page.getByRole("region", { name: "Reels" }).getByRole("button", { name: "Make reels from this episode" }).waitFor();
    },
  },
];

const SPEECH_TEXT = "And so, my fellow Americans, ask not what your country can do for you, ask what you can do for your country.";

/** A lined-up episode of the three cameras with a transcript of the four turns, as the studio stores it. */
function episode_document(sources) {
  const angles = sources.map((source, i) => ({ source, offset: CAMERAS[i].offset }));
  const start = Math.max(0, ...angles.map((a) => -a.offset));
  const end = Math.min(...angles.map((a) => a.source.durationSec - a.offset));
  const multi = { id: "mc1", angle: 0 };
  const clip = { start: 0, end: end - start, inPoint: start, source: sources[0], multi };
  const words = SPEECH_TEXT.split(" ");
  const step = 10.2 / words.length;
  const transcript = TURNS.flatMap((turn) =>
    words.map((text, k) => ({ text, start: turn.start + 0.4 + k * step, end: turn.start + 0.4 + (k + 0.8) * step, speaker: turn.voice === "A" ? "pp1" : "pp2" })),
  );
  const now = Date.now();
  return {
    format: "kavra-project", version: 1, id: "p-studio", name: "Studio: talk?", aspect: "16:9", fps: 25, captionStyle: "clean", createdAt: now, updatedAt: now,
    multiClips: [{ id: "mc1", angles, audioAngle: 0 }],
    rozovav: {
      multiId: "mc1",
      wideAngle: 0,
      people: [{ id: "pp1", name: "Host", role: "Host", angle: 1 }, { id: "pp2", name: "Guest", role: "Guest", angle: 2 }],
      transcript,
    },
    tracks: [
      { kind: "video", label: "Video", clips: [{ id: "v1", label: "Camera 1 · cam1-wide", ...clip }] },
      { kind: "audio", label: "Sound", clips: [{ id: "a1", label: "Camera 1 · cam1-wide · sound", volume: 1, ...clip }] },
    ],
  };
}

tests.push({
  name: "an episode reel exports as a 9:16 file of the reel's length",
  env: { KAVRA_DIALOG_ANSWERS: answers },
  async run({ page, url, server, screenshots }) {
    files ??= make_conversation(scratch);
    await open_home(page, url, settings("craft"));
    const sources = [];
    for (const file of files) sources.push(await command(page, "probe_media", { path: file }));
    const file = path.join(server.home, "Studio.kavra");
    await open_saved_episode(page, file, episode_document(sources), { answers, ready: page.locator('[data-clip-id="v1"]') });

    await page.getByRole("navigation", { name: "Tools" }).getByRole("button", { name: "Reels" }).click();
    const reels = page.getByRole("region", { name: "Reels" });
    await reels.getByRole("radio", { name: "15 s" }).click();
    await reels.getByRole("button", { name: "Make reels from this episode" }).click();
    const first = reels.getByRole("article", { name: "Reel 1" });
    await first.waitFor();
    await first.getByRole("button", { name: "Edit" }).click();
    await until(async () => (await first.locator('.studio-reel__cover[style*="background-image"]').count()) === 1, "the reel's cover", 30_000);
    await page.screenshot({ path: path.join(screenshots, "studio-reels.png") });
    const meta = await first.locator(".studio-reel__meta").textContent();
    const seconds = Number(/· (\d+) s$/.exec(meta)[1]);
    await first.getByRole("button", { name: "Export", exact: true }).click();
    await toast(page, "1 reel exported.");
    await first.getByRole("button", { name: "Export again" }).waitFor();

    // The episode name loses the colon and question mark; the file is 1080 × 1920 and as long as the reel.
    const out = path.join(exports, "Studio talk - Reel 1.mp4");
    const probe = ffprobe_json(["-select_streams", "v:0", "-show_entries", "stream=width,height:format=duration", out]);
    assert.deepEqual([probe.streams[0].width, probe.streams[0].height], [1080, 1920]);
    assert.ok(Math.abs(Number(probe.format.duration) - seconds) <= 0.6, `${probe.format.duration} s against ${seconds} s`);

    // A file of another reel's name is never written over; a reel's own earlier export is.
    const foreign = path.join(exports, "Studio talk - Reel 2.mp4");
    writeFileSync(foreign, "someone else's file");
    const second = reels.getByRole("article", { name: "Reel 2" });
    await second.getByRole("button", { name: "Export", exact: true }).click();
    await second.getByRole("button", { name: "Export again" }).waitFor({ timeout: 120_000 });
    assert.equal(readFileSync(foreign, "utf8"), "someone else's file");
    assert.ok(existsSync(path.join(exports, "Studio talk - Reel 2 (2).mp4")));
    const written = statSync(out).mtimeMs;
    await first.getByRole("button", { name: "Export again" }).click();
    await until(() => statSync(out).mtimeMs > written, "reel 1 written again", 120_000);
    assert.equal(existsSync(path.join(exports, "Studio talk - Reel 1 (2).mp4")), false);
  },
});

tests.push({
  name: "a mic that didn't match by sound is left out of auto edit, which says so",
  env: { KAVRA_DIALOG_ANSWERS: answers },
  async run({ page, url, screenshots }) {
    files ??= make_conversation(scratch);
    // Two cameras (Host's and Guest's), the Host's own mic, and a Guest "mic" that recorded something else.
    // The Host's mic heard what the Host's camera heard.
    const host_mic = path.join(scratch, "host-mic.wav");
    ffmpeg(["-i", files[1], "-vn", "-ar", "16000", host_mic]);
    const guest_mic = make_unrelated_mic(scratch);
    writeFileSync(answers, JSON.stringify([files.slice(1), [host_mic, guest_mic]]));
    const cameras = await start_episode(page, url);
    await cameras.getByRole("button", { name: "Add cameras" }).click();
    await cameras.getByRole("button", { name: "Add mics (one per person)" }).waitFor({ timeout: 240_000 });
    await cameras.getByRole("button", { name: "Add mics (one per person)" }).click();
    await page.getByText("guest-mic.wav didn't clearly match. Check the line-up.", { exact: true }).waitFor({ timeout: 240_000 });
    const doc = await saved_episode(page, (d) => (d.rozovav?.mics ?? []).length === 2, "the mics");
    const [host, guest] = doc.rozovav.mics;
    assert.ok(host.confidence >= 1.3, `the Host's mic matched at ${host.confidence}`);
    assert.ok(guest.confidence < 1.3, `the unrelated mic matched at ${guest.confidence}`);

    await open_step(page, "Line up");
    const lineup = page.getByRole("region", { name: "Line up" });
    await lineup.getByRole("group", { name: "Mic · Guest" }).getByText("Didn't clearly match. Check it by ear.").waitFor();
    await page.screenshot({ path: path.join(screenshots, "studio-lineup-flagged.png") });

    await open_step(page, "Auto edit");
    const auto = page.getByRole("region", { name: "Auto edit" });
    const left_out = "Mic · Guest didn't clearly match by sound, so auto edit goes by the cameras' sound instead until you check it in Line up.";
    await auto.getByRole("note").getByText(left_out).waitFor();
    await auto.getByRole("switch", { name: "Remove ums" }).click();
    await auto.getByRole("switch", { name: "Trim long pauses" }).click();
    await auto.getByRole("switch", { name: "Studio sound" }).click();
    await auto.getByRole("button", { name: "Do it all" }).click();
    await toast(page, `Done: switched cameras. ${left_out}`);

    // The cameras' own sound chose: every turn on its talker's camera, and nothing of the episode cut.
    const length = (d) => Math.max(...main_video(d).map((c) => c.end));
    const edited = await saved_episode(page, (d) => main_video(d).length > 1, "the switched episode");
    assert.ok(Math.abs(length(edited) - length(doc)) < 0.01, `${length(edited)} s against ${length(doc)} s`);
    const start = Math.max(0, -CAMERAS[1].offset, -CAMERAS[2].offset);
    const angle_at = (t) => main_video(edited).find((c) => c.start <= t && t < c.end)?.multi.angle;
    for (const turn of TURNS) assert.equal(angle_at(turn.start - start + 6), turn.voice === "A" ? 0 : 1, `camera in the turn at ${turn.start} s`);
  },
});
