// The fakes of outside services (build/tests/kavra-fakes) for the browser
// tests: started once per test file, steered over their control port.
import { spawn } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { at_exit } from "./at_exit.mjs";
import { ended } from "./child_ended.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../../..");
const exe = process.env.KAVRA_FAKES ?? path.join(root, "build", "tests", "kavra-fakes");

/** A key the fake Kestrow accepts (made up; the same as the C++ tests'). */
export const FAKE_KESTROW_KEY = "kstlive_fake0workspace0key";

export async function start_fakes() {
  const child = spawn(exe, [], { stdio: ["ignore", "pipe", "inherit"] });
  const ports = await new Promise((resolve, reject) => {
    let seen = "";
    const timer = setTimeout(() => reject(new Error("kavra-fakes did not start")), 20000);
    child.stdout.on("data", (chunk) => {
      seen += chunk;
      const line = seen.split("\n").find((l) => l.startsWith("{"));
      if (line && seen.includes("\n")) {
        clearTimeout(timer);
        resolve(JSON.parse(line));
      }
    });
    child.on("exit", (code) => reject(new Error(`kavra-fakes exited with ${code}`)));
  });
  const control = `http://127.0.0.1:${ports.control}`;
  const call = async (method, route, body) => {
    const response = await fetch(control + route, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`${method} ${route}: ${response.status}`);
    return response.json();
  };
  at_exit(() => child.kill("SIGTERM"));
  return {
    kestrow: `http://127.0.0.1:${ports.kestrow}`,
    /** One route's fault: {status, body, times, delayMs, stallMs, cut, redirectTo}. */
    kestrow_fault: (route, fault) => call("POST", "/kestrow/faults", { route, ...fault }),
    /** What the service knows; `posts: {"<id>": {status, scheduledAt, targets}}` changes posts as the service would. */
    kestrow_data: (data) => call("POST", "/kestrow/data", data),
    kestrow_seen: () => call("GET", "/kestrow/seen"),
    kestrow_reset: () => call("POST", "/kestrow/reset"),
    account: `http://127.0.0.1:${ports.account}`,
    /** One route's fault, as for Kestrow, plus `lost` (carried out, answer cut). */
    account_fault: (route, fault) => call("POST", "/account/faults", { route, ...fault }),
    account_data: (data) => call("POST", "/account/data", data),
    account_seen: () => call("GET", "/account/seen"),
    account_renewals: () => call("GET", "/account/renewals"),
    account_reset: () => call("POST", "/account/reset"),
    async stop() {
      const exited = ended(child);
      child.kill("SIGTERM");
      await exited;
    },
  };
}
