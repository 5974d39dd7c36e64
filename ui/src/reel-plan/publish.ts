// Sending exported reels to the Kestrow publishing service. Any failure of its
// status reads as "not connected", so the screen hides the section.

import { get_kestrow_base, kestrow_clients, kestrow_status, send_to_kestrow, type KestrowClient } from "../publishing/client";
import { build_srt } from "../publishing/post_text";
import { build_reel_project } from "./ops";
import type { ReelPlanState } from "./plan";

export type { KestrowClient };

/** The service's brands once a workspace is connected; null when it isn't (or can't say). */
export async function kestrow_offer(): Promise<KestrowClient[] | null> {
  const base = get_kestrow_base();
  if (!base) return null;
  try {
    const status = await kestrow_status(base);
    if (status?.connected !== true) return null;
    const clients = await kestrow_clients(base);
    return Array.isArray(clients) ? clients : [];
  } catch {
    return null;
  }
}

/** Queues one package per exported reel; answers how many went out (single failures are skipped). */
export async function send_reels_to_kestrow(plan: ReelPlanState, clientId: string, language: string): Promise<number> {
  let sent = 0;
  for (const reel of plan.reels) {
    if (!reel.outputPath) continue;
    try {
      const project = await build_reel_project(plan, reel);
      const m = reel.moment;
      const length = Math.max(0, m.end - m.start);
      const sentences = m.sentences ?? [];
      await send_to_kestrow({
        projectId: project.id,
        projectName: project.name ?? "",
        videoPath: reel.outputPath,
        coverPath: null,
        coverTimeSec: Math.min(1, length),
        clientId,
        title: m.title,
        hook: sentences[0]?.text || m.title,
        caption: sentences.map((s) => s.text).join(" "),
        hashtags: [],
        srt: build_srt(project),
        language,
        durationSec: length,
        aspect: reel.aspect,
      });
      sent++;
    } catch {
      // a reel that can't be queued is left out
    }
  }
  return sent;
}
