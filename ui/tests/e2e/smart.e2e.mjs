// The Magic and Boost panels through the real back end, on media made by
// FFmpeg: a 20 s clip of tone bursts with six silences of 0.6 to 1.2 s (and
// three short loud blips to punch in on), and a 120 BPM click track as music.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { ffmpeg } from "./ffmpeg.mjs";
import { command, open_home, open_saved_episode, saved_by_keys, until } from "./page_commands.mjs";

const scratch = mkdtempSync(path.join(tmpdir(), "kavra-smart-e2e-"));
const answers = path.join(scratch, "dialog-answers.json");
const SILENCES = [[2, 2.6], [4.6, 5.4], [7.4, 8.4], [10.4, 11.6], [13.6, 14.4], [16.4, 17.3]];
const PADDING = 0.1; // the Normal preset keeps this much sound on each side

function tone_bursts() {
  const file = path.join(scratch, "talk.mp4");
  const quiet = SILENCES.map(([a, b]) => `(1-between(t\\,${a}\\,${b}))`).join("*");
  const blips = [3, 9, 15.2].map((t) => `lt(abs(t-${t})\\,0.05)`).join("+");
  ffmpeg([
    "-f", "lavfi", "-i", "testsrc=s=320x180:r=30:d=20",
    "-f", "lavfi", "-i", `aevalsrc=(0.06+0.34*(${blips}))*sin(2*PI*200*t)*${quiet}:d=20:s=48000`,
    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", file,
  ]);
  return file;
}

function click_track() {
  const file = path.join(scratch, "clicks.wav");
  const m = "mod(t\\,0.5)";
  ffmpeg(["-f", "lavfi", "-i", `aevalsrc=0.8*sin(2*PI*(300+40000*${m})*${m})*lt(${m}\\,0.06):d=20:s=22050`, "-c:a", "pcm_s16le", file]);
  return file;
}

const clips = (doc, kind) => doc.tracks.filter((t) => t.kind === kind).flatMap((t) => t.clips).sort((a, b) => a.start - b.start);
const end_of = (doc) => Math.max(...clips(doc, "video").map((c) => c.end));

export const tests = [
  {
    name: "Magic removes pauses, cuts to the beat and punches in; Boost scores the reel and its fix opens captions",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, server, screenshots }) {
      await open_home(page, url);
      const talk = await command(page, "probe_media", { path: tone_bursts() });
      const music = await command(page, "probe_media", { path: click_track() });
      const file = path.join(server.home, "Bursts.kavra");
      const now = Date.now();
      const media = (id, start, end, inPoint, linkId, extra = {}) => ({ id, label: id, start, end, inPoint, source: talk, linkId, ...extra });
      const doc = {
        format: "kavra-project", version: 1, id: "p-bursts", name: "Bursts", aspect: "9:16", captionStyle: "bold-pop", createdAt: now, updatedAt: now,
        tracks: [
          { kind: "video", label: "Video", clips: [media("va", 0, 9.4, 0, "l1"), media("vb", 9.4, 20, 9.4, "l2")] },
          { kind: "audio", label: "Sound", clips: [media("sa", 0, 9.4, 0, "l1", { volume: 1 }), media("sb", 9.4, 20, 9.4, "l2", { volume: 1 })] },
          { kind: "music", label: "Music", clips: [{ id: "m", label: "clicks", start: 0, end: 20, inPoint: 0, source: music, volume: 0.6 }] },
        ],
      };
      await open_saved_episode(page, file, doc, { answers, ready: page.locator('[data-clip-id="va"]') });
      const tools = page.getByRole("navigation", { name: "Tools" });
      await tools.getByRole("button", { name: "Magic" }).click();
      const magic = page.getByRole("region", { name: "Magic" });

      // Pauses: found with one overall progress, then removed, then undone.
      await magic.getByRole("button", { name: "Find pauses" }).click();
      const found = await magic.getByText(/^We found \d+ pauses? \(/).textContent();
      assert.match(found, /^We found 6 pauses \(\d+ s\)\.$/);
      await page.screenshot({ path: path.join(screenshots, "magic-pauses-found.png") });
      let state = await saved_by_keys(page, file, readFileSync(file, "utf8"));
      await magic.getByRole("button", { name: "Remove 6 pauses" }).click();
      await page.getByText(/^Removed 6 pauses \(/).waitFor();
      state = await saved_by_keys(page, file, state.text);
      const removed = 20 - end_of(state.doc);
      const expected = SILENCES.reduce((n, [a, b]) => n + (b - a - 2 * PADDING), 0);
      assert.ok(Math.abs(removed - expected) < 0.3, `removed ${removed} s, expected about ${expected} s`);
      assert.equal(clips(state.doc, "video").length, 8);
      assert.equal(end_of(state.doc), Math.max(...clips(state.doc, "audio").map((c) => c.end)));
      await page.keyboard.press("Control+Z");
      state = await saved_by_keys(page, file, state.text);
      assert.deepEqual(clips(state.doc, "video").map((c) => [c.id, c.start, c.end]), [["va", 0, 9.4], ["vb", 9.4, 20]]);

      // Cut to the beat: the cut at 9.4 s moves onto the click the detector hears near it.
      const { beats } = await command(page, "detect_beats", { path: music.path, durationSec: music.durationSec });
      const target = beats.reduce((best, b) => (Math.abs(b - 9.4) < Math.abs(best - 9.4) ? b : best));
      assert.ok(Math.abs(target - 9.5) < 0.05, `a click near 9.5 s (${target})`);
      await magic.getByRole("switch", { name: "Cut to the beat" }).click();
      await page.getByText(/^Cuts now land on the beat \(12\d BPM\)\.$/).waitFor({ timeout: 60_000 });
      state = await saved_by_keys(page, file, state.text);
      const [va, vb] = clips(state.doc, "video");
      assert.ok(Math.abs(va.end - target) < 1e-6 && Math.abs(vb.start - target) < 1e-6, `cut at ${va.end}, beat at ${target}`);
      assert.equal(vb.inPoint, 9.4);
      assert.equal(clips(state.doc, "music")[0].beatSync, true);
      // The music's beats show on the ruler while it cuts to the beat.
      await until(async () => (await page.locator(".ruler__beat").count()) >= 30, "beat marks on the ruler");

      // Punch in on the loud blips.
      await magic.getByRole("switch", { name: "Punch in on big moments" }).click();
      await page.getByText(/^Added \d+ punch-ins? on your big moments\.$/).waitFor({ timeout: 60_000 });
      await magic.getByText("Intensity").waitFor();
      state = await saved_by_keys(page, file, state.text);
      const keys = clips(state.doc, "video").flatMap((c) => c.zoomKeys ?? []);
      assert.ok(keys.length >= 1 && keys.every((k) => k.zoom > 1 && k.x === undefined), JSON.stringify(keys));
      await magic.evaluate((el) => el.scrollTo(0, 0));
      await page.screenshot({ path: path.join(screenshots, "magic-panel-1440x900.png") });

      // Boost: the score, a failed "No captions" check, and its fix.
      await tools.getByRole("button", { name: "Boost" }).click();
      const boost = page.getByRole("region", { name: "Boost" });
      await boost.getByText("Watch-time score", { exact: true }).waitFor();
      await boost.getByText(/^We think viewers will watch about \d+% of it\./).waitFor();
      const failed = boost.locator(".boost-check.is-failed", { hasText: "No captions" });
      await failed.waitFor();
      await page.screenshot({ path: path.join(screenshots, "boost-panel-1440x900.png") });
      await failed.getByRole("button", { name: "Fix: No captions" }).click();
      await page.getByRole("region", { name: "Captions" }).waitFor();
    },
  },
];
