// The page loads from serve mode, a command answers and an event comes back.
import assert from "node:assert/strict";
import path from "node:path";

export const tests = [
  {
    name: "page loads, a command round-trips and an event arrives",
    async run({ page, url, screenshots }) {
      await page.goto(url);
      await page.waitForFunction(() => document.getElementById("root")?.childElementCount > 0);
      const answer = await page.evaluate(async () => {
        const response = await fetch("/ipc/perf_config", {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: "{}",
        });
        return { status: response.status, body: await response.json() };
      });
      assert.equal(answer.status, 200);
      assert.equal(answer.body.config.level, "balanced");

      const event = await page.evaluate(async () => {
        const events = new EventSource("/events?label=main");
        await new Promise((resolve) => (events.onopen = resolve));
        const got = new Promise((resolve) => (events.onmessage = (m) => resolve(JSON.parse(m.data))));
        await fetch("/ipc/" + encodeURIComponent("plugin:event|emit_to"), {
          method: "POST",
          headers: { "Content-Type": "application/json", "X-Kavra-Window": "main" },
          body: JSON.stringify({ target: "main", event: "test://ping", payload: { n: 1 } }),
        });
        const result = await got;
        events.close();
        return result;
      });
      assert.deepEqual(event, { event: "test://ping", payload: { n: 1 }, target: "main" });
      await page.screenshot({ path: path.join(screenshots, "serve-mode.png") });
    },
  },
  {
    name: "serve mode refuses requests without the token or from another origin",
    async run({ url }) {
      const base = url.slice(0, url.indexOf("/?token="));
      const token = url.slice(url.indexOf("token=") + 6);
      const bare = await fetch(`${base}/ipc/perf_config`, { method: "POST", body: "{}" });
      assert.equal(bare.status, 401);
      const wrong = await fetch(`${base}/ipc/perf_config`, { method: "POST", body: "{}", headers: { "X-Kavra-Token": "0".repeat(32) } });
      assert.equal(wrong.status, 401);
      const foreign = await fetch(`${base}/ipc/perf_config`, {
        method: "POST",
        body: "{}",
        headers: { "X-Kavra-Token": token, Origin: "http://127.0.0.1:1" },
      });
      assert.equal(foreign.status, 403);
      const page = await fetch(`${base}/`, { headers: { "X-Kavra-Token": token } });
      assert.equal(page.status, 200);
    },
  },
];
