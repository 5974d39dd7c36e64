// The timeline view: ruler, tracks and clips, and the pointer gestures that edit them.

import { use_visible_document } from "../screen/store";

export function Timeline(_: { mode: "quick" | "craft" | "studio" }) {
  const doc = use_visible_document();
  return <div className="timeline" aria-label="Timeline">{doc.tracks.length} tracks</div>;
}
