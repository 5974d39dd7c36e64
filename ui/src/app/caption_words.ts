// Sends the user's custom caption words to the caption engine.

import { parse_caption_words } from "../captions/words";
import { invoke_command } from "./bridge";

/** The words the engine should expect: plain words, then the written form of every fix. */
export function caption_vocabulary(text: string): string[] {
  const { words, fixes } = parse_caption_words(text);
  return [...words, ...fixes.map((f) => f.write)];
}

export function apply_caption_words(text: string): void {
  invoke_command("set_caption_words", { words: caption_vocabulary(text) }).catch(() => {});
}
