// The editor frame's slots. Each slot is one component that the frame mounts in
// its place; features fill a slot by changing only its line here.
//
//   TopBarSlot      extra controls in the top bar (save state and menu, mode switch, layouts)
//   LeftPanelSlot   the left side: steps or rail with the tab panels (PANEL_VIEWS)
//   PreviewSlot     the preview picture and transport
//   RightSideSlot   the right side: inspector (Craft, Studio) or the Auto edit aside (Quick)
//   OverlaySlot     dialogs and cards drawn over the editor (action search, tour, …)
//
// Every slot reads the editor through use_editor() and the hooks of store.ts.

import type { ComponentType } from "react";
import { PreviewSlotPane } from "../../preview/slot";
import { EditorOverlays, LeftPanel, RightSide, TopBarExtras } from "../panels/EditorPanels";

export interface SlotProps {
  /** The interface mode the frame is drawn for. */
  mode: "quick" | "craft" | "studio";
}

export const TopBarSlot: ComponentType<SlotProps> = TopBarExtras;
export const LeftPanelSlot: ComponentType<SlotProps> = LeftPanel;
export const PreviewSlot: ComponentType<SlotProps> = PreviewSlotPane;
export const RightSideSlot: ComponentType<SlotProps> = RightSide;
export const OverlaySlot: ComponentType<SlotProps> = EditorOverlays;
