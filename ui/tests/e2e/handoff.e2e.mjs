// Handing an episode to another editor through the export dialog against the
// real back end: the files land in the folder the scripted dialog picks and
// match their goldens (media paths aside); then the saved xmeml opens from
// Home as a new episode, with a moved file counted in the subtitle.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, renameSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { colour_tone_clip, open_from_home, open_home } from "./page_commands.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const goldens = path.join(here, "goldens", "handoff");
const scripts = mkdtempSync(path.join(tmpdir(), "kavra-handoff-e2e-"));
const answers = path.join(scripts, "answers.json");

function make_clip(name, seconds, colour, frequency) {
  const file = colour_tone_clip(scripts, name, colour, seconds, frequency);
  return { path: file, fileName: name, durationSec: seconds, hasVideo: true, hasAudio: true, width: 320, height: 180, fps: 30 };
}

function episode(a, b) {
  const clip = (id, source, start, end, extra = {}) => ({ id, label: id, start, end, inPoint: 0, source, ...extra });
  return {
    id: "p-handoff",
    name: 'Pilot & co: take "2"',
    aspect: "16:9",
    fps: 30,
    createdAt: 1_700_000_000_000,
    updatedAt: 1_700_000_000_000,
    captionStyle: "bold-pop",
    tracks: [
      { kind: "text", label: "Text", clips: [{ id: "t1", label: "Hook", text: "Watch this", start: 0.5, end: 2, style: { y: 0.3 } }] },
      { kind: "captions", label: "Captions", clips: [{ id: "c1", label: "Ana: Hello there", text: "Hello there", start: 0.5, end: 2 }] },
      {
        kind: "video",
        label: "Video",
        clips: [
          clip("va", a, 0, 3, { linkId: "L1" }),
          clip("vb", b, 3, 4, { inPoint: 0.5, speed: 1.5, linkId: "L2", transitionIn: { kind: "dip-black", duration: 0.4, ease: "inOut" } }),
        ],
      },
      { kind: "audio", label: "Sound", clips: [clip("aa", a, 0, 3, { linkId: "L1", volume: 0.5 }), clip("ab", b, 3, 4, { inPoint: 0.5, linkId: "L2" })] },
      { kind: "music", label: "Music", clips: [] },
    ],
  };
}

/** A saved file with the media folder written as @MEDIA@, as the goldens hold it. */
function portable(text) {
  return text.split(scripts).join("@MEDIA@");
}

function check_golden(name, text) {
  const golden = path.join(goldens, name);
  if (process.env.KAVRA_UPDATE_GOLDENS === "1" || !existsSync(golden)) {
    if (process.env.KAVRA_UPDATE_GOLDENS !== "1") throw new Error(`no golden for ${name}: run with KAVRA_UPDATE_GOLDENS=1 and review it`);
    writeFileSync(golden, text);
  }
  assert.equal(text, readFileSync(golden, "utf8"), `${name} differs from its golden`);
}

const dialog = (page) => page.getByRole("dialog");

export const tests = [
  {
    name: "the hand-off panel saves the files for Premiere Pro, and the saved xmeml opens from Home",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, screenshots }) {
      const a = make_clip("My take.mp4", 3, "navy", 440);
      const b = make_clip("b.mp4", 2, "darkgreen", 660);
      const project_file = path.join(scripts, "Pilot.kavra");
      writeFileSync(project_file, JSON.stringify(episode(a, b)));
      const out = path.join(scripts, "out");
      mkdirSync(out);
      const xml = path.join(out, "Pilot & co take 2.xml");
      const titles = path.join(scripts, "titles only.xml");
      writeFileSync(titles, '<?xml version="1.0"?><xmeml version="5"><sequence><media><video><track><generatoritem><name>Title</name></generatoritem></track></video></media></sequence></xmeml>');
      writeFileSync(answers, JSON.stringify([project_file, out, xml, titles]));

      await open_home(page, url);
      await open_from_home(page);

      // The panel: Premiere first, a folder from the dialog, then the save.
      await page.locator(".editor-topbar__export").click();
      await dialog(page).getByRole("radio", { name: "Hand off to a pro editor" }).click();
      const panel = dialog(page).getByRole("region", { name: "Hand off to a pro editor" });
      assert.equal(await panel.getByRole("radio", { name: /^Open in Premiere Pro/ }).getAttribute("aria-checked"), "true");
      await panel.getByRole("button", { name: "Change" }).click();
      await panel.getByText(out, { exact: true }).waitFor();
      await page.screenshot({ path: path.join(screenshots, "handoff-1-panel.png") });
      await panel.getByRole("button", { name: "Save project files" }).click();
      const done = dialog(page).getByRole("region", { name: "Project files saved" });
      await done.getByText('Saved 4 files. Open the folder and follow the "read me" file to open it in Premiere Pro. Keep your original videos where they are.').waitFor();
      await page.getByText("Project files saved.").waitFor();
      await page.screenshot({ path: path.join(screenshots, "handoff-2-done.png") });

      const names = ["Pilot & co take 2.xml", "Pilot & co take 2.fcpxml", "Pilot & co take 2 captions.srt", "Pilot & co take 2 - read me.txt"];
      assert.deepEqual(readdirSync(out).sort(), [...names].sort());
      for (const name of names) {
        const text = readFileSync(path.join(out, name), "utf8");
        check_golden(name.replace("Pilot & co take 2", "handoff"), portable(text));
        if (name.endsWith("xml")) {
          const lint = spawnSync("xmllint", ["--noout", path.join(out, name)], { encoding: "utf8" });
          assert.equal(lint.status, 0, lint.stderr);
        }
      }

      // "Show in folder" asks the opener to show the first file.
      const reveal = page.waitForRequest((r) => decodeURIComponent(r.url()).includes("plugin:opener|reveal"));
      await done.getByRole("button", { name: "Show in folder" }).click();
      assert.deepEqual(JSON.parse((await reveal).postData() ?? "{}"), { path: xml });
      await done.getByRole("button", { name: "Save again" }).click();
      await panel.getByRole("button", { name: "Save project files" }).waitFor();
      await dialog(page).getByRole("button", { name: "Close" }).first().click();

      // From Home, the saved xmeml opens as a new episode; the moved file is counted.
      renameSync(b.path, path.join(scripts, "b moved.mp4"));
      await page.getByRole("button", { name: "Back to Home" }).click();
      await page.getByRole("button", { name: "Open a Premiere Pro XML" }).waitFor();
      await page.screenshot({ path: path.join(screenshots, "handoff-3-home.png") });
      await page.getByRole("button", { name: "Open a Premiere Pro XML" }).click();
      await page.getByRole("toolbar", { name: "Timeline tools" }).waitFor();
      await page.getByText("› 1 file not found").waitFor();
      assert.equal(await page.getByRole("textbox", { name: "Project name" }).first().inputValue(), 'Pilot & co: take "2"');
      await page.getByRole("button", { name: /^va, / }).waitFor();
      await page.getByRole("button", { name: /^aa, / }).waitFor();
      assert.equal(await page.getByRole("button", { name: /^vb, / }).count(), 0);
      await page.screenshot({ path: path.join(screenshots, "handoff-4-imported.png") });

      // An XML with titles only says so in a toast, and Home stays.
      await page.getByRole("button", { name: "Back to Home" }).click();
      await page.getByRole("button", { name: "Open a Premiere Pro XML" }).click();
      await page.getByText("We didn't find any video or sound clips in that XML.").waitFor();
      assert.equal(await page.getByRole("toolbar", { name: "Timeline tools" }).count(), 0);
    },
  },
];
