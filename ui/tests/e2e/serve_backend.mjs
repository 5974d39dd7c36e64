// The real back end in serve mode with fresh per-user folders, for the
// browser tests.
import { spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ended } from "./child_ended.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../../..");
const exe = process.env.KAVRA_EXE ?? path.join(root, "build", "kavra-podcast");

const with_test_keyring = path.join(root, "tests", "keychain", "with_test_keyring.sh");

// A stand-in for the desktop's opener, first on PATH: it records each address
// it is given (one a line in `opened.txt`) instead of starting a browser; with
// `follow` it also visits the address as a browser would, following redirects
// (a sign-in page that sends the browser back to the program).
function opener_stand_in(home, follow) {
  const bin = path.join(home, "bin");
  mkdirSync(bin, { recursive: true });
  const script = path.join(bin, "xdg-open");
  const visit = follow ? `curl -s -L --max-redirs 5 --max-time 20 -o /dev/null "$1"\n` : "";
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${path.join(home, "opened.txt")}'\n${visit}`);
  chmodSync(script, 0o755);
  return bin;
}

// `address` null starts it without one (it then picks its own port); `home`
// reuses the per-user folders of an earlier start; `keyring` runs it in a
// D-Bus session of its own with a test keyring (the system keychain);
// `follow_links` makes the stand-in opener visit the addresses it is given.
export async function start_server(
  extra_env = {},
  { address = "127.0.0.1:0", home = null, keyring = false, follow_links = false } = {},
) {
  home ??= mkdtempSync(path.join(tmpdir(), "kavra-e2e-"));
  const opened_file = path.join(home, "opened.txt");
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
    PATH: `${opener_stand_in(home, follow_links)}:${process.env.PATH}`,
    ...extra_env,
  };
  const args = address === null ? ["--serve"] : ["--serve", address];
  const command = keyring ? [with_test_keyring, exe, ...args] : [exe, ...args];
  // its own process group, so stopping it also ends a keyring session around it
  const child = spawn(command[0], command.slice(1), { env, stdio: ["ignore", "pipe", "inherit"], detached: true });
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
    /** The addresses handed to the desktop's opener so far. */
    opened() {
      return existsSync(opened_file) ? readFileSync(opened_file, "utf8").split("\n").filter(Boolean) : [];
    },
    async stop({ keep_home = false } = {}) {
      const exited = ended(child);
      try {
        process.kill(-child.pid, "SIGTERM");
      } catch {
        // already gone
      }
      await exited;
      if (!keep_home) rmSync(home, { recursive: true, force: true });
    },
  };
}
