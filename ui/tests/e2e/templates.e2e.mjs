// Template previews through the real back end: the posters and loops the
// build renders are served with the page, and Home's empty state fans them
// out with the loop playing, still under reduced motion.
import assert from "node:assert/strict";
import path from "node:path";
import { NEW_USER, open_home } from "./page_commands.mjs";

/** Home of a new user, with no episodes yet. */
async function open_empty_home(page, url) {
  await open_home(page, url, NEW_USER);
  await page.getByRole("heading", { name: "No episodes yet" }).waitFor();
}

/** The loop's play position twice, 400 ms apart. */
const two_times = (video) =>
  video.evaluate(async (v) => {
    const first = v.currentTime;
    await new Promise((r) => setTimeout(r, 400));
    return [first, v.currentTime];
  });

export const tests = [
  {
    name: "Home's empty state plays the template loop between two stills, and keeps it still under reduced motion",
    async run({ page, url, screenshots }) {
      await open_empty_home(page, url);
      const fan = page.locator("[data-empty-fan]");
      const video = fan.locator("video[data-sample='creator-day-in-life']");
      await fan.locator("video[data-playing='1']").waitFor({ timeout: 30_000 });
      const [a, b] = await two_times(video);
      assert.ok(b > a || b < a - 1, `the loop stands still (${a} → ${b})`);
      const shown = await fan.evaluate((el) => ({
        stills: [...el.querySelectorAll("img")].map((i) => [i.getAttribute("src"), i.complete && i.naturalWidth]),
        video: (({ videoWidth, videoHeight, muted, loop }) => ({ videoWidth, videoHeight, muted, loop }))(el.querySelector("video")),
      }));
      assert.deepEqual(shown, {
        stills: [["samples/podcast-duo.webp", 270], ["samples/travel.webp", 270]],
        video: { videoWidth: 270, videoHeight: 480, muted: true, loop: true },
      });
      await page.locator(".empty-state").screenshot({ path: path.join(screenshots, "home-empty-fan.png") });

      // The interface's own reduced-motion setting stops and rewinds it at once.
      await page.evaluate(() => document.documentElement.classList.add("reduce-motion"));
      await fan.locator("video[data-playing='0']").waitFor();
      assert.deepEqual(await video.evaluate((v) => [v.paused, v.currentTime]), [true, 0]);

      // Under the system setting a fresh page shows the poster and never fetches the loop.
      await page.emulateMedia({ reducedMotion: "reduce" });
      await page.reload();
      await page.getByRole("heading", { name: "No episodes yet" }).waitFor();
      const still = await video.evaluate((v) => ({ paused: v.paused, autoplay: v.autoplay, preload: v.preload, poster: v.getAttribute("poster") }));
      assert.deepEqual(still, { paused: true, autoplay: false, preload: "none", poster: "template-previews/creator-day-in-life.webp" });
      const poster = await page.evaluate(async (src) => {
        const r = await fetch(src);
        return [r.status, r.headers.get("content-type")];
      }, still.poster);
      assert.deepEqual(poster, [200, "image/webp"]);
      const [c, d] = await two_times(video);
      assert.equal(c, d);
      await page.locator(".empty-state").screenshot({ path: path.join(screenshots, "home-empty-fan-still.png") });
    },
  },
];
