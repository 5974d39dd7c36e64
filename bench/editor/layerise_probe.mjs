// A probe for bench.mjs (PROBE=bench/editor/layerise_probe.mjs): which change to the opened
// editor makes Chromium lay the whole page out in compositing layers again (its
// PaintArtifactCompositor::Update, 2-4 ms a frame here). Each change is made 10 times, a frame
// apart; the answer is how often the page was re-layerised and what that cost.
// PROBE_CHANGES='{"name":"<script>" | "KEY:<key>[,<key>…]", …}' tries other changes (keys pressed in turn).

// as a frame step moves them while paused: by their left edge
const PLAYHEAD_STEP =
  "for (const s of ['.timeline__playhead', '.ruler__playhead']) { const e = document.querySelector(s); e.style.left = `${parseFloat(e.style.left || '0') + 1}px`; }";

const CHANGES = {
  "nothing drawn": "document.body.dataset.probe = String(Math.random())",
  "playhead moved": PLAYHEAD_STEP,
  "text colour": "{ const e = document.querySelector('.tc'); e.style.color = e.style.color === 'red' ? 'blue' : 'red'; }",
  "frame step key": "KEY:ArrowRight",
  // there and back: a clip between two others moves one way once only
  "nudge keys": "KEY:Alt+ArrowLeft,Alt+ArrowRight",
};

export default async function probe(page) {
  await page.waitForTimeout(3000); // filmstrips, waveforms and the first frame arrive first
  const changes = process.env.PROBE_CHANGES ? JSON.parse(process.env.PROBE_CHANGES) : CHANGES;
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", (e) => events.push(...e.value));
  const done = new Promise((r) => cdp.once("Tracing.tracingComplete", r));
  await cdp.send("Tracing.start", { categories: "devtools.timeline,disabled-by-default-devtools.timeline,blink", transferMode: "ReportEvents" });
  for (const [name, change] of Object.entries(changes)) {
    for (let i = 0; i < 10; i++) {
      await page.evaluate((n) => console.timeStamp(`probe:${n}`), name);
      if (change.startsWith("KEY:")) {
        const keys = change.slice(4).split(",");
        await page.keyboard.press(keys[i % keys.length]);
      }
      else await page.evaluate(change);
      await page.waitForTimeout(80);
    }
  }
  await cdp.send("Tracing.end");
  await done;
  events.sort((a, b) => a.ts - b.ts);
  const seen = new Map();
  let current = null;
  for (const e of events) {
    const label = e.args?.data?.message;
    if (e.name === "TimeStamp" && label?.startsWith("probe:")) current = label.slice(6);
    else if (current && e.ph === "X") {
      const s = seen.get(current) ?? { updates: 0, ms: 0, frames: 0 };
      if (e.name === "PaintArtifactCompositor::Update") (s.updates++, (s.ms += e.dur / 1000));
      if (e.name === "WebFrameWidgetImpl::UpdateLifecycle") s.frames++;
      seen.set(current, s);
    }
  }
  for (const [name, s] of seen) console.log(`  ${name.padEnd(16)} re-layerised ${s.updates} times in 10 (${(s.ms / 10).toFixed(2)} ms a change), ${s.frames} frames`);
}
