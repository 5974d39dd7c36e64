// Signing in from the account button through the fake account service: the
// stand-in opener visits the sign-in page, which sends it back to the
// program's loopback callback; the keychain is a test keyring.
import assert from "node:assert/strict";
import { mkdtempSync, readdirSync, readFileSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { ffmpeg } from "./ffmpeg.mjs";
import { command, NEW_USER, open_saved_episode, open_settled } from "./page_commands.mjs";
import { start_fakes } from "./fakes.mjs";
import { at_exit } from "./at_exit.mjs";

const fakes = await start_fakes();
const answers = path.join(mkdtempSync(path.join(tmpdir(), "kavra-account-e2e-")), "dialog-answers.json");
at_exit(() => fakes.stop());

/** A new user's page (no update check) whose account service is at `api`, once the splash has gone. */
async function open_with_account(page, url, api) {
  await page.addInitScript((base) => {
    globalThis.__KAVRA_ACCOUNT_API__ = base;
  }, api);
  await open_settled(page, url, { ...NEW_USER, autoUpdate: false });
}

// Whether any file under `folder` has text matching `pattern`.
function files_hold(folder, pattern) {
  for (const name of readdirSync(folder)) {
    const file = path.join(folder, name);
    const info = statSync(file);
    if (info.isDirectory() ? files_hold(file, pattern) : info.isFile() && pattern.test(readFileSync(file, "latin1"))) return true;
  }
  return false;
}

export const tests = [
  {
    name: "your account lists devices, signs one out, and frames, saves and removes a photo",
    server: { keyring: true, follow_links: true },
    async run({ page, url, server, screenshots }) {
      await fakes.account_reset();
      const now = Date.now();
      await fakes.account_data({
        devices: [
          { id: "studio-mac", name: "Studio", current: true, lastSeenAt: now },
          { id: "old-laptop", name: "Old laptop", current: false, lastSeenAt: now - 90 * 60_000 },
        ],
      });
      await open_with_account(page, url, fakes.account);
      const bar = page.locator("header.titlebar").first();
      await bar.getByRole("button", { name: "Sign in" }).click();
      await bar.getByRole("button", { name: "Your account" }).click({ timeout: 60_000 });

      const panel = page.getByRole("dialog", { name: "Your account" });
      const rows = panel.getByRole("listitem");
      await rows.nth(1).waitFor();
      assert.equal(await rows.nth(0).textContent(), "Studio · this computerjust now");
      assert.equal(await rows.nth(0).getByRole("button").count(), 0);
      assert.equal(await rows.nth(1).textContent(), "Old laptop1 hours agoSign out");
      await panel.screenshot({ path: path.join(screenshots, "account-panel.png") });
      await rows.nth(1).getByRole("button", { name: "Sign out" }).click();
      await rows.nth(1).waitFor({ state: "detached" });
      const seen = await fakes.account_seen();
      assert.ok(seen.some((r) => r.method === "POST" && r.path === "/v1/me/devices/old-laptop/sign-out"));
      assert.equal(seen.filter((r) => r.path === "/v1/me/devices").length, 2, "the list was loaded again");

      // A 400×200 picture through the system file chooser.
      const picture = path.join(server.home, "me.png");
      ffmpeg(["-f", "lavfi", "-i", "testsrc=size=400x200", "-frames:v", "1", picture]);
      const chooser = page.waitForEvent("filechooser");
      await panel.getByRole("button", { name: "Add photo" }).click();
      await (await chooser).setFiles(picture);
      const editor = page.getByRole("dialog", { name: "Your photo" });
      const view = editor.getByRole("img", { name: "Drag or use the arrow keys to frame your photo" });
      const shown = view.locator("img");
      await shown.waitFor();
      assert.equal(await shown.evaluate((img) => img.style.left), "-120px");
      const box = await view.boundingBox();
      await page.mouse.move(box.x + 120, box.y + 120);
      await page.mouse.down();
      await page.mouse.move(box.x + 170, box.y + 150, { steps: 4 });
      await page.mouse.up();
      assert.equal(await shown.evaluate((img) => [img.style.left, img.style.top].join(" ")), "-70px 0px");
      await editor.getByRole("slider", { name: "Zoom" }).fill("2");
      assert.equal(await shown.evaluate((img) => img.style.width), "960px");
      await editor.screenshot({ path: path.join(screenshots, "account-photo-crop.png") });
      await editor.getByRole("button", { name: "Save photo" }).click();
      await editor.waitFor({ state: "detached", timeout: 60_000 });

      const upload = (await fakes.account_seen()).find((r) => r.method === "PUT" && r.path === "/v1/me/avatar");
      assert.equal(upload.headers["Content-Type"], "image/webp");
      const photo = panel.locator(".acct-avatar img");
      await photo.waitFor();
      assert.match(await photo.getAttribute("src"), /avatar-[0-9a-f]{8}\.webp/);
      assert.ok(await photo.evaluate((img) => img.complete && img.naturalWidth === 256), "the local copy loads through the file route");
      await bar.locator(".acct-avatar img").waitFor();
      await panel.screenshot({ path: path.join(screenshots, "account-panel-photo.png") });

      await panel.getByRole("button", { name: "Remove" }).click();
      await photo.waitFor({ state: "detached" });
      assert.equal((await panel.locator(".acct-avatar").textContent()).trim(), "B");
      const copies = readdirSync(server.home, { recursive: true }).filter((f) => /(^|\/)avatar-[0-9a-f]{8}\.webp$/.test(f));
      assert.deepEqual(copies, [], "the local copy is gone");
    },
  },
  {
    name: "the account button signs in through the browser, survives a reload and signs out",
    server: { keyring: true, follow_links: true },
    env: { KAVRA_DIALOG_ANSWERS: answers },
    async run({ page, url, server, screenshots }) {
      await fakes.account_reset();
      await open_with_account(page, url, fakes.account + "/");
      const bar = page.locator("header.titlebar").first();
      await bar.getByRole("button", { name: "Sign in" }).waitFor();
      await bar.screenshot({ path: path.join(screenshots, "account-topbar-signed-out.png") });

      await bar.getByRole("button", { name: "Sign in" }).click();
      const account = bar.getByRole("button", { name: "Your account" });
      await account.waitFor({ timeout: 60_000 });
      assert.equal((await account.textContent()).trim(), "B");
      assert.equal(await account.getAttribute("data-tip"), "Bea Lund");
      await bar.screenshot({ path: path.join(screenshots, "account-topbar-signed-in.png") });

      const opened = server.opened();
      assert.equal(opened.length, 1);
      assert.ok(opened[0].startsWith(`${fakes.account}/desktop/sign-in?port=`), opened[0]);
      assert.ok(opened[0].endsWith("&platform=linux"), opened[0]);
      const seen = await fakes.account_seen();
      const exchange = seen.find((r) => r.path === "/v1/auth/token");
      assert.ok(exchange, "the code was exchanged");
      assert.ok(!("Authorization" in exchange.headers));

      // The editor's top bar shows the same account.
      const file = path.join(server.home, "Talk.kavra");
      const doc = { format: "kavra-project", version: 1, captionStyle: "clean", createdAt: 1, updatedAt: 1, id: "p1", name: "Talk", aspect: "9:16", tracks: [] };
      const editor_bar = page.locator("header.titlebar").filter({ has: page.getByRole("button", { name: "Back to Home" }) });
      await open_saved_episode(page, file, doc, { answers, ready: editor_bar.getByRole("button", { name: "Your account" }) });
      await editor_bar.screenshot({ path: path.join(screenshots, "account-editor-topbar-signed-in.png") });
      await editor_bar.getByRole("button", { name: "Back to Home" }).click();
      await bar.getByRole("button", { name: "Your account" }).waitFor();

      // The refresh token is only in the keychain: no file of the program holds one.
      // (the fake's refresh tokens are "rt_" and a number)
      assert.ok(!files_hold(server.home, /\brt_\d+/), "no refresh token in the program's files or log");
      assert.ok(files_hold(server.home, /bea@example\.com/), "the profile is cached");

      await page.reload();
      await page.getByRole("status", { name: /is starting/ }).waitFor({ state: "detached" });
      await page.locator("header.titlebar").first().getByRole("button", { name: "Your account" }).waitFor();
      assert.deepEqual(await command(page, "get_session", { api: fakes.account }), { signedIn: true, email: "bea@example.com" });

      // The button opens "Your account", which signs out.
      await page.locator("header.titlebar").first().getByRole("button", { name: "Your account" }).click();
      const panel = page.getByRole("dialog", { name: "Your account" });
      await panel.getByText("bea@example.com").waitFor();
      await panel.getByRole("button", { name: "Sign out" }).last().click();
      await panel.getByText("We'll open your browser so you can sign in safely.").waitFor();
      await panel.getByRole("button", { name: "Close" }).click();
      await page.locator("header.titlebar").first().getByRole("button", { name: "Sign in" }).waitFor();
      assert.ok((await fakes.account_seen()).some((r) => r.path === "/v1/auth/logout"), "the session was revoked");
      assert.deepEqual(await command(page, "get_session", { api: fakes.account }), { signedIn: false, email: null });
    },
  },
  {
    name: "a refused sign-in says why in Settings' account section",
    server: { follow_links: true },
    async run({ page, url }) {
      await fakes.account_reset();
      await fakes.account_fault("POST /v1/auth/token", { status: 400, body: '{"message": "That sign-in link has expired."}', times: 1 });
      await open_with_account(page, url, fakes.account);
      const bar = page.locator("header.titlebar").first();
      await bar.getByRole("button", { name: "Sign in" }).click();
      await bar.getByRole("button", { name: "Finish in your browser…" }).or(bar.getByRole("button", { name: "Sign in" })).first().waitFor();
      await page.getByRole("button", { name: "Settings" }).first().click();
      const settings = page.getByRole("dialog", { name: "Settings" });
      await settings.getByRole("alert").filter({ hasText: "That sign-in link has expired." }).waitFor({ timeout: 60_000 });
      await settings.getByRole("button", { name: "Sign in" }).waitFor();
      assert.deepEqual(await command(page, "get_session", { api: fakes.account }), { signedIn: false, email: null });
    },
  },
  {
    name: "without an account service the button opens Settings, which says why",
    async run({ page, url, server }) {
      await open_with_account(page, url, "");
      await page.locator("header.titlebar").first().getByRole("button", { name: "Sign in" }).click();
      await page.getByRole("dialog", { name: "Settings" }).getByText("Sign-in isn't set up yet.").waitFor();
      assert.deepEqual(server.opened(), []);
    },
  },
];
