// The editor's right-click menus and dialogs, drawn from the store's menu and dialog state.

import type { SlotProps } from "./slots";

export function EditorMenus(_: SlotProps) {
  return null;
}
