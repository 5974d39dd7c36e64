// The Voice panel through the real back end: the pack row before the voice
// pack is there, then with a stand-in pack laid into the data folder (a
// generated model whose sound level shows the style row, real-format style
// files and small lexicons) a voice sample that is made once and replayed, and
// a voiceover laid on the music track at the playhead.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, cpSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { command, open_home, open_saved_episode, saved_by_keys, test_picture_clip, until } from "./page_commands.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../../..");
const scratch = mkdtempSync(path.join(tmpdir(), "kavra-voice-e2e-"));
const answers = path.join(scratch, "dialog-answers.json");
const VOICES = ["af_heart", "am_michael", "bf_emma", "bm_george", "hf_alpha", "hf_beta", "hm_omega", "hm_psi"];

const make_clip = (folder) => test_picture_clip(folder, "talk.mp4", 5, 300);

// The voice pack in the data folder of a running back end.
function lay_standin_pack(home) {
  const folder = path.join(home, "data", "com.razozadud.kavra.rozovav", "models", "voice", "voice");
  mkdirSync(folder, { recursive: true });
  const model = path.join(scratch, "standin-voice.onnx");
  execFileSync("/usr/bin/python3", [path.join(root, "tests", "voice", "make_voice_standin.py"), model]);
  copyFileSync(model, path.join(folder, "kokoro_q8.onnx"));
  writeFileSync(path.join(folder, "us_gold.json"), JSON.stringify({ hello: "həlˈO", there: "ðˈɛɹ" }));
  writeFileSync(path.join(folder, "us_silver.json"), JSON.stringify({ voiceover: "vˈYsˌOvəɹ" }));
  // 510 rows of 256 floats; row r holds r / 1000.
  const style = new Float32Array(510 * 256).map((_, i) => Math.floor(i / 256) / 1000);
  for (const v of VOICES) writeFileSync(path.join(folder, `${v}.bin`), Buffer.from(style.buffer));
}

// A translation pack of stand-in models (every prompt translates to the same
// three ids) with the generated SentencePiece-style word list, made aside.
function make_translator_pack() {
  const words = path.join(scratch, "word-lists");
  execFileSync("/usr/bin/python3", [path.join(root, "tests", "text", "fixtures", "make_tokenizers.py"),
    path.join(root, "tests", "text", "fixtures", "training.txt"), words]);
  const folder = path.join(scratch, "translator");
  execFileSync("/usr/bin/python3", [path.join(root, "tests", "voice", "make_translator_standin.py"), folder,
    path.join(words, "unigram.json")]);
  return folder;
}

export const tests = [
  {
    name: "the Voice panel offers the pack, plays a voice sample once made, and lays a voiceover at the playhead",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, server, screenshots }) {
      let syntheses = 0;
      page.on("request", (r) => {
        if (r.url().includes("/ipc/synthesize")) syntheses++;
      });
      await open_home(page, url, { keysNote: "new" });
      const source = await command(page, "probe_media", { path: make_clip(server.home) });
      const file = path.join(server.home, "Talk.kavra");
      const now = Date.now();
      const doc = {
        format: "kavra-project", version: 1, id: "p-talk", name: "Talk", aspect: "9:16", captionStyle: "bold-pop", createdAt: now, updatedAt: now,
        tracks: [
          { kind: "video", label: "Video", clips: [{ id: "v1", label: "talk", start: 0, end: 5, inPoint: 0, source }] },
          { kind: "music", label: "Music", clips: [] },
        ],
      };
      await open_saved_episode(page, file, doc, { answers, ready: page.locator('[data-clip-id="v1"]') });

      // Without the pack: its row, its size, and no way to make a voice yet.
      const tools = page.getByRole("navigation", { name: "Tools" });
      await tools.getByRole("button", { name: "Voice" }).click();
      const panel = page.getByRole("region", { name: "Voice" });
      await panel.getByRole("button", { name: "Download 103 MB" }).waitFor();
      await panel.getByText("Speaks English and Hindi").waitFor();
      assert.equal(await panel.getByRole("button", { name: "Hear Alpha" }).isDisabled(), true);
      assert.equal(await panel.getByRole("button", { name: "Make voiceover" }).isDisabled(), true);
      assert.equal(await panel.getByRole("radio", { name: "Alpha · Indian English · female" }).isChecked(), true);
      await page.screenshot({ path: path.join(screenshots, "voice-panel-pack-missing.png") });

      // With the pack: the panel reads the packs again when it opens.
      lay_standin_pack(server.home);
      await tools.getByRole("button", { name: "Captions" }).click();
      await tools.getByRole("button", { name: "Voice" }).click();
      await panel.getByRole("button", { name: "Hear Alpha" }).and(page.locator(":enabled")).waitFor();
      assert.equal(await panel.getByRole("button", { name: /^Download/ }).count(), 0);

      // A sample is made once, then replayed from memory.
      const player = panel.getByTestId("voice-sample");
      await player.evaluate((a) => {
        a.dataset.plays = "0";
        a.addEventListener("playing", () => (a.dataset.plays = String(Number(a.dataset.plays) + 1)));
      });
      await panel.getByRole("button", { name: "Hear Alpha" }).click();
      await until(async () => (await player.getAttribute("data-plays")) === "1", "the sample playing");
      assert.match(decodeURIComponent(await player.getAttribute("src")), /voiceover-\d+\.\d+-\d+\.wav$/);
      assert.equal(syntheses, 1);
      await until(async () => player.evaluate((a) => a.ended || a.paused), "the sample ending");
      await panel.getByRole("button", { name: "Hear Alpha" }).click();
      await until(async () => (await player.getAttribute("data-plays")) === "2", "the sample playing again");
      assert.equal(syntheses, 1);

      // A voiceover at the playhead (2 s: the editor opens at 40 % of a 5 s reel).
      await panel.getByRole("textbox", { name: "Script" }).fill("Hello there. Hello voiceover!");
      await panel.getByRole("button", { name: "Make voiceover" }).click();
      await page.getByText("Voiceover added at 0:02.").waitFor();
      const state = (await saved_by_keys(page, file, readFileSync(file, "utf8"))).doc;
      const music = state.tracks.find((t) => t.kind === "music").clips;
      assert.equal(music.length, 1);
      const [voice] = music;
      assert.equal(voice.label, "Voiceover");
      assert.ok(Math.abs(voice.start - 2) < 1e-6, `starts at ${voice.start}`);
      assert.match(voice.source.path, /voiceover-/);
      // The stand-in speaks 240 samples per id: both sentences in one run of
      // 11 + 1 + 16 ids and the two padding ids, 0.3 s at 24 kHz.
      const info = await command(page, "probe_media", { path: voice.source.path });
      assert.ok(Math.abs(info.durationSec - 0.3) < 0.005 && info.hasAudio, JSON.stringify(info));
      assert.ok(Math.abs(voice.end - voice.start - info.durationSec) < 1e-6);
      // It is drawn on the timeline's music track.
      const drawn = page.locator(`[data-clip-id="${voice.id}"]`);
      await drawn.scrollIntoViewIfNeeded();
      await drawn.waitFor();
      await page.screenshot({ path: path.join(screenshots, "voice-panel-voiceover.png") });
    },
  },
  {
    name: "the Dub card asks for the translation pack, then dubs the captions, mutes the sound under them and shows the translation",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, server, screenshots }) {
      const translator = make_translator_pack();
      await open_home(page, url, { keysNote: "new" });
      const source = await command(page, "probe_media", { path: make_clip(server.home) });
      const file = path.join(server.home, "Dub.kavra");
      const now = Date.now();
      const words = (line, start, end) => {
        const parts = line.split(" ");
        const step = (end - start) / parts.length;
        return parts.map((text, i) => ({ text, start: start + i * step, end: start + (i + 1) * step }));
      };
      const doc = {
        format: "kavra-project", version: 1, id: "p-dub", name: "Dub", aspect: "9:16", captionStyle: "bold-pop", createdAt: now, updatedAt: now,
        tracks: [
          { kind: "captions", label: "Captions", clips: [
            { id: "c2", label: "See you soon", text: "See you soon", start: 2.5, end: 4, words: words("See you soon", 2.5, 4) },
            { id: "c1", label: "Hello there friends", text: "Hello there friends", start: 0.5, end: 2, words: words("Hello there friends", 0.5, 2) },
          ] },
          { kind: "video", label: "Video", clips: [{ id: "v1", label: "talk", start: 0, end: 5, inPoint: 0, source, linkId: "l1" }] },
          { kind: "audio", label: "Audio", clips: [{ id: "a1", label: "talk", start: 0, end: 5, inPoint: 0, source, linkId: "l1", volume: 1 }] },
          { kind: "music", label: "Music", clips: [] },
        ],
      };
      await open_saved_episode(page, file, doc, { answers, ready: page.locator('[data-clip-id="v1"]') });
      lay_standin_pack(server.home);

      // The voices are there, the translation isn't: its row, and no dubbing yet.
      const tools = page.getByRole("navigation", { name: "Tools" });
      await tools.getByRole("button", { name: "Voice" }).click();
      const panel = page.getByRole("region", { name: "Voice" });
      await panel.getByRole("radio", { name: "Dub" }).click();
      await panel.getByText("Translate from English").waitFor();
      await panel.getByRole("button", { name: /^Download \d/ }).waitFor();
      await panel.getByText(/^2 caption lines\. Check the translation/).waitFor();
      assert.equal(await panel.getByRole("button", { name: "Dub reel" }).isDisabled(), true);
      await page.screenshot({ path: path.join(screenshots, "voice-dub-pack-missing.png") });

      // With the pack the card reads the packs again when the panel opens.
      cpSync(translator, path.join(server.home, "data", "com.razozadud.kavra.rozovav", "models", "voice", "mt_en_indic"), { recursive: true });
      await tools.getByRole("button", { name: "Captions" }).click();
      await tools.getByRole("button", { name: "Voice" }).click();
      await panel.getByRole("radio", { name: "Dub" }).click();
      const dub = panel.getByRole("button", { name: "Dub reel" });
      await dub.and(page.locator(":enabled")).waitFor();
      assert.equal(await panel.getByText("Translate from English").count(), 0);

      // Each stage's bar, however briefly it shows.
      await panel.evaluate((el) => {
        window.__dubStages = [];
        new MutationObserver(() => {
          for (const label of el.querySelectorAll(".progress__label")) {
            const text = label.textContent ?? "";
            if (window.__dubStages.at(-1) !== text) window.__dubStages.push(text);
          }
        }).observe(el, { subtree: true, childList: true, characterData: true });
      });
      await dub.click();
      await page.getByText("Dubbed into Hindi. The original sound is muted and captions show the translation.").waitFor();
      const stages = await page.evaluate(() => window.__dubStages.map((t) => t.replace(/\s*\d+%$/, "")));
      assert.deepEqual([...new Set(stages)], ["Translating…", "Making the voice…"], JSON.stringify(stages));
      await page.screenshot({ path: path.join(screenshots, "voice-dub-done.png") });

      const state = (await saved_by_keys(page, file, readFileSync(file, "utf8"))).doc;
      const track = (kind) => state.tracks.find((t) => t.kind === kind).clips;
      // The reel's sound under the dub is muted; the dub lies from the first caption line.
      assert.equal(track("audio").find((c) => c.id === "a1").volume, 0);
      const [laid] = track("music");
      assert.equal(laid.label, "Dub · Hindi");
      assert.ok(Math.abs(laid.start - 0.5) < 1e-6, `starts at ${laid.start}`);
      assert.match(laid.source.path, /dub-hi-\d+\.\d+-\d+\.wav$/);
      // The track runs from the first line's start to 2 s past the last line's end.
      assert.ok(Math.abs(laid.source.durationSec - 5.5) < 0.01, JSON.stringify(laid.source));
      // The captions show what the translator answers for each line.
      const expected = await command(page, "translate", { texts: ["Hello there friends", "See you soon"], from: "en", to: "hi" });
      assert.ok(expected[0].length > 0);
      const captions = Object.fromEntries(track("captions").map((c) => [c.id, c]));
      assert.deepEqual([captions.c1.text, captions.c2.text], expected);
      assert.equal(captions.c1.words.map((w) => w.text).join(" "), expected[0]);
    },
  },
];
