// Review comments from the fake account service come into the editor as rose
// markers through the action search, signed in, on a project that has a review.
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { NEW_USER, open_saved_episode, open_settled } from "./page_commands.mjs";
import { start_fakes } from "./fakes.mjs";
import { at_exit } from "./at_exit.mjs";

const fakes = await start_fakes();
const answers = path.join(mkdtempSync(path.join(tmpdir(), "kavra-review-e2e-")), "dialog-answers.json");
at_exit(() => fakes.stop());

async function run_action(page, label) {
  await page.keyboard.press("Control+Shift+p");
  const search = page.getByRole("dialog", { name: "Search actions" });
  await search.getByRole("textbox", { name: "Search actions" }).fill(label);
  await search.getByRole("option", { name: new RegExp(`^${label}`) }).first().click();
  await search.waitFor({ state: "detached" });
}

export const tests = [
  {
    name: "review comments become rose markers on the timeline, once",
    server: { keyring: true, follow_links: true },
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, server, screenshots }) {
      await fakes.account_reset();
      await page.addInitScript((base) => {
        globalThis.__KAVRA_ACCOUNT_API__ = base;
      }, fakes.account);
      await open_settled(page, url, { ...NEW_USER, mode: "studio", autoUpdate: false });
      const bar = page.locator("header.titlebar").first();
      await bar.getByRole("button", { name: "Sign in" }).click();
      await bar.getByRole("button", { name: "Your account" }).waitFor({ timeout: 60_000 });

      const file = path.join(server.home, "Talk.kavra");
      const doc = {
        format: "kavra-project", version: 1, captionStyle: "clean", createdAt: 1, updatedAt: 1, id: "p1", name: "Talk", aspect: "16:9",
        tracks: [{ kind: "text", clips: [{ id: "t1", label: "Title", start: 0, end: 10, text: "Talk" }] }],
        review: { id: "rev-7" },
      };
      await open_saved_episode(page, file, doc, { answers, ready: page.getByRole("button", { name: "Back to Home" }) });

      await run_action(page, "Bring in review comments");
      const markers = page.locator(".ruler__marker");
      await page.getByText("3 comments added as markers.", { exact: false }).waitFor();
      assert.equal(await markers.count(), 3);
      const labels = await markers.evaluateAll((nodes) => nodes.map((n) => n.getAttribute("aria-label")));
      assert.ok(labels.some((l) => l.endsWith(": Ana: Louder here")), labels.join(" | "));
      assert.ok(labels.some((l) => l.endsWith(": Ben: Cut this pause")), labels.join(" | "));
      const colours = await markers.evaluateAll((nodes) => nodes.map((n) => getComputedStyle(n).color));
      assert.deepEqual(new Set(colours), new Set(["rgb(234, 100, 141)"]));
      const asked = (await fakes.account_seen()).filter((r) => r.path === "/v1/reviews/rev-7/comments");
      assert.equal(asked.length, 1);
      await page.locator(".ruler").first().screenshot({ path: path.join(screenshots, "review-markers-timeline.png") });
      await page.screenshot({ path: path.join(screenshots, "review-markers-editor.png") });

      await run_action(page, "Bring in review comments");
      await page.getByText("No new comments on your review link yet.").waitFor();
      assert.equal(await markers.count(), 3);
    },
  },
];
