// Puts the speaker tools into the inspector: the speaker view and "Blur and
// follow" of video clips, the Cameras group of multicam clips, and the row
// that pins a text to a moving region.

import { use_settings } from "../../app/stores/settings";
import { CamerasCard } from "../../editor/panels/CamerasCard";
import { PanelGroup } from "../../editor/panels/blocks";
import { FEATURE_CARDS, type FeatureCardProps } from "../../editor/panels/Inspector";
import { use_editor } from "../../editor/screen/store";
import { BlurFollow, TextFollow } from "./BlurFollow";
import { SpeakerView } from "./SpeakerView";

function SpeakerViewCard({ doc, clip }: FeatureCardProps) {
  const store = use_editor();
  // Studio has room for the full form (hints as text, and names).
  const form = use_settings().mode === "studio" ? "full" : "compact";
  return (
    <PanelGroup icon="reframe" title="Speaker view">
      <SpeakerView doc={doc} clip={clip} form={form} apply={(change) => store.apply(change)} />
    </PanelGroup>
  );
}

function BlurFollowCard({ doc, clip }: FeatureCardProps) {
  const store = use_editor();
  return (
    <PanelGroup icon="target" title="Blur and follow">
      <BlurFollow doc={doc} clip={clip} apply={(change) => store.apply(change)} />
    </PanelGroup>
  );
}

function TextFollowCard({ doc, clip, patch }: FeatureCardProps) {
  return <TextFollow doc={doc} clip={clip} patch={patch} />;
}

FEATURE_CARDS.speakerView = SpeakerViewCard;
FEATURE_CARDS.blurFollow = BlurFollowCard;
FEATURE_CARDS.camera = CamerasCard;
FEATURE_CARDS.textFollow = TextFollowCard;
