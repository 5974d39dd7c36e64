// The export dialog as the editor opens it: the whole project with nests
// flattened and the track mix applied, taken once when the dialog opens.

import { useState } from "react";
import { flatten_nests } from "../editor/nests";
import { prepare_mix } from "../project/model";
import type { EditorStore } from "../editor/screen/store";
import type { ProjectDocument } from "../project/types";
import { ExportDialog } from "./ExportDialog";

export function EditorExportDialog({ store, onClose }: { store: EditorStore; onClose: () => void }) {
  const [project, setProject] = useState(() => prepare_mix(flatten_nests(store.project())));
  // A readability fix goes into the project and into the copy this dialog exports.
  const apply = (change: (p: ProjectDocument) => ProjectDocument, message: string) => {
    store.apply_project(change);
    store.notify({ tone: "success", text: message, action: { label: "Undo", run: () => store.undo() } });
    setProject(change);
  };
  return <ExportDialog project={project} aspect={project.aspect} onClose={onClose} notify={(m) => store.notify(m)} apply={apply} />;
}
