// The set of hand-off files for one target, by file name, in writing order.

import type { ProjectDocument } from "../project/types";
import { fcpxml_text } from "./fcpxml";
import { gather } from "./gather";
import { readme_text, type HandoffTarget } from "./readme";
import { srt_text } from "./srt";
import { premiere_xml_text } from "./xmeml";

export function handoff_files(doc: ProjectDocument, target: HandoffTarget, base: string): Map<string, string> {
  const g = gather(doc);
  const files = new Map<string, string>();
  if (target === "premiere") files.set(`${base}.xml`, premiere_xml_text(doc, g));
  files.set(`${base}.fcpxml`, fcpxml_text(doc, g));
  const srt = srt_text(doc, g);
  if (srt !== "") files.set(`${base} captions.srt`, srt);
  files.set(`${base} - read me.txt`, readme_text(doc, target, base, g));
  return files;
}
