// The switcher above the timeline: the project's timelines and their options.

import { useState } from "react";
import { ContextMenu } from "../../app/kit/ContextMenu";
import { Dropdown, IconButton } from "../../app/kit/controls";
import {
  active_timeline,
  delete_timeline,
  new_timeline,
  next_timeline_name,
  rename_timeline,
  switch_timeline,
  timeline_list,
} from "../../project/timelines";
import { use_editor, use_project } from "./store";

export function TimelineSwitcher() {
  const store = use_editor();
  const project = use_project(store);
  const list = timeline_list(project);
  const active = active_timeline(project);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  // A switch replaces the visible tracks: leave any open nest and selection behind.
  const change = (next: (doc: typeof project) => typeof project) => {
    store.set_ui({ nestPath: [], selectedId: null, selectedIds: [] });
    store.apply_project(next);
  };
  const apply_name = () => {
    if (renaming !== null) change((doc) => rename_timeline(doc, active, renaming.slice(0, 40)));
    setRenaming(null);
  };
  return (
    <div className="timeline-switcher">
      {renaming !== null ? (
        <input
          autoFocus
          className="timeline-switcher__name"
          aria-label="Timeline name"
          maxLength={40}
          value={renaming}
          onChange={(e) => setRenaming(e.target.value)}
          onBlur={apply_name}
          onKeyDown={(e) => {
            if (e.key === "Enter") apply_name();
            if (e.key === "Escape") setRenaming(null);
          }}
        />
      ) : (
        <Dropdown
          label="Timeline"
          value={active}
          options={list.map((t) => ({ value: t.id, label: t.name }))}
          onChange={(id) => change((doc) => switch_timeline(doc, id))}
        />
      )}
      <IconButton
        icon="more-horizontal"
        label="Timeline options"
        onClick={(e) => {
          const box = e.currentTarget.getBoundingClientRect();
          setMenu({ x: box.left, y: box.bottom });
        }}
      />
      {menu ? (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          onClose={() => setMenu(null)}
          items={[
            { label: "New blank timeline", icon: "add", onSelect: () => change((doc) => new_timeline(doc, next_timeline_name(doc), false)) },
            {
              label: "Duplicate this timeline",
              icon: "copy",
              onSelect: () => change((doc) => new_timeline(doc, next_timeline_name(doc, list.find((t) => t.id === active)?.name), true)),
            },
            { label: "Rename this timeline", icon: "text", onSelect: () => setRenaming(list.find((t) => t.id === active)?.name ?? "") },
            { separator: true },
            { label: "Delete this timeline", icon: "delete", danger: true, disabled: list.length < 2, onSelect: () => change((doc) => delete_timeline(doc, active)) },
          ]}
        />
      ) : null}
    </div>
  );
}
