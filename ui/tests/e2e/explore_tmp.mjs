// temporary exploration script (not a test)
import { chromium } from "playwright-core";
import { writeFileSync, mkdtempSync } from "node:fs";
import path from "node:path";
import { tmpdir } from "node:os";
import { start_server } from "./serve_backend.mjs";
import { colour_clip, command } from "./page_commands.mjs";

const answers = path.join(mkdtempSync(path.join(tmpdir(), "kx-")), "answers.json");
const server = await start_server({ KAVRA_DIALOG_ANSWERS: answers });
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--headless", "--no-sandbox", "--disable-gpu"] });
const page = await (await browser.newContext({ viewport: { width: 1440, height: 900 } })).newPage();
page.on("pageerror", (e) => console.log("PAGEERROR", e.message));
const mode = process.argv[2] ?? "craft";
await page.addInitScript(([k, v]) => { if (!localStorage.getItem(k)) localStorage.setItem(k, v); }, ["kavra.settings", JSON.stringify({ mode, keys: { preset: "premiere", custom: {} }, firstReel: {}, eulaAccepted: 1, setupDone: true, tourDone: true })]);
await page.goto(server.url);
await page.getByRole("heading", { name: /^(No episodes yet|Recent episodes)$/ }).waitFor();
const red = await command(page, "probe_media", { path: colour_clip(server.home, "red.mp4", "red", 6) });
const file = path.join(server.home, "X.kavra");
const doc = { format: "kavra-project", version: 1, id: "p-x", name: "Explore", subtitle: "Reel 1 of 3", aspect: "9:16", fps: 30, captionStyle: "karaoke", createdAt: 1, updatedAt: 1,
  tracks: [
    { kind: "text", label: "Text", clips: [{ id: "t1", label: "Hello", text: "Hello there", start: 0, end: 3 }] },
    { kind: "captions", label: "Captions", clips: [
      { id: "c1", label: "one two three", text: "one two three", start: 0, end: 1.5, words: [{ text: "one", start: 0, end: 0.5 }, { text: "two", start: 0.5, end: 1 }, { text: "three", start: 1, end: 1.5 }] },
      { id: "c2", label: "Ana: four five six", text: "four five six", start: 1.5, end: 3.5 } ] },
    { kind: "video", label: "Video", clips: [{ id: "v1", label: "red", start: 0, end: 3, inPoint: 0, source: red }, { id: "v2", label: "red2", start: 3, end: 6, inPoint: 1, source: red, transitionIn: { kind: "dip-black", duration: 0.6, ease: "inOut" } }] },
    { kind: "audio", label: "Voice", clips: [{ id: "a1", label: "red", start: 0, end: 6, inPoint: 0, source: red }] },
    { kind: "music", label: "Music", clips: [] },
  ] };
await command(page, "save_project_as", { path: file, json: JSON.stringify(doc) });
writeFileSync(answers, JSON.stringify([file]));
await page.getByRole("button", { name: /Open an episode/ }).click();
await page.locator(".preview-stage .frame").waitFor();
await page.waitForTimeout(1500);
await page.screenshot({ path: `/tmp/i39/${mode}.png` });
if (process.env.STEPS) { const steps = await import(process.env.STEPS); await steps.default(page); }
if (process.env.HOLD) await new Promise((r) => setTimeout(r, 1e9));
await browser.close();
await server.stop();
