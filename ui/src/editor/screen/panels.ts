// The left panel's tab views by tab id. A panel registers here once it exists;
// a tab without a view says so in one sentence.

import type { ComponentType } from "react";
import { has_tab_view, register_tab_views } from "./tabs";
import { GraphicsPanel } from "../panels/GraphicsPanel";
import { HistoryPanel } from "./HistoryPanel";
import { ScopesTab } from "./ScopesTab";
import { CaptionsTab } from "../../captions/CaptionsTab";
import { EditTextPanel } from "../textedit/EditTextPanel";
import { MediaPanel } from "../media/MediaPanel";
import { TextPanel } from "../media/TextPanel";
import { MixerPanel } from "../sound/Mixer";
import { AudioPanel } from "../../library/AudioPanel";
import { BoostPanel } from "../smart/BoostPanel";
import { MagicPanel } from "../smart/MagicPanel";
import { MomentsPanel } from "../smart/MomentsPanel";
import { PodcastLookTab } from "../../colour/panels/PodcastLookTab";
import { StudioSoundTab } from "../../voice-clean/StudioSoundTab";
import { VoiceTab } from "../../voice/VoiceTab";
import { AutoEditPanel, CamerasPanel, ChaptersPanel, LineUpPanel, ReelsPanel, TemplatesPanel, TitlesPanel, TranscriptPanel } from "../../rozovav/panels";

export const PANEL_VIEWS: Record<string, ComponentType> = {
  graphics: GraphicsPanel,
  history: HistoryPanel,
  scopes: ScopesTab,
  captions: CaptionsTab,
  textedit: EditTextPanel,
  media: MediaPanel,
  text: TextPanel,
  mixer: MixerPanel,
  audio: AudioPanel,
  magic: MagicPanel,
  boost: BoostPanel,
  autocut: MomentsPanel,
  cameras: CamerasPanel,
  lineup: LineUpPanel,
  autoedit: AutoEditPanel,
  chapters: ChaptersPanel,
  reels: ReelsPanel,
  transcript: TranscriptPanel,
  templates: TemplatesPanel,
  titles: TitlesPanel,
  look: PodcastLookTab,
  sound: StudioSoundTab,
  voice: VoiceTab,
};

register_tab_views(PANEL_VIEWS);

export { has_tab_view as has_panel_view };
