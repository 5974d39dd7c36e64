// Browser tests: starts the real back end in serve mode with fresh folders,
// drives Debian's Chromium through playwright-core, runs every *.e2e.mjs here.
// Each module exports `tests`: a list of { name, run(ctx) }.
import { readdirSync, mkdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { start_server } from "./serve_backend.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../../..");
const screenshots = path.join(root, "build", "screenshots");
mkdirSync(screenshots, { recursive: true });

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});

let passed = 0;
let failed = 0;
const only = process.argv[2];
for (const file of readdirSync(here).filter((f) => f.endsWith(".e2e.mjs")).sort()) {
  const { tests } = await import(path.join(here, file));
  for (const test of tests) {
    const name = `${file.replace(".e2e.mjs", "")}: ${test.name}`;
    if (only && !name.includes(only)) continue;
    // A test may bring services of its own (an X display, a sound server): `setup`
    // answers the server's extra environment and a function that ends them.
    const own = test.setup ? await test.setup() : { env: {}, stop: async () => {} };
    const server = await start_server({ ...(test.env ?? {}), ...own.env }, test.server ?? {});
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    const page = await context.newPage();
    try {
      await test.run({ browser, context, page, url: server.url, server, screenshots });
      passed++;
      console.log(`ok   ${name}`);
    } catch (error) {
      failed++;
      console.log(`FAIL ${name}\n     ${String(error?.stack ?? error).split("\n").join("\n     ")}`);
      await page.screenshot({ path: path.join(screenshots, `failed-${name.replace(/\W+/g, "-")}.png`) }).catch(() => {});
    } finally {
      await context.close();
      await server.stop();
      await own.stop();
    }
  }
}
await browser.close();
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
