// A small podcast episode for the studio's tests: cameras of given offsets
// and lengths lined up as one group, with its video and sound clip.

import { project } from "../project/fixture";
import type { MediaInfo, ProjectDocument } from "../project/types";
import { add_multicam_clip, update_rozovav, type MultiAngle, type RozovavPerson } from "./multicam";

export function camera_file(n: number, length = 100, extra: Partial<MediaInfo> = {}): MediaInfo {
  return { path: `/media/cam${n}.mp4`, fileName: `cam${n}.mp4`, durationSec: length, hasVideo: true, hasAudio: true, ...extra };
}

export function studio_episode(offsets: number[], length = 100, people: RozovavPerson[] = []): ProjectDocument {
  const angles: MultiAngle[] = offsets.map((offset, i) => ({ source: camera_file(i + 1, length), offset }));
  const { project: doc } = add_multicam_clip(project({}), angles);
  return update_rozovav(doc, { multiId: (doc.multiClips as { id: string }[])[0].id, people });
}
