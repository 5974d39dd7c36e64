// The real back end in serve mode with fresh per-user folders, for the
// browser tests.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../../..");
const exe = process.env.KAVRA_EXE ?? path.join(root, "build", "kavra-podcast");

// `address` null starts it without one (it then picks its own port); `home`
// reuses the per-user folders of an earlier start.
export async function start_server(extra_env = {}, { address = "127.0.0.1:0", home = null } = {}) {
  home ??= mkdtempSync(path.join(tmpdir(), "kavra-e2e-"));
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
  const args = address === null ? ["--serve"] : ["--serve", address];
  const child = spawn(exe, args, { env, stdio: ["ignore", "pipe", "inherit"] });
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
    async stop({ keep_home = false } = {}) {
      child.kill("SIGTERM");
      await new Promise((r) => child.once("exit", r));
      if (!keep_home) rmSync(home, { recursive: true, force: true });
    },
  };
}
