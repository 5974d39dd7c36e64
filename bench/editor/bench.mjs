// Drives the real editor in headless Chromium against serve mode on a 500-clip,
// 8-track episode and reports, beside their references in the same run:
//  - key press to the next painted frame for scripted edits (median, 95th
//    percentile), against the same measure for a key that runs no action and
//    the 16.7 ms of one 60 Hz frame, and the same keys timed from the display's
//    first refresh after them (the wait for it is the display's, not the page's);
//  - frame times while scrolling, zooming and dragging a clip, 2.5 s each;
//  - time from `open_project` answering to the timeline drawn and taking keys,
//    against the 1 s goal;
//  - how fast the machine ran meanwhile (a fixed loop, CPU time stolen by the host).
//
// Run: make bench (or bash bench/editor/run.sh after a build). To look closer:
// TRACE_KEY=<key>[,<key>…] breaks those keys' work down (pressed in turn: Alt+ArrowRight,Control+z traces undo too; TRACE_CATEGORIES=<list>
// traces other categories); PROBE=<module> runs that module's default export on the opened episode before the keys; TRACE_PLAY=1 and PROFILE=1 break
// playback down (browser work, script by function); PROFILE_KEYS=1 profiles the
// scripted keys; KEY_ROUNDS=<n> presses the scripted keys n times over (12 unless told) and adds each key's p95
// and its own task's time (its handlers and the render they flush, before the frame); KEY_SCRIPT=<key>,<key>… presses those keys instead of the script
// (Control+k,Control+z,Control+Shift+z,Control+z: split, undo and redo without the zoom keys between them);
// KEY_GAP=<ms> waits that long after each press, so a key's figure and trace hold none of the work the one
// before left running; KEY_LOG=1 prints each press's time and its own task's (a first press that runs code for the first time
// stands out); KEYS_ONLY=1 measures opening and the keys alone; ZOOM_ONLY=1 the zooming alone, ZOOM_ROUNDS=<n>
// times over (3 unless told; with KEY_ROUNDS=0 no keys before it; with ZOOM_LOG=1 it lists each frame's time and the clips it
// mounted, took off and re-laid, as ms[+mounted-taken off~style writes]); MUTATIONS=1 counts the page's
// changes while playing; PROFILE_SCROLL, _ZOOM and _DRAG=1 profile those phases and TRACE_SCROLL,
// _ZOOM and _DRAG=1 break them down by trace event; FRAMES=1 lists their frame times; PROFILE_OPEN=1 profiles opening; PLAY_LOG=1 lists where the playhead held or stepped back while playing; PLAY_ONLY=1 measures
// opening and playback alone; SCREENSHOT=1 keeps a picture of each opened episode; EXTRA_CSS='<rules>' tries a style change without a
// rebuild; BENCH_CLIPS=500 runs one size; BENCH_EXES=before=/tmp/old,after=build/kavra-podcast
// runs each size on each build in turn, side by side in one run. RENDERS_KEYS, _SCROLL, _ZOOM, _DRAG and _PLAY=1
// list which components render in that phase and their own render time, per second (RENDERS_INCLUSIVE=1: with
// what renders under them; RENDERS_SYNC=1: only commits made at once, not in transitions; RENDERS_TOP=<n>: n
// rows); that needs a build made for it: touch ui/index.html && KAVRA_UI_PROFILE=1 make build, then
// KAVRA_EXE=<a copy of that build>.

import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
const { chromium } = createRequire(path.join(root, "ui", "package.json"))("playwright-core");
const EXES = (process.env.BENCH_EXES ?? `=${process.env.KAVRA_EXE ?? path.join(root, "build", "kavra-podcast")}`).split(",").map((entry) => {
  const at = entry.indexOf("=");
  return { label: entry.slice(0, at), exe: path.resolve(root, entry.slice(at + 1)) };
});
const FRAME_MS = 1000 / 60;

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}
// "-" where nothing was measured (no keys pressed, say)
const ms = (v) => (v === undefined ? "-" : `${v.toFixed(1)} ms`);

/**
 * An episode of about `total` clips on 8 tracks: three video tracks, three sound
 * tracks, music and text, in the proportions of a cut podcast (a 500-clip
 * episode has 120 linked video and sound pairs, 60 + 40 B-roll clips with
 * their sounds, 20 music beds and 40 titles). Two clips: one linked pair.
 */
function episode(media, total) {
  const clip = (id, start, end, extra = {}) => ({ id, label: id, start, end, ...extra });
  const source = { path: media, fileName: "cam.mp4", durationSec: MEDIA_SECONDS, hasVideo: true, hasAudio: true, width: 320, height: 180 };
  const tracks = [
    { kind: "text", label: "Text", clips: [] },
    { kind: "captions", label: "Captions", clips: [] },
    { kind: "video", label: "Video", clips: [] },
    { kind: "audio", label: "Sound", clips: [] },
    { kind: "music", label: "Music", clips: [] },
    { kind: "video", id: "tv2", label: "Video 2", clips: [] },
    { kind: "video", id: "tv3", label: "Video 3", clips: [] },
    { kind: "audio", id: "ta2", label: "Sound 2", clips: [] },
    { kind: "audio", id: "ta3", label: "Sound 3", clips: [] },
  ];
  const by = (key) => tracks.find((t) => (t.id ?? t.kind) === key);
  const k = total / 500;
  const n = (per500) => (total <= 2 ? 0 : Math.round(per500 * k));
  const within = (t) => t % (MEDIA_SECONDS - 10);
  const pairs = total <= 2 ? 1 : n(120);
  for (let i = 0; i < pairs; i++) {
    by("video").clips.push(clip(`v${i}`, i * 4, i * 4 + 4, { source, inPoint: within(i), linkId: `l${i}` }));
    by("audio").clips.push(clip(`a${i}`, i * 4, i * 4 + 4, { source, inPoint: within(i), linkId: `l${i}`, volume: 1 }));
  }
  for (let i = 0; i < n(60); i++) by("tv2").clips.push(clip(`b${i}`, i * 8, i * 8 + 5, { source, inPoint: 20 }));
  for (let i = 0; i < n(40); i++) by("tv3").clips.push(clip(`c${i}`, i * 12 + 2, i * 12 + 6, { source, inPoint: 40 }));
  for (let i = 0; i < n(60); i++) by("ta2").clips.push(clip(`d${i}`, i * 8, i * 8 + 5, { source, inPoint: 20 }));
  for (let i = 0; i < n(40); i++) by("ta3").clips.push(clip(`e${i}`, i * 12 + 2, i * 12 + 6, { source, inPoint: 40 }));
  for (let i = 0; i < n(20); i++) by("music").clips.push(clip(`m${i}`, i * 24, i * 24 + 23, { source, inPoint: 0, volume: 0.6 }));
  for (let i = 0; i < n(40); i++) by("text").clips.push(clip(`t${i}`, i * 12, i * 12 + 3, { text: `Title ${i}` }));
  const count = tracks.reduce((sum, t) => sum + t.clips.length, 0);
  return {
    doc: { format: "kavra-project", version: 1, id: `bench-${total}`, name: `Benchmark episode ${total}`, aspect: "16:9", fps: 30, captionStyle: "clean", createdAt: 1, updatedAt: 1, tracks },
    count,
  };
}

async function start_server(exe, env) {
  const child = spawn(exe, ["--serve", "127.0.0.1:0"], { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "inherit"] });
  const url = await new Promise((resolve, reject) => {
    let seen = "";
    child.stdout.on("data", (chunk) => {
      seen += chunk;
      const match = seen.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/);
      if (match) resolve(match[0]);
    });
    child.on("exit", (code) => reject(new Error(`the back end exited with ${code}`)));
  });
  return { url, stop: () => new Promise((r) => (child.once("exit", r), child.kill("SIGTERM"))) };
}

const MEDIA_SECONDS = 120;
const SIZES = (process.env.BENCH_CLIPS ?? "2,500,2000").split(",").map(Number);
const home = mkdtempSync(path.join(tmpdir(), "kavra-bench-editor-"));
const media = path.join(home, "cam.mp4");
// A real camera file, so playback decodes and plays sound as it would in an episode.
execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", `testsrc2=s=320x180:r=30:d=${MEDIA_SECONDS}`, "-f", "lavfi", "-i", `sine=f=330:d=${MEDIA_SECONDS}`,
  "-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", media]);
writeFileSync(path.join(home, "setup-catalogue.json"), "[]");
// each build's server answers the Open dialog with its own copies, in the order the sizes run
EXES.forEach((_, i) => writeFileSync(path.join(home, `answers-${i}.json`), JSON.stringify(SIZES.map((n) => path.join(home, `Benchmark-${n}-${i}.kavra`)))));
const server_env = (i) => ({
  XDG_DATA_HOME: path.join(home, `data-${i}`),
  XDG_CACHE_HOME: path.join(home, `cache-${i}`),
  XDG_CONFIG_HOME: path.join(home, `config-${i}`),
  KAVRA_DIALOG_ANSWERS: path.join(home, `answers-${i}.json`),
  // No AI packs to fetch: the setup screen stays away and nothing reaches for the network.
  KAVRA_SETUP_CATALOGUE: path.join(home, "setup-catalogue.json"),
});
const servers = [];
for (const [i, { exe }] of EXES.entries()) servers.push(await start_server(exe, server_env(i)));
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
});

/** A fresh browser context per episode: one page of the editor at a time, as a user has. */
async function new_context() {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  await context.addInitScript(() => {
    if (!localStorage.getItem("kavra.settings")) {
      localStorage.setItem(
        "kavra.settings",
        JSON.stringify({ mode: "studio", keys: { preset: "premiere", custom: {} }, keysNote: "seen", firstReel: {}, eulaAccepted: 1, setupDone: true, tourDone: true }),
      );
    }
    // Key press → next painted frame: the frame after the one that ran the
    // key's work; a message posted from a frame callback arrives after its paint.
    window.__keys = [];
    window.addEventListener(
      "keydown",
      (event) => {
        // Control+k is two presses: the modifier's own does nothing, and its frame would come first.
        if (["Control", "Shift", "Alt", "Meta"].includes(event.key)) return;
        const start = event.timeStamp;
        // The key's own task: its handlers and what they render at once. A listener added now on the
        // window runs last, as the event bubbles back up, after the page's handlers and the render
        // they flush in between (a message posted now would arrive only after the frame: Chromium
        // draws the frame after an input first).
        window.__key_task = null;
        window.addEventListener("keydown", () => (window.__key_task = performance.now() - start), { once: true });
        requestAnimationFrame((frame_start) => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            window.__keys.push(performance.now() - start);
            // when the frame that drew the key began, after the key
            window.__keys_wait = frame_start - start;
          };
          channel.port2.postMessage(0);
        });
      },
      true,
    );
  });

  // Render counts (RENDERS_<phase>=1, a KAVRA_UI_PROFILE build): React's
  // profiling build reports each commit to a developer-tools hook; a component
  // that rendered in a commit has begun work since the commit before.
  await context.addInitScript(([inclusive, sync]) => {
    window.__renders_inclusive = inclusive;
    window.__renders_sync = sync;
    window.__renders = new Map();
    window.__renders_on = false;
    let last = 0;
    const name = (t) => t && typeof t !== "string" && (t.displayName || t.name || name(t.render) || name(t.type));
    const walk = (f) => {
      for (; f; f = f.sibling) {
        if (!(f.actualStartTime > last)) continue;
        if (f.flags & 1) {
          const key = name(f.type) || (typeof f.type === "string" ? `<${f.type}>` : "(other)");
          const r = window.__renders.get(key) ?? [0, 0];
          r[0] += window.__renders_inclusive ? f.actualDuration : f.selfBaseDuration;
          r[1] += 1;
          window.__renders.set(key, r);
        }
        walk(f.child);
      }
    };
    window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
      supportsFiber: true,
      renderers: new Map(),
      inject: () => 1,
      checkDCE() {},
      onScheduleFiberRoot() {},
      onPostCommitFiberRoot() {},
      onCommitFiberUnmount() {},
      onCommitFiberRoot(_id, root, priority) {
        // RENDERS_SYNC=1: only the commits made at once (a key's own), not those in transitions
        if (window.__renders_on && !(window.__renders_sync && priority > 2)) walk(root.current.child);
        last = performance.now();
      },
    };
  }, [!!process.env.RENDERS_INCLUSIVE, !!process.env.RENDERS_SYNC]);
  return context;
}

/** A CPU profile's self time by function, per second of `ms`; minified names carry their column in the bundle. */
function print_profile(profile, ms) {
  // PROFILE_OUT=<file>: the whole profile, to open in a profile viewer
  if (process.env.PROFILE_OUT) writeFileSync(process.env.PROFILE_OUT, JSON.stringify(profile));
  const self = new Map();
  const dt = profile.timeDeltas ?? [];
  const by_id = new Map(profile.nodes.map((n) => [n.id, n]));
  profile.samples.forEach((id, i) => {
    const f = by_id.get(id).callFrame;
    const name = `${f.functionName || "(anonymous)"} ${f.url.split("/").pop()}:${f.lineNumber}:${f.columnNumber}`;
    self.set(name, (self.get(name) ?? 0) + (dt[i] ?? 0) / 1000);
  });
  console.log([...self].sort((a, b) => b[1] - a[1]).slice(0, 25).map(([k, v]) => `    ${(v / (ms / 1000)).toFixed(1)} ms/s  ${k}`).join("\n"));
}

/** Writes the whole trace to TRACE_OUT (for a trace viewer) and prints the 30 costliest events per second. */
function print_trace_summary(events, seconds) {
  if (process.env.TRACE_OUT) writeFileSync(process.env.TRACE_OUT, JSON.stringify({ traceEvents: events }));
  const sum = new Map();
  const calls = new Map();
  for (const e of events) if (e.ph === "X" && e.dur) {
    sum.set(e.name, (sum.get(e.name) ?? 0) + e.dur / 1000);
    calls.set(e.name, (calls.get(e.name) ?? 0) + 1);
  }
  console.log([...sum].sort((a, b) => b[1] - a[1]).slice(0, 30).map(([k, v]) => `    ${(v / seconds).toFixed(1)} ms/s  ${k} (${((calls.get(k) ?? 0) / seconds).toFixed(1)}/s)`).join("\n"));
}

/** Counts the components that render from now on; the answer prints them by own render time, per second. */
async function count_renders(page) {
  await page.evaluate(() => ((window.__renders = new Map()), (window.__renders_on = true)));
  const started = Date.now();
  return async () => {
    const seconds = (Date.now() - started) / 1000;
    const rows = await page.evaluate(() => ((window.__renders_on = false), [...window.__renders]));
    rows.sort((a, b) => b[1][0] - a[1][0]);
    console.log(rows.slice(0, Number(process.env.RENDERS_TOP ?? 40)).map(([k, [t, n]]) => `    ${(t / seconds).toFixed(2)} ms/s  ${(n / seconds).toFixed(1)}/s  ${k}`).join("\n"));
  };
}

/** Starts a CPU profile (PROFILE_<what>=1) or a trace of the browser's own work (TRACE_<what>=1) of one phase; the answer prints it, per second. */
async function look_closer(page, what) {
  if (process.env[`RENDERS_${what}`]) return count_renders(page);
  const cdp = process.env[`PROFILE_${what}`] || process.env[`TRACE_${what}`] ? await page.context().newCDPSession(page) : null;
  const started = Date.now();
  if (!cdp) return async () => {};
  if (process.env[`PROFILE_${what}`]) {
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.start");
    return async () => print_profile((await cdp.send("Profiler.stop")).profile, Date.now() - started);
  }
  const events = [];
  cdp.on("Tracing.dataCollected", (e) => events.push(...e.value));
  const done = new Promise((r) => cdp.once("Tracing.tracingComplete", r));
  await cdp.send("Tracing.start", { categories: "devtools.timeline,disabled-by-default-devtools.timeline,blink,cc", transferMode: "ReportEvents" });
  return async () => {
    const took = Date.now() - started;
    await cdp.send("Tracing.end");
    await done;
    print_trace_summary(events, took / 1000);
  };
}

/**
 * Logs every frame's time into `window.__frames` until `window.__frames_on` goes false.
 * Each log has its own number: a loop of the phase before, still waiting for its next
 * frame when this one starts, stops instead of logging every frame a second time.
 */
function start_frame_log(page) {
  return page.evaluate(() => {
    const log = (window.__frames_log = (window.__frames_log ?? 0) + 1);
    window.__frames = [];
    let last = performance.now();
    // ZOOM_LOG=1: what each frame changed in the lanes (clips mounted, taken off, re-laid)
    const lanes = window.__lane_log ? { added: 0, removed: 0, relaid: 0 } : null;
    const is_clip = (n) => n.nodeType === 1 && (n.classList.contains("clip") || n.classList.contains("clip-run"));
    window.__lanes_seen?.disconnect();
    if (lanes)
      (window.__lanes_seen = new MutationObserver((list) => {
        for (const m of list) {
          if (m.type === "childList") {
            for (const n of m.addedNodes) lanes.added += is_clip(n) ? 1 : 0;
            for (const n of m.removedNodes) lanes.removed += is_clip(n) ? 1 : 0;
          } else if (is_clip(m.target)) lanes.relaid++;
        }
      })).observe(document.querySelector(".timeline__scroll"), { subtree: true, childList: true, attributes: true, attributeFilter: ["style"] });
    window.__lanes = [];
    window.__playheads = [];
    const tick = (now) => {
      if (window.__frames_log !== log) return;
      window.__frames.push(now - last);
      window.__playheads.push([now, Number(document.querySelector(".ruler__playhead")?.getAttribute("aria-valuenow") ?? 0)]);
      if (lanes) {
        window.__lanes.push({ ...lanes, ms: Math.round(now - last) });
        Object.assign(lanes, { added: 0, removed: 0, relaid: 0 });
      }
      last = now;
      if (window.__frames_on) requestAnimationFrame(tick);
    };
    window.__frames_on = true;
    requestAnimationFrame(tick);
  });
}

/** Plays from the start for `ms` and answers the frame times and how far the playhead moved against the clock. */
async function play_for(page, ms) {
  await page.keyboard.press("Home");
  const playhead = () => page.evaluate(() => Number(document.querySelector(".ruler__playhead")?.getAttribute("aria-valuenow") ?? 0));
  await start_frame_log(page);
  await page.keyboard.press("Space");
  // Measured from the first move of the playhead, so starting the sound is not counted.
  await page.waitForFunction(() => Number(document.querySelector(".ruler__playhead")?.getAttribute("aria-valuenow") ?? 0) > 0);
  const t0 = await playhead();
  const w0 = Date.now();
  await page.evaluate(() => (window.__frames = []));
  // PROFILE=1: where the page's time goes while playing, by function (self time).
  const cdp = process.env.PROFILE ? await page.context().newCDPSession(page) : null;
  if (cdp) {
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.start");
  }
  // TRACE_PLAY=1: the browser's own work while playing, by trace event, per second.
  const tracer = process.env.TRACE_PLAY ? await page.context().newCDPSession(page) : null;
  const events = [];
  let traced = null;
  if (tracer) {
    tracer.on("Tracing.dataCollected", (e) => events.push(...e.value));
    traced = new Promise((r) => tracer.once("Tracing.tracingComplete", r));
    await tracer.send("Tracing.start", {
      categories: "devtools.timeline,disabled-by-default-devtools.timeline,disabled-by-default-devtools.timeline.invalidationTracking,blink,cc",
      transferMode: "ReportEvents",
    });
  }
  if (process.env.MUTATIONS)
    await page.evaluate(() => {
      window.__muts = new Map();
      new MutationObserver((list) => {
        for (const m of list) {
          const el = m.target.nodeType === 1 ? m.target : m.target.parentElement;
          const key = `${m.type} ${m.attributeName ?? ""} ${el?.tagName ?? ""}.${String(el?.className?.baseVal ?? el?.className ?? "").split(" ")[0]} < ${String(el?.parentElement?.className ?? "").split(" ")[0]}`;
          window.__muts.set(key, (window.__muts.get(key) ?? 0) + 1);
        }
      }).observe(document.body, { subtree: true, attributes: true, childList: true, characterData: true });
    });
  const renders = process.env.RENDERS_PLAY ? await count_renders(page) : null;
  await page.waitForTimeout(ms);
  if (renders) await renders();
  if (process.env.MUTATIONS) console.log(await page.evaluate(() => [...window.__muts].sort((a, b) => b[1] - a[1]).slice(0, 40).map(([k, v]) => `    ${v}  ${k}`).join("\n")));
  if (tracer) {
    await tracer.send("Tracing.end");
    await traced;
    print_trace_summary(events, ms / 1000);
    // what repaints while playing: the elements whose paint was invalidated, by name and reason
    const inval = new Map();
    for (const e of events) {
      if (!/Invalidation/.test(e.name)) continue;
      const d = e.args?.data ?? {};
      const key = `${e.name} ${d.nodeName ?? ""} ${d.reason ?? ""}`;
      inval.set(key, (inval.get(key) ?? 0) + 1);
    }
    console.log([...inval].sort((a, b) => b[1] - a[1]).slice(0, 25).map(([k, v]) => `    ${(v / (ms / 1000)).toFixed(1)}/s  ${k}`).join("\n"));
  }
  if (cdp) print_profile((await cdp.send("Profiler.stop")).profile, ms);
  const t1 = await playhead();
  const w1 = Date.now();
  // PLAY_LOG=1: where the playhead held or stepped back against the frames' own times
  if (process.env.PLAY_LOG) {
    const seen = await page.evaluate(() => window.__playheads);
    const t_start = seen.findIndex(([, t]) => t > 0);
    for (let i = Math.max(1, t_start); i < seen.length; i++) {
      const wall = (seen[i][0] - seen[i - 1][0]) / 1000;
      const moved = seen[i][1] - seen[i - 1][1];
      if (Math.abs(moved - wall) > 0.02) console.log(`    at ${seen[i][1].toFixed(3)} s (${((seen[i][0] - seen[t_start][0]) / 1000).toFixed(2)} s in): moved ${moved.toFixed(3)} in ${wall.toFixed(3)}`);
    }
  }
  const frames = await page.evaluate(() => {
    window.__frames_on = false;
    return window.__frames.slice(1);
  });
  await page.keyboard.press("Space");
  return { frames, speed: (t1 - t0) / ((w1 - w0) / 1000) };
}

async function measure(total, server) {
  const context = await new_context();
  const page = await context.newPage();
  const file = path.join(home, `Benchmark-${total}-${servers.indexOf(server)}.kavra`);
  const { doc, count } = episode(media, total);
  await page.goto(server.url);
  await page.getByRole("heading", { name: /^(No episodes yet|Recent episodes)$/ }).waitFor();
  await page.evaluate(async ([file, json]) => {
    await fetch("/ipc/save_project_as", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ path: file, json }) });
  }, [file, JSON.stringify(doc)]);

  // Time to interactive: from open_project's answer to the timeline drawn and a painted frame after.
  const ready = page.evaluate(
    (count) =>
      new Promise((resolve) => {
        const check = () => {
          const answered = performance.getEntriesByType("resource").find((e) => e.name.includes("/ipc/open_project"));
          // the first video clip drawn, on its own or within a run of clips too narrow to tell apart
          if (answered && document.querySelector('.track--video :is([data-clip-id="v0"], .clip-run)')) {
            requestAnimationFrame(() => {
              const channel = new MessageChannel();
              channel.port1.onmessage = () => resolve(performance.now() - answered.responseEnd);
              channel.port2.postMessage(0);
            });
          } else requestAnimationFrame(check);
        };
        check();
      }),
    count,
  );
  // PROFILE_OPEN=1: where the page's time goes from the press on Open to the timeline drawn, by function (self time).
  const open_cdp = process.env.PROFILE_OPEN ? await page.context().newCDPSession(page) : null;
  if (open_cdp) {
    await open_cdp.send("Profiler.enable");
    await open_cdp.send("Profiler.setSamplingInterval", { interval: 200 });
    await open_cdp.send("Profiler.start");
  }
  await page.getByRole("button", { name: /^Open an episode/ }).click();
  const interactive = await ready;
  if (open_cdp) print_profile((await open_cdp.send("Profiler.stop")).profile, 1000);
  if (process.env.EXTRA_CSS) await page.addStyleTag({ content: process.env.EXTRA_CSS });
  // SCREENSHOT=1: the opened episode, to look at how its timeline is drawn
  if (process.env.SCREENSHOT) await page.screenshot({ path: path.join(root, "build", "screenshots", `bench-editor-${total}.png`) });
  if (process.env.PLAY_ONLY) {
    const playback = await play_for(page, 4000);
    await context.close();
    return { count, keys: [0], keys_framed: [0], by_key: new Map(), by_key_task: new Map(), reference: [0], scrolling: [0], zooming: [0], dragging: [0], interactive, playback };
  }

  // Scripted edits by keyboard: select a clip, then nudge, split, undo, zoom.
  const scroller = page.locator(".timeline__scroll");
  // At a whole-episode zoom 2,000 clips are runs of clips too narrow to tell apart: a press there selects the clip under it.
  const drawn = page.locator(".track--video :is(.clip, .clip-run)");
  await drawn.nth(Math.min(count > 8 ? 3 : 0, (await drawn.count()) - 1)).click({ force: true });
  const script = process.env.KEY_SCRIPT?.split(",") ?? ["Alt+ArrowRight", "Alt+ArrowLeft", "Control+k", "Control+z", "Equal", "Minus", "ArrowRight", "Control+Shift+z", "Control+z"];
  const key_gap = Number(process.env.KEY_GAP ?? 0);
  // TRACE_KEY=ArrowRight: where the time of one key goes, by trace event, per key press; several keys are pressed in turn.
  if (process.env.TRACE_KEY) {
    const cdp = await page.context().newCDPSession(page);
    const events = [];
    cdp.on("Tracing.dataCollected", (e) => events.push(...e.value));
    const done = new Promise((r) => cdp.once("Tracing.tracingComplete", r));
    await cdp.send("Tracing.start", { categories: process.env.TRACE_CATEGORIES ?? "devtools.timeline,disabled-by-default-devtools.timeline,cc,viz,blink", transferMode: "ReportEvents" });
    for (let i = 0; i < 20; i++) {
      const keys = process.env.TRACE_KEY.split(",");
      await page.keyboard.press(keys[i % keys.length]);
      await page.waitForTimeout(key_gap || 40);
    }
    await cdp.send("Tracing.end");
    await done;
    if (process.env.TRACE_OUT) writeFileSync(process.env.TRACE_OUT, JSON.stringify({ traceEvents: events }));
    const sum = new Map();
    for (const e of events) if (e.ph === "X" && e.dur) sum.set(e.name, (sum.get(e.name) ?? 0) + e.dur / 1000);
    console.log([...sum].sort((a, b) => b[1] - a[1]).slice(0, 30).map(([k, v]) => `${(v / 20).toFixed(2)} ms/key\t${k}`).join("\n"));
  }
  // PROBE=<module>: an experiment's own steps on the opened episode (its default export gets the page)
  if (process.env.PROBE) await (await import(path.resolve(process.env.PROBE))).default(page, count);
  const reference_key = "F7"; // no action: what the measure costs without any work
  const keys = [];
  const by_key = new Map();
  const by_key_task = new Map();
  const reference = [];
  const keys_framed = [];
  // PROFILE_KEYS=1: where the page's time goes during the scripted keys and their reference presses, by function (self time).
  const keys_cdp = process.env.PROFILE_KEYS ? await page.context().newCDPSession(page) : null;
  if (keys_cdp) {
    await keys_cdp.send("Profiler.enable");
    await keys_cdp.send("Profiler.start");
  }
  const keys_renders = process.env.RENDERS_KEYS ? await count_renders(page) : null;
  const keys_started = Date.now();
  const rounds = Number(process.env.KEY_ROUNDS ?? 12);
  for (let round = 0; round < rounds; round++) {
    for (const key of script) {
      await page.evaluate(() => (window.__keys = []));
      await page.keyboard.press(key);
      await page.waitForFunction(() => window.__keys.length > 0);
      const [took, task, wait] = await page.evaluate(() => [window.__keys[0], window.__key_task, window.__keys_wait]);
      keys.push(took);
      // From the display's first refresh after the key: the wait for it (under one refresh) no page can
      // shorten. A refresh the frame skipped still counts, as does a key task that holds the frame up.
      const framed = took - (wait > 0 ? wait % FRAME_MS : 0);
      keys_framed.push(framed);
      by_key.set(key, [...(by_key.get(key) ?? []), took]);
      // none where a handler stopped the key on its way back up
      if (task !== null) by_key_task.set(key, [...(by_key_task.get(key) ?? []), task]);
      if (process.env.KEY_LOG) console.log(`    ${key} ${took.toFixed(1)} task ${task?.toFixed(1)} framed ${framed.toFixed(1)} wait ${wait.toFixed(1)}`);
      if (key_gap) await page.waitForTimeout(key_gap);
      await page.evaluate(() => (window.__keys = []));
      await page.keyboard.press(reference_key);
      await page.waitForFunction(() => window.__keys.length > 0);
      reference.push(await page.evaluate(() => window.__keys[0]));
      if (key_gap) await page.waitForTimeout(key_gap);
    }
  }

  if (keys_renders) await keys_renders();
  if (keys_cdp) print_profile((await keys_cdp.send("Profiler.stop")).profile, Date.now() - keys_started);
  if (process.env.KEYS_ONLY) {
    await context.close();
    return { count, keys, keys_framed, by_key, by_key_task, reference, scrolling: [0], zooming: [0], dragging: [], interactive, playback: { frames: [0], speed: 0 } };
  }

  // Frame times: 2.5 s of wheel scrolling, then 2.5 s of Ctrl+wheel zooming.
  // `cycle`: steps after which the action is back where it began; the phase runs on to the end of one, so what follows starts from the same view
  const frames = async (action, cycle = 1) => {
    await start_frame_log(page);
    const started = Date.now();
    let i = 0;
    while (Date.now() - started < 2500 || i % cycle !== 0) {
      await action(i++);
      await page.waitForTimeout(16);
    }
    const times = await page.evaluate(() => {
      window.__frames_on = false;
      return window.__frames.slice(1);
    });
    // FRAMES=1: every frame time of each phase, in order, to tell steady cost from a few long frames
    if (process.env.FRAMES) console.log(`    frames: ${times.map(Math.round).join(" ")}`);
    if (process.env.ZOOM_LOG) {
      // a frame's changes are counted by the callback that starts it and paid for in the frame after: shown on that one
      const lanes = await page.evaluate(() => window.__lanes);
      const shown = lanes.slice(1).map((f, i) => ({ ...lanes[i], ms: f.ms }));
      console.log(`    lanes: ${shown.map((f) => (f.added || f.removed || f.relaid ? `${f.ms}[+${f.added}-${f.removed}~${f.relaid}]` : f.ms)).join(" ")}`);
    }
    return times;
  };
  const sb = await scroller.boundingBox();
  await page.mouse.move(sb.x + sb.width / 2, sb.y + sb.height / 2);
  const zoom_phase = () => frames((i) => page.mouse.wheel(0, i % 60 < 30 ? -60 : 60), 60);
  // ZOOM_ONLY=1: the zooming alone, ZOOM_ROUNDS=<n> times over (3 unless told) with its frames pooled: a few long
  // frames decide a zoom's p95, and one round holds too few of them to tell two builds apart
  if (process.env.ZOOM_ONLY) {
    if (process.env.ZOOM_LOG) await page.evaluate(() => (window.__lane_log = true));
    await page.keyboard.down("Control");
    const looked = await look_closer(page, "ZOOM");
    const zooming = [];
    for (let round = 0; round < Number(process.env.ZOOM_ROUNDS ?? 3); round++) zooming.push(...(await zoom_phase()));
    await looked();
    await page.keyboard.up("Control");
    await context.close();
    return { count, keys: keys.length ? keys : [0], keys_framed: keys_framed.length ? keys_framed : [0], by_key, by_key_task, reference: reference.length ? reference : [0], scrolling: [0], zooming, dragging: [0], interactive, playback: { frames: [0], speed: 0 } };
  }
  let looked = await look_closer(page, "SCROLL");
  const scrolling = await frames((i) => page.mouse.wheel(0, i % 120 < 60 ? 120 : -120), 120);
  await looked();
  await page.keyboard.down("Control");
  looked = await look_closer(page, "ZOOM");
  const zooming = await zoom_phase();
  await looked();
  await page.keyboard.up("Control");
  // the drag starts once the zoom has settled, as a user's would: until then the clips are laid out
  // ahead of the zoom and stretched to it, a pixel or so narrower than they settle at
  await page.locator(".timeline.is-zooming").waitFor({ state: "detached" });

  // Dragging a clip in view back and forth for 2.5 s, then undoing the move.
  const grip = await page.evaluate(() => {
    const view = document.querySelector(".timeline__scroll").getBoundingClientRect();
    // the middle of the first clip's part in view, right of the track headers
    const lanes = document.querySelector(".track__lane").getBoundingClientRect();
    for (const el of document.querySelectorAll(".track--video :is(.clip, .clip-run)")) {
      const r = el.getBoundingClientRect();
      const left = Math.max(r.left, lanes.left, view.left + 240);
      const right = Math.min(r.right, view.right - 60);
      if (right - left >= 12 && r.top > view.top && r.bottom < view.bottom) return { x: (left + right) / 2, y: r.top + r.height / 2 };
    }
    return null;
  });
  let dragging = [];
  if (grip) {
    await page.mouse.move(grip.x, grip.y);
    await page.mouse.down();
    looked = await look_closer(page, "DRAG");
    dragging = await frames((i) => page.mouse.move(grip.x + 6 + 40 * Math.sin(i / 8), grip.y));
    await looked();
    await page.mouse.up();
    await page.keyboard.press("Control+z");
  }

  const playback = await play_for(page, 4000);
  await context.close();
  return { count, keys, keys_framed, by_key, by_key_task, reference, scrolling, zooming, dragging, interactive, playback };
}

/**
 * How fast the machine ran: a fixed loop's time, and the share of CPU time the host gave other guests
 * (/proc/stat's steal). On a shared virtual machine both move from minute to minute, and every figure with them.
 */
function fixed_loop_ms() {
  const started = performance.now();
  let x = 0;
  for (let i = 0; i < 1e8; i++) x += i % 7;
  return x > 0 ? performance.now() - started : 0;
}
function cpu_times() {
  const fields = readFileSync("/proc/stat", "utf8").split("\n")[0].trim().split(/\s+/).slice(1).map(Number);
  return { total: fields.reduce((a, b) => a + b, 0), steal: fields[7] ?? 0 };
}

try {
  // Sizes in turn, each on every build before the next size, so the builds see the same load.
  const results = [];
  const loop_before = fixed_loop_ms();
  const cpu_before = cpu_times();
  for (const total of SIZES) for (const [i, server] of servers.entries()) results.push({ ...(await measure(total, server)), build: EXES[i].label });
  const cpu_after = cpu_times();
  const stolen = (100 * (cpu_after.steal - cpu_before.steal)) / Math.max(1, cpu_after.total - cpu_before.total);
  const load = (await import("node:os")).loadavg()[0].toFixed(1);
  console.log(`editor in headless Chromium 1440x900 (software drawing), the same actions on each episode in one run; load ${load}`);
  console.log(`  machine: a fixed loop ${loop_before.toFixed(0)} ms before, ${fixed_loop_ms().toFixed(0)} ms after; CPU time stolen by the host ${stolen.toFixed(1)}%`);
  console.log(`  goal: every p95 <= ${ms(FRAME_MS)} (one 60 Hz frame), playback >= 0.99x real time, open <= 1000 ms`);
  const row = (label, f) => console.log(`  ${label.padEnd(34)}${results.map((r) => f(r).padStart(22)).join("")}`);
  row("clips", (r) => `${r.build ? `${r.build}: ` : ""}${r.count} clips`);
  row("key press to painted frame, p95", (r) => `${ms(percentile(r.keys, 50))} / ${ms(percentile(r.keys, 95))}`);
  row("  from the next frame's start, p95", (r) => `${ms(percentile(r.keys_framed, 50))} / ${ms(percentile(r.keys_framed, 95))}`);
  row("  reference key (no action), p95", (r) => `${ms(percentile(r.reference, 50))} / ${ms(percentile(r.reference, 95))}`);
  row("scrolling frame, median / p95", (r) => `${ms(percentile(r.scrolling, 50))} / ${ms(percentile(r.scrolling, 95))}`);
  row("zooming frame, median / p95", (r) => `${ms(percentile(r.zooming, 50))} / ${ms(percentile(r.zooming, 95))}`);
  if (process.env.ZOOM_ONLY) row("  zooming frames over one frame", (r) => `${r.zooming.filter((t) => t > FRAME_MS + 1).length} of ${r.zooming.length}`);
  row("dragging frame, median / p95", (r) => (r.dragging.length ? `${ms(percentile(r.dragging, 50))} / ${ms(percentile(r.dragging, 95))}` : "no clip in view"));
  row("playback frame, median / p95", (r) => `${ms(percentile(r.playback.frames, 50))} / ${ms(percentile(r.playback.frames, 95))}`);
  row("playback speed (x real time)", (r) => `${r.playback.speed.toFixed(2)}x`);
  row("interactive after open_project", (r) => ms(r.interactive));
  for (const r of results) console.log(`  by key on ${r.build ? `${r.build}, ` : ""}${r.count} clips: ${[...r.by_key].map(([k, v]) => `${k} ${percentile(v, 50).toFixed(0)}${process.env.KEY_ROUNDS ? `/${percentile(v, 95).toFixed(0)}` : ""}`).join(", ")} (ms, median${process.env.KEY_ROUNDS ? " / p95" : ""})`);
  // KEY_ROUNDS: how much of each key's time is its own task (its handlers and the render they start), before the frame
  if (process.env.KEY_ROUNDS)
    for (const r of results) console.log(`  key task on ${r.build ? `${r.build}, ` : ""}${r.count} clips: ${[...r.by_key_task].map(([k, v]) => `${k} ${percentile(v, 50).toFixed(0)}/${percentile(v, 95).toFixed(0)}`).join(", ")} (ms, median / p95)`);
} finally {
  await browser.close();
  for (const server of servers) await server.stop();
  rmSync(home, { recursive: true, force: true });
}
