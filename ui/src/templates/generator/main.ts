// The preview build's entry: renders every template's poster and loop, the
// sample stills and the episode looks into one folder, then removes files no
// scene writes any more. Usage: node <bundle> OUT_DIR FONTS_DIR

import { readdir, rm, stat } from "node:fs/promises";
import { availableParallelism } from "node:os";
import path from "node:path";
import { all_jobs } from "./jobs";
import { outputs_of, render_all } from "./render";

async function files_under(dir: string, base = dir): Promise<string[]> {
  const out: string[] = [];
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...(await files_under(full, base)));
    else out.push(path.relative(base, full));
  }
  return out;
}

async function main(): Promise<void> {
  const [out, fonts] = process.argv.slice(2);
  if (!out || !fonts) throw new Error("Usage: make-template-previews OUT_DIR FONTS_DIR");
  const began = performance.now();
  const jobs = all_jobs();
  const parallel = Number(process.env.KAVRA_PREVIEW_JOBS) || Math.min(3, availableParallelism());
  const result = await render_all(jobs, out, fonts, parallel);
  const wanted = new Set(jobs.flatMap(outputs_of));
  let bytes = 0;
  for (const file of await files_under(out)) {
    if (file.startsWith(".")) continue;
    if (wanted.has(file)) bytes += (await stat(path.join(out, file))).size;
    else await rm(path.join(out, file), { force: true });
  }
  const seconds = ((performance.now() - began) / 1000).toFixed(1);
  console.log(`template previews: ${result.rendered.length} rendered, ${result.cached.length} unchanged, ${(bytes / 1e6).toFixed(2)} MB in ${out} (${seconds} s)`);
}

main().catch((e) => {
  console.error(e instanceof Error ? e.message : String(e));
  process.exit(1);
});
