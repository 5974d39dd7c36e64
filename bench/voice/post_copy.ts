// quick_post_copy on a 20,000-word transcript against copy_words alone on it,
// in one run, rounds alternating which side goes first; prints the ratio.
//   npm --prefix ui run bench:post_copy
import { copy_words, quick_post_copy } from "../../ui/src/writer/quick_copy";

const WORDS = ("we talked about money and saving for a house then the guest shared how a small monthly sip in a mutual " +
  "fund grows over twenty years and why people start investing too late yaar this matters").split(" ");

function transcript(n: number): string {
  const out: string[] = [];
  for (let i = 0; i < n; i++) out.push(WORDS[(i * 7) % WORDS.length] + (i % 14 === 13 ? "." : ""));
  return out.join(" ");
}

const text = transcript(20_000);
const rounds = Number(process.argv[2] ?? 5);
const ours: number[] = [];
const reference: number[] = [];
const median = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
for (let r = 0; r < rounds; r++) {
  const run_ours = async () => {
    const t = performance.now();
    await quick_post_copy({ transcript: text, title: "Saving for a house" });
    ours.push(performance.now() - t);
  };
  const run_reference = () => {
    const t = performance.now();
    copy_words(text);
    reference.push(performance.now() - t);
  };
  if (r % 2) {
    run_reference();
    await run_ours();
  } else {
    await run_ours();
    run_reference();
  }
}
const o = median(ours);
const c = median(reference);
console.log(`quick_post_copy, 20000 words: ${o.toFixed(1)} ms; copy_words alone: ${c.toFixed(1)} ms; ratio ${(o / c).toFixed(1)}x; median of ${rounds} rounds`);
