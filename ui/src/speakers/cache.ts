// The speaker analyses this window has made or loaded, one per source file
// (the last one stored wins). Lives as long as the page.

import { useSyncExternalStore } from "react";
import { listener_set } from "../app/stores/listeners";
import type { ReframeAnalysis } from "./types";

const analyses = new Map<string, ReframeAnalysis>();
const listeners = listener_set();

/** Keeps an analysis for its file (the path the page knows the file by, else the one it names). */
export function store_analysis(analysis: ReframeAnalysis, path: string = analysis.sourcePath): void {
  analyses.set(path, analysis);
  listeners.tell();
}

/** The analysis held for a file, if any. */
export function speaker_analysis_for(path: string | null | undefined): ReframeAnalysis | undefined {
  return path ? analyses.get(path) : undefined;
}

/** Whether an analysis covers the source range [start, end] (within a millisecond). */
export function covers(analysis: ReframeAnalysis | null | undefined, start: number, end: number): boolean {
  return !!analysis && analysis.inPoint <= start + 0.001 && analysis.outPoint >= end - 0.001;
}

/** The held analysis of a file when it covers [start, end]. */
export function covering_analysis(path: string | null | undefined, start: number, end: number): ReframeAnalysis | undefined {
  const found = speaker_analysis_for(path);
  return covers(found, start, end) ? found : undefined;
}

/** Changes the held analysis of a file in place of the old one (a rename, say). */
export function update_analysis(path: string, change: (analysis: ReframeAnalysis) => ReframeAnalysis): void {
  const old = analyses.get(path);
  if (!old) return;
  const next = change(old);
  if (next === old) return;
  analyses.set(path, next);
  listeners.tell();
}

export function use_speaker_analysis(path: string | null | undefined): ReframeAnalysis | undefined {
  return useSyncExternalStore(
    listeners.subscribe,
    () => speaker_analysis_for(path),
    () => speaker_analysis_for(path),
  );
}

/** Test hook: forgets every held analysis. */
export function clear_speaker_analyses(): void {
  analyses.clear();
  listeners.tell();
}
