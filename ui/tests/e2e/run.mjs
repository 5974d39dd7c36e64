// Browser tests: starts the real back end in serve mode with fresh folders,
// drives Debian's Chromium through playwright-core, runs every *.e2e.mjs here.
// Each module exports `tests`: a list of { name, run(ctx) }.
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../../..");
const exe = process.env.KAVRA_EXE ?? path.join(root, "build", "kavra-podcast");
const screenshots = path.join(root, "build", "screenshots");
mkdirSync(screenshots, { recursive: true });

export async function start_server(extra_env = {}) {
  const home = mkdtempSync(path.join(tmpdir(), "kavra-e2e-"));
  // No AI packs to fetch unless a test brings its own catalogue: the setup run
  // is done at once and never reaches for the network.
  const empty_catalogue = path.join(home, "setup-catalogue.json");
  writeFileSync(empty_catalogue, "[]");
  const env = {
    ...process.env,
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_CONFIG_HOME: path.join(home, "config"),
    KAVRA_SETUP_CATALOGUE: empty_catalogue,
    ...extra_env,
  };
  const child = spawn(exe, ["--serve", "127.0.0.1:0"], { env, stdio: ["ignore", "pipe", "inherit"] });
  const url = await new Promise((resolve, reject) => {
    let seen = "";
    const timer = setTimeout(() => reject(new Error("the back end did not start")), 20000);
    child.stdout.on("data", (chunk) => {
      seen += chunk;
      const match = seen.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/);
      if (match) {
        clearTimeout(timer);
        resolve(match[0]);
      }
    });
    child.on("exit", (code) => reject(new Error(`the back end exited with ${code}`)));
  });
  return {
    url,
    home,
    async stop() {
      child.kill("SIGTERM");
      await new Promise((r) => child.once("exit", r));
      rmSync(home, { recursive: true, force: true });
    },
  };
}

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
    const server = await start_server(test.env ?? {});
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
    }
  }
}
await browser.close();
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
