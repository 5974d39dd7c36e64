// Sending exported reels to the Kestrow publishing service. Any failure of its
// status reads as "not connected", so the screen hides the section.

import { invoke_command } from "../app/bridge";
import { get_settings } from "../app/stores/settings";
import { srt_text } from "../handoff/srt";
import { build_reel_project } from "./ops";
import type { ReelPlanState } from "./plan";

export interface KestrowClient {
  id: string;
  name: string;
}

function base(): string {
  return String((get_settings() as { kestrowBase?: unknown }).kestrowBase ?? "");
}

/** The service's clients when it is connected; null when it isn't (or can't say). */
export async function kestrow_offer(): Promise<KestrowClient[] | null> {
  try {
    const connected = await invoke_command<boolean>("kestrow_status", { base: base() });
    if (connected !== true) return null;
    const clients = await invoke_command<KestrowClient[]>("kestrow_clients", { base: base() });
    return Array.isArray(clients) ? clients : [];
  } catch {
    return null;
  }
}

/** Queues one package per exported reel; answers how many went out (single failures are skipped). */
export async function send_to_kestrow(plan: ReelPlanState, clientId: string, language: string): Promise<number> {
  let sent = 0;
  for (const reel of plan.reels) {
    if (!reel.outputPath) continue;
    try {
      const project = await build_reel_project(plan, reel);
      const m = reel.moment;
      const length = Math.max(0, m.end - m.start);
      const sentences = m.sentences ?? [];
      await invoke_command("kestrow_enqueue", {
        package: {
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
          srt: srt_text(project),
          language,
          durationSec: length,
          aspect: reel.aspect,
        },
      });
      sent++;
    } catch {
      // a reel that can't be queued is left out
    }
  }
  return sent;
}
