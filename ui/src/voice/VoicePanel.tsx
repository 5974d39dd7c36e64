// The Voice panel: voices made on this computer. Voiceover speaks a script at
// the playhead; Dub speaks the reel's captions in another language.

import { useState } from "react";
import { Icon } from "../app/kit/icons";
import { Segmented } from "../app/kit/controls";
import { use_voice_models } from "./client";
import { DubCard } from "./DubCard";
import { VoiceoverCard, type VoiceCardProps } from "./VoiceoverCard";
import "./voice.css";

type VoiceTool = "Voiceover" | "Dub";

export function VoicePanel({ openCaptions, ...props }: Omit<VoiceCardProps, "packs" | "voices" | "reload"> & { openCaptions: () => void }) {
  const models = use_voice_models();
  const [tool, setTool] = useState<VoiceTool>("Voiceover");
  return (
    <section className="voice-panel" aria-label="Voice">
      <h2 className="panel-title">
        <Icon name="voiceover" size={16} /> Voice
      </h2>
      <p className="panel-lede">Natural voices made on your computer. Works offline after one download.</p>
      <Segmented label="Voice tool" options={["Voiceover", "Dub"] as const} value={tool} onChange={setTool} />
      {models.error ? (
        <p className="voice-error" role="alert">
          {models.error}
        </p>
      ) : null}
      {tool === "Voiceover" ? (
        <VoiceoverCard {...props} packs={models.packs} voices={models.voices} reload={models.reload} />
      ) : (
        <DubCard {...props} packs={models.packs} voices={models.voices} reload={models.reload} openCaptions={openCaptions} />
      )}
    </section>
  );
}
