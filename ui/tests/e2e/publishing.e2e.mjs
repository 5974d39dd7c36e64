// Connecting a Kestrow workspace from Settings, against the fake service
// (kavra-fakes) with the back end's keychain in a test keyring.
import assert from "node:assert/strict";
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { command } from "./page_commands.mjs";
import { FAKE_KESTROW_KEY, start_fakes } from "./fakes.mjs";

const fakes = await start_fakes();
process.on("exit", () => fakes.stop());

async function open_settled(page, url) {
  await page.addInitScript(() => {
    if (!localStorage.getItem("kavra.settings"))
      localStorage.setItem(
        "kavra.settings",
        JSON.stringify({ mode: "quick", keys: { preset: "premiere", custom: {} }, firstReel: {}, eulaAccepted: 1, setupDone: true, autoUpdate: false }),
      );
  });
  await page.goto(url);
  await page.getByRole("status", { name: /is starting/ }).waitFor({ state: "detached" });
}

async function kestrow_section(page) {
  await page.getByRole("button", { name: "Settings" }).first().click();
  await page.getByRole("dialog", { name: "Settings" }).waitFor();
  const section = page.locator("section", { has: page.getByRole("heading", { name: "Kestrow", exact: true }) });
  await section.scrollIntoViewIfNeeded();
  return section;
}

// Whether any file under `folder` holds `text`.
function found_in(folder, text) {
  for (const name of readdirSync(folder)) {
    const file = path.join(folder, name);
    const info = statSync(file);
    if (info.isDirectory() ? found_in(file, text) : info.isFile() && readFileSync(file).includes(text)) return true;
  }
  return false;
}

export const tests = [
  {
    name: "Settings connects a Kestrow workspace and keeps the key in the keychain",
    server: { keyring: true },
    async run({ page, url, server, screenshots }) {
      await fakes.kestrow_reset();
      await open_settled(page, url);
      let section = await kestrow_section(page);
      await section.getByText("Not set up yet.").waitFor();
      const address = section.getByRole("textbox", { name: "Kestrow address" });

      await address.fill("http://kestrow.example");
      await address.blur();
      await section.getByRole("alert").filter({ hasText: "The address starts with https://, for example " }).waitFor();

      await address.fill(`${fakes.kestrow}//`);
      await address.press("Enter");
      const key = section.getByLabel("Kestrow API key");
      await key.waitFor();
      assert.equal(await page.evaluate(() => localStorage.getItem("kavra.kestrow.url")), fakes.kestrow);
      assert.equal(await section.getByRole("alert").count(), 0);

      await key.fill("kstlive_not0the0right0key");
      await section.getByRole("button", { name: "Connect" }).click();
      await section
        .getByRole("alert")
        .filter({ hasText: "Kestrow didn't recognise that key. Copy it again from Kestrow > Settings > API keys." })
        .waitFor();

      await key.fill(`  ${FAKE_KESTROW_KEY}  `);
      await key.press("Enter");
      await section.getByText("Connected to Maya's Podcasts").waitFor();
      await section.getByText("maya@example.com").waitFor();
      await section.screenshot({ path: path.join(screenshots, "settings-kestrow-connected.png") });
      assert.ok(!found_in(server.home, FAKE_KESTROW_KEY), "the key is in no file of the program");
      assert.ok(!(await page.evaluate((k) => JSON.stringify({ ...localStorage }).includes(k), FAKE_KESTROW_KEY)));
      const seen = await fakes.kestrow_seen();
      const me = seen.filter((r) => r.path === "/v1/me");
      assert.equal(me.at(-1).headers.Authorization, `Bearer ${FAKE_KESTROW_KEY}`);
      assert.ok(seen.filter((r) => r.path === "/v1/openapi.json").every((r) => !("Authorization" in r.headers)));

      // The key is in the keychain: a new page finds the workspace connected,
      // and the brands and their reach come from the service.
      await page.reload();
      await page.getByRole("status", { name: /is starting/ }).waitFor({ state: "detached" });
      section = await kestrow_section(page);
      await section.getByText("Connected to Maya's Podcasts").waitFor();
      const brands = await command(page, "kestrow_clients", { base: fakes.kestrow });
      assert.deepEqual(brands.map((b) => b.name), ["Morning Show", "Night Talks"]);
      const reach = await command(page, "kestrow_video_reach", { base: fakes.kestrow, clientId: "cl_1" });
      assert.deepEqual(reach, { video: ["Instagram", "YouTube"], noVideo: ["LinkedIn"], maxVideoBytes: 300000000 });

      // A service that fails while the key is stored still reads as connected.
      await fakes.kestrow_fault("GET /v1/me", { status: 503, times: 1 });
      await page.reload();
      await page.getByRole("status", { name: /is starting/ }).waitFor({ state: "detached" });
      section = await kestrow_section(page);
      await section.getByText("Kestrow had a problem. Please try again.").waitFor();
      await section.getByText("Connected", { exact: true }).waitFor();

      await section.getByRole("button", { name: "Disconnect" }).click();
      await section.getByLabel("Kestrow API key").waitFor();
      await section.getByRole("button", { name: "Open Kestrow" }).click();
      // the opener runs off the back end's dispatcher: wait for its record
      for (const until = Date.now() + 20_000; server.opened().length === 0 && Date.now() < until; )
        await new Promise((r) => setTimeout(r, 100));
      assert.deepEqual(server.opened(), [`${fakes.kestrow}/settings`]);
      await section.screenshot({ path: path.join(screenshots, "settings-kestrow-key.png") });
      const status = await command(page, "kestrow_status", { base: fakes.kestrow });
      assert.equal(status.connected, false, "the key left the keychain");
    },
  },
];
