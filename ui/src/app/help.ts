// The help dialog's answers and lessons, its search, and the page-wide flag that opens it.

import { useSyncExternalStore } from "react";
import { listener_set } from "./stores/listeners";

export interface HelpAnswer {
  question: string;
  answer: string;
}

export interface HelpTopic {
  title: string;
  minutes: number;
  steps: string[];
}

// Controls are named by their labels on screen, in curly quotes, so a test can
// check that every one of them exists; "Settings → A → B" names a settings row.
export const HELP_ANSWERS: HelpAnswer[] = [
  {
    question: "How do I make my first reel?",
    answer:
      "On Home tap “Empty episode”, then “Import video” in “Media”. Add captions, try a one-tap fix like “Remove pauses”, then tap “Export”.",
  },
  {
    question: "How do I make reels from a long video?",
    answer:
      "Import it in “Media”, then tap “Make reels from a long video”. We listen to it, find the strongest moments and plan a reel for each. Pick the ones you like and export them together. For many videos at once, use “Batch mode” on Home.",
  },
  {
    question: "My captions have wrong words",
    answer:
      "Open “Captions”, click a line under “Your captions” and type the fix. “Replace with” changes a word everywhere. Add names and brand words in Settings → “Captions” → “Custom words” so they come out right next time.",
  },
  {
    question: "Captions are slow or the wrong language",
    answer:
      "Set the language in “Captions” (or Settings → “Captions”). Best accuracy is slower but much better for Hindi and Marathi. The first time, it downloads once and then works offline.",
  },
  {
    question: "How do I undo something?",
    answer:
      "Press Ctrl+Z, or tap “Undo” in the message that appears. Every save is also kept in “Version history” (the Save menu), so you can open an older version.",
  },
  {
    question: "Where did my project go?",
    answer:
      "Your episodes are under “Recent episodes” on Home. Kavra also auto-saves every few minutes; if it closed suddenly, it offers your work back the next time it opens.",
  },
  {
    question: "The export failed",
    answer:
      "Kavra checks every export and tries again another way if it didn't work. If it still fails, update your graphics driver, make sure the folder has free space, and try again.",
  },
  {
    question: "The sound is too quiet or too loud",
    answer:
      "Use the “Mixer” to set each track. Exports are levelled to what Reels and YouTube expect, so they sound even next to other videos.",
  },
  {
    question: "How do I move the framing in a tall reel?",
    answer:
      "Pause on the moment, then drag the picture in the preview. Kavra keeps your framing there, even when the camera follows the speaker.",
  },
  {
    question: "Can I use Premiere, Final Cut or DaVinci shortcuts?",
    answer:
      "Yes, in Craft and Studio. They use Premiere Pro keys by default; pick another layout in Settings → “Keyboard”. To search any action press Ctrl+K in Quick, or Ctrl+Shift+P in Craft and Studio with the Premiere keys (Ctrl+K with the others).",
  },
  {
    question: "Does Kavra send my videos anywhere?",
    answer: "No. Editing, captions and the AI tools run on your computer. Your videos never leave it unless you share them.",
  },
  { question: "Text is too small", answer: "Settings → “Appearance” → “Interface size” makes everything bigger, up to 150%." },
];

export const HELP_TOPICS: HelpTopic[] = [
  {
    title: "Your first reel",
    minutes: 1,
    steps: [
      "On Home, tap “Empty episode”, then “Import video” and pick a video of you talking.",
      "Tap “Add captions”. Your words appear on screen as you speak.",
      "Try “Remove pauses” in “Magic”.",
      "Tap “Export”. It's saved in your Videos folder.",
    ],
  },
  {
    title: "Many reels from one long video",
    minutes: 2,
    steps: [
      "Import the video in “Media” and tap “Make reels from a long video”.",
      "We listen and list the strongest moments as reel cards. Preview any card.",
      "Pick the shape, caption style and speaker view on each card.",
      "Tick the ones you want and start. Edit any reel before it exports.",
    ],
  },
  {
    title: "Fix your captions",
    minutes: 1,
    steps: [
      "Open “Captions”. Your lines are listed under “Your captions”.",
      "Click a line to fix a word. “Replace with” fixes it everywhere.",
      "“Split this line at the cursor”, or “Join with the next line”.",
      "Add names and brand words in Settings → “Captions” → “Custom words”.",
    ],
  },
  {
    title: "Keep the speaker in frame",
    minutes: 1,
    steps: [
      "Select the clip and pick a “Speaker view”: “Who's talking”, “Follow one” or “Both speakers”.",
      "Play it back. The frame follows the person.",
      "To change the framing at a moment, pause there and drag the picture.",
    ],
  },
  {
    title: "Make the sound right",
    minutes: 1,
    steps: [
      "Select a clip with talking and tap “Clean voice”.",
      "Add music from “Music”. It ducks under your voice by itself.",
      "Open the “Mixer” to set each track, then “Check loudness”.",
    ],
  },
  {
    title: "Work faster with keys",
    minutes: 1,
    steps: [
      "Press Ctrl+K in Quick (Ctrl+Shift+P in Craft and Studio with the Premiere keys) and type what you want to do.",
      "Space plays, I and O mark In and Out, and the Premiere keys work in Craft and Studio.",
      "Pick another layout in Settings → “Keyboard”, or change any single key.",
    ],
  },
];

/** The answers whose question and answer hold every word of the search, in table order. */
export function search_help(text: string): HelpAnswer[] {
  const terms = text.toLowerCase().split(/\s+/).filter(Boolean);
  if (terms.length === 0) return HELP_ANSWERS;
  return HELP_ANSWERS.filter((entry) => {
    const haystack = `${entry.question} ${entry.answer}`.toLowerCase();
    return terms.every((term) => haystack.includes(term));
  });
}

export function has_search_terms(text: string): boolean {
  return text.trim() !== "";
}

let help_open = false;
const listeners = listener_set();

function set_help_open(open: boolean): void {
  if (help_open === open) return;
  help_open = open;
  listeners.tell();
}

export function open_help(): void {
  set_help_open(true);
}

export function close_help(): void {
  set_help_open(false);
}

export function use_help_open(): boolean {
  return useSyncExternalStore(listeners.subscribe, () => help_open, () => help_open);
}
