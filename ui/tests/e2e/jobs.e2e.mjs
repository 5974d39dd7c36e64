// The shared long-job client in Chromium against the real back end: it
// subscribes over the event stream before the job starts and keeps only its
// own job's events, even when the last one comes before the job id.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "rolldown";

const here = path.dirname(fileURLToPath(import.meta.url));

async function job_client_script() {
  const out = await build({
    input: path.join(here, "jobs_entry.ts"),
    platform: "browser",
    transform: { define: { "process.env.NODE_ENV": '"production"' } },
    output: { format: "iife", name: "kavraJobs" },
    write: false,
    logLevel: "warn",
  });
  return out.output[0].code;
}

export const tests = [
  {
    name: "a job that fails at once reaches its own client, and only that one",
    async run({ page, url }) {
      await page.goto(url);
      await page.addScriptTag({ content: await job_client_script() });
      const folder = mkdtempSync(path.join(tmpdir(), "kavra-e2e-job-"));
      try {
        // Two exports of clips that aren't there: each job ends with export://error
        // as soon as its thread looks, often before the page has its id.
        const request = (n) => ({
          aspect: "9:16",
          quality: "draft",
          fps: 15,
          outputPath: path.join(folder, `out-${n}.mp4`),
          videoClips: [{ path: path.join(folder, `missing-${n}.mp4`), start: 0, end: 2 }],
        });
        const result = await page.evaluate(async ([first, second]) => {
          const { run_job, invoke_command } = window.kavraJobs;
          const run = async (request) => {
            const seen = [];
            const job = await run_job({
              label: "Exporting",
              on: {
                "export://progress": (p) => seen.push(["progress", p.jobId]),
                "export://done": (p) => seen.push(["done", p.jobId]),
                "export://error": (p) => seen.push(["error", p.jobId, p.message]),
              },
              ends: ["export://done", "export://error"],
              start: () => invoke_command("start_export", { request }),
            });
            const ended = await job.ended;
            return { jobId: job.jobId, ended: ended.topic, seen };
          };
          return Promise.all([run(first), run(second)]);
        }, [request(1), request(2)]);
        assert.notEqual(result[0].jobId, result[1].jobId);
        for (const { jobId, ended, seen } of result) {
          assert.match(jobId, /^exp\d+-\d+$/);
          assert.equal(ended, "export://error");
          assert.ok(seen.length >= 1, JSON.stringify(seen));
          for (const event of seen) assert.equal(event[1], jobId, JSON.stringify(seen));
          assert.equal(seen.at(-1)[0], "error");
          assert.equal(typeof seen.at(-1)[2], "string");
        }
      } finally {
        rmSync(folder, { recursive: true, force: true });
      }
    },
  },
];
