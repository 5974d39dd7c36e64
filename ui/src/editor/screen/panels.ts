// The left panel's tab views by tab id. A panel registers here once it exists;
// a tab without a view says so in one sentence.

import type { ComponentType } from "react";
import { GraphicsPanel } from "../panels/GraphicsPanel";
import { HistoryPanel } from "./HistoryPanel";
import { ScopesTab } from "./ScopesTab";
import { MixerPanel } from "../sound/Mixer";

export const PANEL_VIEWS: Record<string, ComponentType> = {
  graphics: GraphicsPanel,
  history: HistoryPanel,
  scopes: ScopesTab,
  mixer: MixerPanel,
};
