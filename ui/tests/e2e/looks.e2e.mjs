// Episode looks, titles and the graphic clip settings card through the real
// back end: on a two-camera episode (FFmpeg-made cameras lined up as one
// group, two people and a transcript) a look previews on hover without an undo
// step and applies in one tap; a show kit saved in Titles fills the next new
// episode after a reload; and a lower third's name and colour set in the
// inspector reach the preview.
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { colour_clip, command, HOME_HEADING, open_home, open_saved_episode, pixels, seek_frame, until } from "./page_commands.mjs";

const scratch = mkdtempSync(path.join(tmpdir(), "kavra-looks-e2e-"));
const answers = path.join(scratch, "answers.json");
const LENGTH = 12;

async function open_project(page, doc) {
  const file = path.join(scratch, `${doc.id}.kavra`);
  await open_saved_episode(page, file, { format: "kavra-project", version: 1, fps: 30, createdAt: 1, updatedAt: 1, ...doc }, { answers });
}

/** Two cameras of one conversation as one multicam group, with who speaks when. */
async function two_camera_episode(page, id) {
  const cams = [
    await command(page, "probe_media", { path: colour_clip(scratch, `${id}-cam1.mp4`, "0x8a5a5a", LENGTH) }),
    await command(page, "probe_media", { path: colour_clip(scratch, `${id}-cam2.mp4`, "0x4a6a8a", LENGTH) }),
  ];
  const clip = { id: "v1", label: "Camera 1", start: 0, end: LENGTH, inPoint: 0, source: cams[0], multi: { id: "mc1", angle: 0 } };
  const transcript = [
    { text: "Welcome", start: 1, end: 1.6, speaker: "pp1" },
    { text: "back", start: 1.7, end: 2.2, speaker: "pp1" },
    { text: "Thanks", start: 4, end: 4.5, speaker: "pp2" },
  ];
  await open_project(page, {
    id, name: "Monsoon special", aspect: "16:9", captionStyle: "bold-pop",
    tracks: [{ kind: "text", label: "Text", clips: [] }, { kind: "captions", label: "Captions", clips: [] }, { kind: "video", label: "Video", clips: [clip] }],
    multiClips: [{ id: "mc1", angles: cams.map((source) => ({ source, offset: 0 })), audioAngle: 0 }],
    rozovav: { multiId: "mc1", people: [{ id: "pp1", name: "Asha", role: "Host", angle: 0 }, { id: "pp2", name: "Ravi", role: "Guest", angle: 1 }], mics: [], transcript },
  });
}

/** The open episode as the editor auto-saved it, once `check` holds. */
async function saved(page, id, check, what) {
  return until(
    async () => {
      try {
        const doc = JSON.parse(await command(page, "open_autosaved_project", { id }));
        return check(doc) ? doc : null;
      } catch {
        return null;
      }
    },
    what,
    20_000,
  );
}

const toast = (page, text) => page.getByText(text, { exact: true }).first().waitFor({ timeout: 30_000 });
const tab = (page, name) => page.getByRole("navigation", { name: "Tools" }).getByRole("button", { name, exact: true }).click();
const undo_button = (page) => page.locator(".editor-topbar__actions").getByRole("button", { name: /^Undo/ });
const look_texts = (doc) => doc.tracks.flatMap((t) => t.clips).filter((c) => c.templateTextId === "episode-look");

export const tests = [
  {
    name: "a look previews on hover without an undo step, and Studio dark applies captions, texts and a vignette in one tap",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, screenshots }) {
      await open_home(page, url);
      await two_camera_episode(page, "looks-ep");
      await tab(page, "Templates");
      const panel = page.getByRole("region", { name: "Templates" });
      const dark = panel.getByRole("button", { name: /^Studio dark/ });
      await dark.waitFor();
      // Every card shows its still, or (in a build without the preview media) the look's name card: never a broken picture.
      await until(
        () =>
          panel.locator(".look-card__media").evaluateAll((all) =>
            all.length === 12 && all.every((m) => m.querySelector("[data-fallback]") || (m.querySelector("img")?.complete && m.querySelector("img").naturalWidth > 0)),
          ),
        "a still or a name card on every look",
      );
      const vignette = page.locator(".preview-stage .look__vignette");
      assert.equal(await vignette.count(), 0);
      assert.equal(await undo_button(page).isDisabled(), true);

      await dark.hover();
      await vignette.first().waitFor({ timeout: 10_000 });
      await page.screenshot({ path: path.join(screenshots, "looks-templates-hover-1440x900.png") });
      assert.equal(await undo_button(page).isDisabled(), true, "a preview is no undo step");
      await page.mouse.move(5, 5);
      await until(async () => (await vignette.count()) === 0, "the preview to end");

      await dark.click();
      await toast(page, "Studio dark template on your episode.");
      assert.equal(await dark.getAttribute("aria-pressed"), "true");
      const doc = await saved(page, "looks-ep", (d) => d.rozovav?.lookId === "studio-dark", "the look in the saved episode");
      assert.equal(doc.captionStyle, "karaoke");
      assert.equal(doc.look.vignette, 0.35);
      assert.deepEqual(look_texts(doc).map((c) => [c.text, c.start]), [
        ["Monsoon special", 0],
        ["Asha\nHost", 1.5],
        ["Ravi\nGuest", 4.5],
        ["Thanks for watching", LENGTH - 5],
        ["Monsoon special", LENGTH - 4.7],
      ]);
      assert.equal(doc.multiClips[0].sharedColor.preset, "look-night");
      await page.mouse.move(5, 5);
      await vignette.first().waitFor();
      await page.screenshot({ path: path.join(screenshots, "looks-templates-1440x900.png") });
    },
  },
  {
    name: "a show kit saved in Titles fills a new episode after a reload",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, screenshots }) {
      await open_home(page, url);
      await two_camera_episode(page, "titles-ep");
      await tab(page, "Titles");
      const panel = page.getByRole("region", { name: "Titles" });
      await panel.getByRole("textbox", { name: "Show name" }).fill("Chai Talk");
      await panel.getByRole("button", { name: "Add name cards" }).click();
      await toast(page, "Name cards added where each person first speaks.");
      await panel.getByRole("button", { name: "More settings" }).click();
      await panel.getByRole("textbox", { name: "Outro line" }).fill("See you next Friday");
      await panel.getByRole("button", { name: "Save show kit" }).click();
      await toast(page, "Show kit saved. It's ready for your next episode.");
      await page.screenshot({ path: path.join(screenshots, "looks-titles-1440x900.png") });
      await saved(page, "titles-ep", (d) => typeof d.rozovav?.showKitId === "string", "the episode using the kit");

      // The episode was only auto-saved, so after the reload Home offers to recover it: not now.
      await page.reload();
      await page.getByRole("heading", { name: HOME_HEADING }).waitFor();
      await page.getByRole("dialog").getByRole("button", { name: "Not now" }).click();
      await page.getByRole("button", { name: /^Empty episode/ }).click();
      await page.getByRole("toolbar", { name: "Timeline tools" }).waitFor();
      await tab(page, "Titles");
      const next = page.getByRole("region", { name: "Titles" });
      assert.equal(await next.getByRole("textbox", { name: "Show name" }).inputValue(), "Chai Talk");
      await next.getByRole("button", { name: /^Outro/ }).click();
      await toast(page, "Outro added.");
      const id = await until(async () => (await command(page, "list_projects")).find((p) => p.id !== "titles-ep")?.id, "the new episode's auto-save", 20_000);
      const doc = await saved(page, id, (d) => d.tracks.some((t) => t.clips.some((c) => c.text === "Chai Talk")), "the new episode's outro");
      const texts = doc.tracks.flatMap((t) => t.clips).filter((c) => typeof c.text === "string").map((c) => [c.text, c.start, c.end]);
      assert.deepEqual(texts, [["See you next Friday", 0, 5], ["Chai Talk", 0.3, 5]]);
    },
  },
  {
    name: "the inspector's graphic card: a typed name and a picked swatch reach the preview",
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, screenshots }) {
      await open_home(page, url);
      const source = await command(page, "probe_media", { path: colour_clip(scratch, "plain.mp4", "0x303030", 6) });
      await open_project(page, {
        id: "graphic-ep", name: "Graphic", aspect: "16:9", captionStyle: "clean",
        tracks: [
          { kind: "text", label: "Text", clips: [{ id: "g1", label: "Name and role", start: 0, end: 6, graphic: { id: "lt-name-role", fields: { name: "Someone", role: "Guest" } } }] },
          { kind: "video", label: "Video", clips: [{ id: "v1", label: "plain", start: 0, end: 6, inPoint: 0, source }] },
        ],
      });
      await seek_frame(page, 75, 6);
      await page.locator('[data-clip-id="g1"]').click();
      const inspector = page.getByRole("complementary", { name: "Properties" });
      const name = inspector.getByRole("textbox", { name: "Name", exact: true });
      await name.waitFor();
      const frame = page.locator(".preview-stage .frame");
      const picture = async () => (await frame.screenshot()).toString("base64");
      const before = await picture();

      await name.fill("Asha Rao");
      await until(async () => (await page.locator(".inspector__title strong").textContent()) === "Name and role: Asha Rao", "the clip's new label");
      await until(async () => (await picture()) !== before, "the typed name in the preview");
      await inspector.getByRole("button", { name: "Highlight #2FD4A3" }).click();
      // The accent bar of the lower third takes the picked colour.
      await until(async () => {
        const [bar] = await pixels(page, await frame.screenshot(), [[0.0615, 0.82]]);
        return Math.abs(bar[0] - 0x2f) < 40 && Math.abs(bar[1] - 0xd4) < 40 && Math.abs(bar[2] - 0xa3) < 40;
      }, "the picked highlight in the preview");
      assert.equal(await inspector.getByRole("button", { name: "Highlight #2FD4A3" }).getAttribute("aria-pressed"), "true");
      await page.screenshot({ path: path.join(screenshots, "looks-graphic-card-1440x900.png") });
      const doc = await saved(page, "graphic-ep", (d) => d.tracks[0].clips[0].graphic?.colors?.accent === "#2FD4A3", "the saved graphic");
      assert.equal(doc.tracks[0].clips[0].graphic.fields.name, "Asha Rao");
    },
  },
];
