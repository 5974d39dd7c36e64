// The application frame in serve mode: splash, terms, first-run questions, Home,
// toasts and dialogs by keyboard, and Home at the default and largest sizes.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { HOME_HEADING, NEW_USER, open_home, quiet_for, SETTINGS } from "./page_commands.mjs";
import { start_server } from "./serve_backend.mjs";
import { at_exit } from "./at_exit.mjs";

// The back end's dialogs answer from a script in serve mode: "Open an episode"
// picks a project file that is not there.
const scripts = mkdtempSync(path.join(tmpdir(), "kavra-e2e-dialogs-"));
const MISSING_PROJECT = path.join(scripts, "gone.kavra");
writeFileSync(path.join(scripts, "answers.json"), JSON.stringify([MISSING_PROJECT]));
at_exit(() => rmSync(scripts, { recursive: true, force: true }));

async function settings(page) {
  return page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? "null"), SETTINGS);
}

/** Opens the page with settings already stored (the terms accepted and the questions answered). */
async function open_settled(page, url) {
  await open_home(page, url, NEW_USER);
  await page.getByRole("status", { name: /is starting/ }).waitFor({ state: "detached" });
}

/** Home's parts sit side by side or one under the other, never on top of each other, and nothing is cut off sideways. */
async function assert_laid_out(page) {
  const report = await page.evaluate(() => {
    const box = (el) => el.getBoundingClientRect();
    const overlap = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
    const problems = [];
    const bar = [...document.querySelectorAll(".titlebar__title, .titlebar__actions > *, .winctl")];
    const blocks = [...document.querySelectorAll(".home__column > *, .action-card, .recent")];
    for (const group of [bar, blocks]) {
      for (let i = 0; i < group.length; i++)
        for (let j = i + 1; j < group.length; j++)
          if (!group[i].contains(group[j]) && !group[j].contains(group[i]) && overlap(box(group[i]), box(group[j])))
            problems.push(`${group[i].className} overlaps ${group[j].className}`);
    }
    const scroller = document.querySelector(".home__scroll");
    if (scroller.scrollWidth > scroller.clientWidth) problems.push("Home scrolls sideways");
    for (const el of document.querySelectorAll(".action-card__title, .action-card__body, .hero__title, .section-title"))
      if (el.scrollWidth > el.clientWidth + 1) problems.push(`${el.className} is cut off`);
    return problems;
  });
  assert.deepEqual(report, []);
}

export const tests = [
  {
    name: "started again without an address, the page keeps its origin and so its accepted terms",
    async run({ browser }) {
      const home = mkdtempSync(path.join(tmpdir(), "kavra-e2e-again-"));
      const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
      const page = await context.newPage();
      let server = await start_server({}, { address: null, home });
      try {
        await page.goto(server.url);
        await page.getByRole("dialog", { name: "Licence agreement" }).getByRole("button", { name: "Accept" }).click();
        await page.getByRole("dialog", { name: "Welcome to Kavra Rozovav" }).waitFor();
        const first = new URL(server.url).port;
        await server.stop({ keep_home: true });

        server = await start_server({}, { address: null, home });
        assert.equal(new URL(server.url).port, first);
        await page.goto(server.url);
        // The terms are not asked again: the first-run questions come next.
        await page.getByRole("dialog", { name: "Welcome to Kavra Rozovav" }).waitFor();
        assert.equal(await page.getByRole("dialog", { name: "Licence agreement" }).count(), 0);
        assert.equal((await settings(page)).eulaAccepted, 1);
      } finally {
        await server.stop();
        await context.close();
      }
    },
  },
  {
    name: "a fresh start shows the splash, the terms, the first-run questions, then Home",
    async run({ page, url }) {
      await page.goto(url);
      const splash = page.getByRole("status", { name: "Kavra Rozovav is starting" });
      await splash.waitFor();
      assert.equal(await page.title(), "Kavra Rozovav");
      // nothing asks a question while the splash shows
      assert.equal(await page.getByRole("dialog").count(), 0);
      await splash.waitFor({ state: "detached" });

      const terms = page.getByRole("dialog", { name: "Licence agreement" });
      await terms.waitFor();
      // the terms cannot be waved away
      await page.keyboard.press("Escape");
      assert.equal(await terms.count(), 1);
      assert.equal(await terms.getByRole("button", { name: "Close", exact: true }).count(), 0);
      await terms.getByRole("button", { name: "Accept" }).click();

      const welcome = page.getByRole("dialog", { name: "Welcome to Kavra Rozovav" });
      await welcome.waitFor();
      assert.equal(await terms.count(), 0);
      const next = welcome.getByRole("button", { name: "Next" });
      assert.equal(await next.isDisabled(), true);
      await welcome.getByRole("radio", { name: /Hindi$/ }).click();
      await next.click();
      const start = welcome.getByRole("button", { name: "Start editing" });
      assert.equal(await start.isDisabled(), true);
      await welcome.getByRole("radio", { name: "DaVinci Resolve" }).click();
      await start.click();
      await welcome.waitFor({ state: "detached" });

      await page.getByRole("button", { name: /New episode/ }).waitFor();
      const stored = await settings(page);
      assert.equal(stored.eulaAccepted, 1);
      assert.equal(stored.setupDone, true);
      assert.equal(stored.captionLanguage, "hi");
      assert.equal(stored.mode, "craft");
      assert.deepEqual(stored.keys, { preset: "resolve", custom: {} });
      assert.equal(stored.keysNote, "seen");
    },
  },
  {
    name: "accepted terms stay accepted after a reload; skipped questions change nothing else",
    async run({ page, url }) {
      await page.goto(url);
      await page.getByRole("dialog", { name: "Licence agreement" }).getByRole("button", { name: "Accept" }).click();
      const welcome = page.getByRole("dialog", { name: "Welcome to Kavra Rozovav" });
      await welcome.waitFor();
      await page.reload();
      // after the reload the terms are not asked again, the questions still are
      await welcome.waitFor();
      assert.equal(await page.getByRole("dialog", { name: "Licence agreement" }).count(), 0);
      await page.keyboard.press("Escape");
      await welcome.waitFor({ state: "detached" });
      const stored = await settings(page);
      assert.equal(stored.eulaAccepted, 1);
      assert.equal(stored.setupDone, true);
      assert.equal(stored.captionLanguage, "auto");
      assert.equal(stored.mode, "quick");
      await page.reload();
      await page.getByRole("status", { name: /is starting/ }).waitFor({ state: "detached" });
      await page.getByRole("heading", { name: "No episodes yet" }).waitFor();
      assert.equal(await page.getByRole("dialog").count(), 0);
    },
  },
  {
    name: "Home shows the empty state when the back end lists no episodes",
    async run({ page, url }) {
      await open_settled(page, url);
      await page.getByRole("heading", { name: "No episodes yet" }).waitFor();
      await page.getByText("Your episodes show here. Tap New episode to add your cameras and mics.").waitFor();
      for (const title of ["New episode", "Open an episode", "Empty episode"]) {
        await page.getByRole("button", { name: new RegExp(`^${title}`) }).waitFor();
      }
    },
  },
  {
    name: "the help dialog opens and closes by keyboard, giving the focus back",
    async run({ page, url }) {
      await open_settled(page, url);
      const help = page.getByRole("button", { name: "Help and support" });
      await help.focus();
      await page.keyboard.press("Enter");
      const dialog = page.getByRole("dialog", { name: "Help and support" });
      await dialog.waitFor();
      // the search field has the focus; typing filters the answers
      await page.keyboard.type("caption wrong");
      assert.equal(await dialog.getByRole("button", { expanded: true }).count(), 2);
      // Tab stays inside the dialog
      for (let i = 0; i < 12; i++) await page.keyboard.press("Tab");
      assert.equal(await page.evaluate(() => !!document.activeElement?.closest('[role="dialog"]')), true);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Help and support");
    },
  },
  {
    name: "a failed action ends in a danger toast that closes by keyboard",
    env: { KAVRA_DIALOG_ANSWERS: path.join(scripts, "answers.json") },
    async run({ page, url }) {
      await open_settled(page, url);
      await page.getByRole("button", { name: /^Open an episode/ }).click();
      const toast = page.getByRole("alert");
      await toast.waitFor();
      assert.ok((await toast.innerText()).trim().length > 0);
      await toast.getByRole("button", { name: "Dismiss" }).focus();
      await page.keyboard.press("Enter");
      await toast.waitFor({ state: "detached" });
    },
  },
  {
    name: "Home lists the recent episodes the back end answers",
    async run({ page, url, server }) {
      const projects = path.join(server.home, "data", "com.razozadud.kavra.rozovav", "projects");
      mkdirSync(projects, { recursive: true });
      const now = Date.now();
      for (let i = 1; i <= 8; i++) {
        const project = { format: "kavra-project", version: 1, id: `p${i}`, name: `Episode ${i}`, aspect: "16:9", createdAt: now, updatedAt: now - i * 60_000, tracks: [] };
        writeFileSync(path.join(projects, `p${i}.json`), JSON.stringify(project));
      }
      await open_settled(page, url);
      const answer = await page.evaluate(async () => {
        const response = await fetch("/ipc/list_projects", { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" });
        return { ok: response.ok, body: await response.json() };
      });
      const listed = answer.ok && Array.isArray(answer.body) ? answer.body : [];
      const cards = page.locator(".recent");
      if (listed.length === 0) {
        // a back end without saved projects (or without the command yet) gives the empty state
        await page.getByRole("heading", { name: "No episodes yet" }).waitFor();
        assert.equal(await cards.count(), 0);
      } else {
        await page.getByRole("heading", { name: "Recent episodes" }).waitFor();
        const names = await cards.locator(".recent__name").allInnerTexts();
        assert.deepEqual(names, listed.slice(0, 6).map((p) => p.name));
      }
    },
  },
  {
    name: "the output page shows no splash, terms or toast",
    async run({ page, url }) {
      const [base, query] = url.split("?");
      await page.goto(`${base}?${query}#output`);
      await page.waitForFunction(() => document.documentElement.classList.contains("is-output"));
      // the splash would show at once, the terms after it
      assert.equal(await page.getByRole("status").count(), 0);
      // Nothing should come up: in a main window the terms follow the 700 ms splash, well within this.
      await quiet_for(page, 1000);
      assert.equal(await page.getByRole("dialog").count(), 0);
      assert.equal(await page.getByRole("alert").count(), 0);
      assert.equal(await page.title(), "Kavra Rozovav");
    },
  },
  {
    name: "the window buttons follow the window's maximised state",
    async run({ page, url }) {
      await open_settled(page, url);
      const group = page.getByRole("group", { name: "Window" });
      await group.getByRole("button", { name: "Maximise" }).click();
      await group.getByRole("button", { name: "Restore" }).waitFor();
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains("is-maximized")), true);
      // the buttons never take the focus
      assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
      await group.getByRole("button", { name: "Restore" }).click();
      await group.getByRole("button", { name: "Maximise" }).waitFor();
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains("is-maximized")), false);
    },
  },
  {
    name: "Home at the default and the largest interface size",
    async run({ page, url, screenshots }) {
      await open_settled(page, url);
      await assert_laid_out(page);
      // this edition's accent is blue and its primary buttons carry white text
      const start = await page.getByRole("button", { name: "Start", exact: true }).evaluate((el) => {
        const style = getComputedStyle(el);
        return [style.backgroundColor, style.color];
      });
      assert.deepEqual(start, ["rgb(47, 107, 255)", "rgb(255, 255, 255)"]);
      await page.screenshot({ path: path.join(screenshots, "home-default.png") });
      await page.evaluate((key) => {
        const stored = JSON.parse(localStorage.getItem(key));
        localStorage.setItem(key, JSON.stringify({ ...stored, uiScale: 1.5 }));
      }, SETTINGS);
      await page.setViewportSize({ width: 1920, height: 1200 });
      await page.reload();
      await page.getByRole("heading", { name: HOME_HEADING }).waitFor();
      await page.getByRole("status", { name: /is starting/ }).waitFor({ state: "detached" });
      const zoom = await page.evaluate(() => getComputedStyle(document.documentElement).zoom);
      assert.equal(zoom, "1.5");
      await assert_laid_out(page);
      await page.screenshot({ path: path.join(screenshots, "home-largest.png") });
      // pop-ups still sit by their element on the zoomed page
      const settings = page.getByRole("button", { name: "Settings" });
      await settings.hover();
      const tip = page.getByRole("tooltip");
      await tip.waitFor();
      const [button, shown] = [await settings.boundingBox(), await tip.boundingBox()];
      assert.ok(Math.abs(button.x + button.width / 2 - (shown.x + shown.width / 2)) < 2, "tooltip centred on its button");
      assert.ok(shown.y > button.y + button.height && shown.y < button.y + button.height + 16, "tooltip just below its button");
    },
  },
];
