// The export dialog as the editor opens it: the whole project with nests
// flattened and the track mix applied, taken once when the dialog opens.

import { useState } from "react";
import { flatten_nests } from "../editor/nests";
import { prepare_mix } from "../project/model";
import type { EditorStore } from "../editor/screen/store";
import { ExportDialog } from "./ExportDialog";

export function EditorExportDialog({ store, onClose }: { store: EditorStore; onClose: () => void }) {
  const [project] = useState(() => prepare_mix(flatten_nests(store.project())));
  return <ExportDialog project={project} aspect={project.aspect} onClose={onClose} notify={(m) => store.notify(m)} />;
}
