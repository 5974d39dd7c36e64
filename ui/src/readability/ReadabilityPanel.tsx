// "Check text is readable": runs the check and lists each text that is hard to
// read with a one-tap fix that puts it in a box. With `auto` it runs once,
// quietly, and shows nothing unless something is hard to read.

import { useEffect, useRef, useState } from "react";
import { Button } from "../app/kit/controls";
import type { ProjectDocument } from "../project/types";
import { check_readability } from "./check";
import { fix_readability, group_readability_problems, type MeasuredSample, type Problem } from "./group";
import "../colour/panels/colour.css";

export type ProjectChange = (project: ProjectDocument) => ProjectDocument;

export interface ReadabilityPanelProps {
  project: ProjectDocument;
  /** Applies a change as one undo step with its message. */
  apply: (change: ProjectChange, message: string) => void;
  clipId?: string;
  auto?: boolean;
}

export const NOTHING_SEEN = "We couldn't see the picture behind your words. Is there video under them?";
export const ALL_READABLE = "All your words are easy to read.";

/** The note after a run: none when problems were found. */
export function run_note(samples: readonly MeasuredSample[], problems: readonly Problem[]): string | null {
  if (samples.length === 0) return NOTHING_SEEN;
  return problems.length === 0 ? ALL_READABLE : null;
}

export function ReadabilityPanel({ project, apply, clipId, auto }: ReadabilityPanelProps) {
  const [running, setRunning] = useState(false);
  const [problems, setProblems] = useState<Problem[]>([]);
  const [note, setNote] = useState<string | null>(null);
  const latest = useRef(project);
  latest.current = project;
  const mounted = useRef(true);

  const run = async (quiet: boolean) => {
    setRunning(true);
    try {
      const samples = await check_readability(latest.current, { clipId, limit: auto ? 12 : undefined, quiet });
      const found = group_readability_problems(samples);
      if (!mounted.current) return;
      setProblems(found);
      setNote(auto ? null : run_note(samples, found));
    } catch {
      if (mounted.current) setProblems([]);
    } finally {
      if (mounted.current) setRunning(false);
    }
  };

  useEffect(() => {
    mounted.current = true;
    if (auto) void run(true);
    return () => {
      mounted.current = false;
    };
    // the automatic check runs once, when the panel is first shown
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const fix = (problem: Problem) => {
    apply((p) => fix_readability(p, problem).project, fix_readability(latest.current, problem).message);
    setProblems((list) => list.filter((p) => p !== problem));
    setNote(null);
  };

  if (auto && problems.length === 0) return null;
  return (
    <div className="readability" aria-label="Easy to read" role="group">
      {auto ? null : (
        <Button icon="eye" disabled={running} onClick={() => void run(false)}>
          {running ? "Checking…" : "Check text is readable"}
        </Button>
      )}
      {note ? <p className="help">{note}</p> : null}
      {problems.map((problem) => (
        <div key={problem.text} className="readability__problem" role="alert">
          <span>{problem.text}</span>
          <Button variant="primary" onClick={() => fix(problem)}>
            {problem.kind === "captions" ? "Add a box behind captions" : "Put the text in a box"}
          </Button>
        </div>
      ))}
    </div>
  );
}
