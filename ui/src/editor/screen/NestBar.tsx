// The bar above the timeline while a nested sequence is open: back one level,
// the project (all the way out) and one crumb per level.

import { find_clip } from "../../project/document";
import { nested_document } from "../nests";
import { leave_nest } from "../actions/behaviours";
import { use_editor, use_project, use_ui } from "./store";

export function NestBar() {
  const store = use_editor();
  const project = use_project(store);
  const path = use_ui((ui) => ui.nestPath);
  if (path.length === 0) return null;
  const crumbs = path.map((id, i) => {
    const outer = nested_document(project, path.slice(0, i));
    return find_clip(outer, id)?.clip.label || "Nested sequence";
  });
  return (
    <nav className="nest-bar" aria-label="Nested sequence">
      <button type="button" className="btn btn--ghost nest-bar__back" onClick={() => leave_nest(store, 1)}>
        ‹ Back
      </button>
      <button type="button" className="nest-bar__crumb" onClick={() => leave_nest(store, path.length)}>
        {project.name || "Project"}
      </button>
      {crumbs.map((label, i) => (
        <span key={path[i]} className="nest-bar__level">
          <span aria-hidden="true">›</span>
          {i === crumbs.length - 1 ? (
            <span className="nest-bar__crumb is-current" aria-current="location">
              {label}
            </span>
          ) : (
            <button type="button" className="nest-bar__crumb" onClick={() => leave_nest(store, path.length - 1 - i)}>
              {label}
            </button>
          )}
        </span>
      ))}
    </nav>
  );
}
