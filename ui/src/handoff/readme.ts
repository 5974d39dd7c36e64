// The plain-text read-me beside the hand-off files: how to open them and what
// does not come across.

import { graphic_def, clip_graphic } from "../graphics/catalogue";
import { transition_def, type TransitionIn } from "../graphics/transitions";
import type { ProjectDocument, TimelineClip } from "../project/types";
import { standard_transitions, type Gathered } from "./gather";
import { clock_time } from "./xml_text";

export type HandoffTarget = "premiere" | "resolve";

export const TARGET_NAMES: Record<HandoffTarget, string> = { premiere: "Premiere Pro", resolve: "DaVinci Resolve" };

const all_clips = (doc: ProjectDocument): TimelineClip[] => doc.tracks.flatMap((t) => t.clips);

const has_keys = (v: unknown) => Array.isArray(v) && v.length > 0;

/** The lines of what is left out, in the read-me's order. */
function left_out(doc: ProjectDocument, g: Gathered): string[] {
  const clips = all_clips(doc);
  const video = doc.tracks.filter((t) => t.kind === "video").flatMap((t) => t.clips);
  const lines: string[] = [];
  if (clips.some((c) => c.still)) lines.push("Photos (add them again from your files).");
  const unmatched = new Set<string>();
  for (const c of video) {
    const t = c.transitionIn as TransitionIn | undefined;
    if (!t || typeof t !== "object") continue;
    const def = transition_def(t.kind);
    if (!def.nle) unmatched.add(def.name);
  }
  if (unmatched.size > 0) lines.push(`Transitions with no standard match (they arrive as straight cuts): ${[...unmatched].join(", ")}.`);
  const graphics = clips.filter((c) => {
    const ref = clip_graphic(c);
    return ref !== undefined && graphic_def(ref.id)?.category !== "fx";
  }).length;
  if (graphics > 0) lines.push(`Motion graphics (${graphics}): their words come over as plain titles; redo the animation, colours and shapes.`);
  if (clips.some((c) => has_keys(c.speedRamp))) lines.push("Speed ramps (each clip keeps one steady speed).");
  if (clips.some((c) => has_keys(c.zoomKeys) || !!(c.fx as { push?: unknown } | undefined)?.push)) lines.push("Punch-in zooms and slow push-ins.");
  if (clips.some((c) => !!c.color) || !!doc.look) lines.push("Colour, looks, grain and film effects.");
  if (clips.some((c) => !!c.videoOverride)) lines.push("Background removal (the original video is used).");
  if (clips.some((c) => c.sticker !== undefined)) lines.push("Stickers.");
  if (g.captions.length > 0) lines.push("Caption styling and word-by-word animation (the words come over in the .srt file).");
  if (g.texts.some((t) => { const a = (t.clip.style as { animation?: unknown } | undefined)?.animation; return typeof a === "string" && a !== "" && a !== "none"; }))
    lines.push("Text animations.");
  return lines;
}

// Control characters other than tab have no place in a plain text line.
// eslint-disable-next-line no-control-regex
const plain = (text: unknown) => String(text ?? "").replace(/[\u0000-\u0008\u000A-\u001F\u007F]/g, "");

export function readme_text(doc: ProjectDocument, target: HandoffTarget, base: string, g: Gathered): string {
  const premiere = target === "premiere";
  const lines = [
    `"${plain(doc.name)}" from Kavra, ready for ${TARGET_NAMES[target]}.`,
    "",
    "How to open it:",
    ...(premiere
      ? [`In Premiere Pro: File > Import, pick "${base}.xml".`, `Captions: File > Import "${base} captions.srt", then drag it onto the timeline.`]
      : [`In DaVinci Resolve: File > Import > Timeline, pick "${base}.fcpxml".`, `Captions: File > Import > Subtitle, pick "${base} captions.srt".`]
    ).map((l) => `  - ${l}`),
    "",
    `What comes across: your cuts, clip speed, framing (including smart reframe moves), sound and music levels${premiere ? "." : ", and on-screen text as basic titles."}`,
    "Keep the original video files where they are; the project points at them.",
  ];
  if (standard_transitions(g).size > 0) {
    lines.push(
      premiere
        ? "Cross dissolves and dips to black or white arrive as Premiere transitions."
        : "Cross dissolves arrive as Resolve transitions centred on the cut; dips arrive as cross dissolves.",
    );
  }
  const missing = left_out(doc, g);
  if (missing.length > 0) lines.push("", "Not carried over (redo these in the editor if you need them):", ...missing.map((l) => `  - ${l}`));
  if (premiere && g.texts.length > 0) {
    lines.push("", "Text on screen (Premiere's XML import can't carry titles, so retype these with the Type tool):");
    for (const t of g.texts) lines.push(`  ${clock_time(t.clip.start)} - ${clock_time(t.clip.end)}  ${t.text.replace(/\s+/g, " ")}`);
  }
  lines.push("");
  return lines.join("\r\n") + "\r\n";
}
