// The podcast studio's panels by tab id.
export { AutoEditPanel } from "./AutoEditPanel";
export { CamerasPanel } from "./CamerasPanel";
export { ChaptersPanel } from "./ChaptersPanel";
export { LineUpPanel } from "./LineUpPanel";
export { ReelsPanel } from "./ReelsPanel";
export { TranscriptPanel } from "./TranscriptPanel";
export { TemplatesPanel } from "./TemplatesPanel";
export { TitlesPanel } from "./TitlesPanel";
