// Sends the user's custom caption words to the caption engine.

import { invoke_command } from "./bridge";

/** The words the engine should expect: plain words, then the written form of every fix. */
export function caption_vocabulary(text: string): string[] {
  const plain: string[] = [];
  const fixes: string[] = [];
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (!line) continue;
    const fix = /^(.*?)\s*(?:->|→|=)\s*(.*)$/.exec(line);
    if (fix && fix[1].trim() && fix[2].trim()) fixes.push(fix[2].trim());
    else plain.push(line);
  }
  return [...plain, ...fixes];
}

export function apply_caption_words(text: string): void {
  invoke_command("set_caption_words", { words: caption_vocabulary(text) }).catch(() => {});
}
