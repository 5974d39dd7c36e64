// The keyboard action catalogue and its five key presets, written once. Menus,
// key dispatch, toasts that name a key, the keymap settings and action search
// all read keys from here; what each action does lives in table.ts.

export type ActionGroup = "Tools" | "Playback" | "Editing" | "Marks" | "Timeline" | "App";
export const ACTION_GROUPS: readonly ActionGroup[] = ["Tools", "Playback", "Editing", "Marks", "Timeline", "App"];

export type PresetId = "premiere" | "finalcut" | "resolve" | "capcut" | "kavra";
export const PRESET_IDS: readonly PresetId[] = ["premiere", "finalcut", "resolve", "capcut", "kavra"];

/** Alternatives joined by " | ", or a [Windows, Mac] pair; "" means no key. */
export type KeySource = string | readonly [string, string];

export interface CatalogueEntry {
  id: string;
  label: string;
  group: ActionGroup;
  /** Every preset must reach it: missing keys are filled from Premiere Pro's. */
  common?: boolean;
  keys: Record<PresetId, KeySource>;
}

export interface KeyPreset {
  id: PresetId;
  name: string;
  source: string;
  /** Frames of the jump actions, or "1s" for one second. */
  jump: number | "1s";
  nudgeMany: number;
}

export const KEY_PRESETS: readonly KeyPreset[] = [
  { id: "premiere", name: "Premiere Pro", source: "Adobe's published list of default keyboard shortcuts", jump: 5, nudgeMany: 5 },
  { id: "finalcut", name: "Final Cut Pro", source: "Apple's published list of default keyboard shortcuts", jump: 10, nudgeMany: 10 },
  { id: "resolve", name: "DaVinci Resolve", source: "DaVinci Resolve reference manual edit shortcuts", jump: "1s", nudgeMany: 5 },
  { id: "capcut", name: "CapCut", source: "CapCut desktop shortcut panel defaults", jump: 5, nudgeMany: 5 },
  { id: "kavra", name: "Kavra classic", source: "Kavra's keys before version 0.1.5", jump: "1s", nudgeMany: 5 },
];

// Final Cut Pro's keys are written with Control+ for the Mac; on Windows Control+ reads as Alt+.
export const CATALOGUE: readonly CatalogueEntry[] = [
  { id: "tool.select", label: "Selection tool", group: "Tools", keys: { premiere: "V", finalcut: "A", resolve: "A", capcut: "A", kavra: "V" } },
  { id: "tool.trackForward", label: "Track select forward tool", group: "Tools", keys: { premiere: "A", finalcut: "", resolve: "", capcut: "", kavra: "A" } },
  { id: "tool.trackBackward", label: "Track select backward tool", group: "Tools", keys: { premiere: "Shift+A", finalcut: "", resolve: "", capcut: "", kavra: "Shift+A" } },
  { id: "tool.ripple", label: "Ripple edit tool", group: "Tools", keys: { premiere: "B", finalcut: "T", resolve: "T", capcut: "", kavra: "B" } },
  { id: "tool.roll", label: "Rolling edit tool", group: "Tools", keys: { premiere: "N", finalcut: "", resolve: "", capcut: "", kavra: "" } },
  { id: "tool.rate", label: "Rate stretch tool", group: "Tools", keys: { premiere: "R", finalcut: "", resolve: "", capcut: "", kavra: "R" } },
  { id: "tool.razor", label: "Razor tool", group: "Tools", keys: { premiere: "C", finalcut: "B", resolve: "B", capcut: "B", kavra: "C" } },
  { id: "tool.slip", label: "Slip tool", group: "Tools", keys: { premiere: "Y", finalcut: "", resolve: "", capcut: "", kavra: "Y" } },
  { id: "tool.slide", label: "Slide tool", group: "Tools", keys: { premiere: "U", finalcut: "", resolve: "", capcut: "", kavra: "U" } },
  { id: "tool.hand", label: "Hand tool", group: "Tools", keys: { premiere: "H", finalcut: "H", resolve: "", capcut: "", kavra: "H" } },
  { id: "tool.zoom", label: "Zoom tool", group: "Tools", keys: { premiere: "Z", finalcut: "Z", resolve: "", capcut: "", kavra: "Z" } },
  { id: "tool.type", label: "Type: add text at the playhead", group: "Tools", keys: { premiere: "T", finalcut: "Control+T", resolve: "", capcut: "", kavra: "T" } },
  { id: "play.toggle", label: "Play or pause", group: "Playback", common: true, keys: { premiere: "Space", finalcut: "", resolve: "", capcut: "", kavra: "" } },
  { id: "play.back", label: "Shuttle back (J)", group: "Playback", keys: { premiere: "J", finalcut: "J", resolve: "J", capcut: "", kavra: "J" } },
  { id: "play.stop", label: "Stop", group: "Playback", keys: { premiere: "K", finalcut: "K", resolve: "K", capcut: "", kavra: "K" } },
  { id: "play.forward", label: "Play", group: "Playback", keys: { premiere: "L", finalcut: "L", resolve: "L", capcut: "", kavra: "L" } },
  { id: "play.frameBack", label: "Back one frame", group: "Playback", keys: { premiere: "Left", finalcut: "Left", resolve: "Left", capcut: "Left", kavra: "Left" } },
  { id: "play.frameForward", label: "Forward one frame", group: "Playback", keys: { premiere: "Right", finalcut: "Right", resolve: "Right", capcut: "Right", kavra: "Right" } },
  { id: "play.jumpBack", label: "Back several frames", group: "Playback", keys: { premiere: "Shift+Left", finalcut: "Shift+Left", resolve: "Shift+Left", capcut: "Shift+Left", kavra: "Shift+Left" } },
  { id: "play.jumpForward", label: "Forward several frames", group: "Playback", keys: { premiere: "Shift+Right", finalcut: "Shift+Right", resolve: "Shift+Right", capcut: "Shift+Right", kavra: "Shift+Right" } },
  { id: "play.start", label: "Go to the start", group: "Playback", keys: { premiere: "Home", finalcut: "Home", resolve: "Home", capcut: "Home", kavra: "Home" } },
  { id: "play.end", label: "Go to the end", group: "Playback", keys: { premiere: "End", finalcut: "End", resolve: "End", capcut: "End", kavra: "End" } },
  { id: "play.prevEdit", label: "Go to the previous edit", group: "Playback", keys: { premiere: "Up", finalcut: "Up | ;", resolve: "Up", capcut: "Up", kavra: "Up" } },
  { id: "play.nextEdit", label: "Go to the next edit", group: "Playback", keys: { premiere: "Down", finalcut: "Down | '", resolve: "Down", capcut: "Down", kavra: "Down" } },
  { id: "play.fullscreen", label: "Full screen preview", group: "Playback", common: true, keys: { premiere: "Shift+` | Ctrl+`", finalcut: "Ctrl+Shift+F", resolve: "Ctrl+F", capcut: ["Ctrl+Shift+F", "Ctrl+Control+F"], kavra: "F" } },
  { id: "edit.split", label: "Add edit (split at the playhead)", group: "Editing", keys: { premiere: "Ctrl+K", finalcut: "Ctrl+B", resolve: "Ctrl+\\ | Ctrl+B", capcut: "Ctrl+B", kavra: "S" } },
  { id: "edit.splitAll", label: "Add edit to all tracks", group: "Editing", keys: { premiere: "Ctrl+Shift+K", finalcut: "Ctrl+Shift+B", resolve: "", capcut: "Ctrl+Shift+B", kavra: "Ctrl+Shift+K" } },
  { id: "edit.delete", label: "Delete (leave a gap)", group: "Editing", keys: { premiere: "Delete | Backspace", finalcut: "Shift+Backspace", resolve: "Backspace", capcut: "Backspace | Delete", kavra: "Delete | Backspace" } },
  { id: "edit.rippleDelete", label: "Ripple delete (close the gap)", group: "Editing", keys: { premiere: "Shift+Delete | Alt+Backspace", finalcut: "Backspace | Delete", resolve: "Delete", capcut: "", kavra: "Shift+Delete | Alt+Backspace" } },
  { id: "edit.rippleTrimPrev", label: "Ripple trim previous edit to the playhead", group: "Editing", keys: { premiere: "Q", finalcut: "Alt+[", resolve: "Ctrl+Shift+[", capcut: "Q", kavra: "Q" } },
  { id: "edit.rippleTrimNext", label: "Ripple trim next edit to the playhead", group: "Editing", keys: { premiere: "W", finalcut: "Alt+]", resolve: "Ctrl+Shift+]", capcut: "W", kavra: "W" } },
  { id: "edit.extendPrev", label: "Extend previous edit to the playhead", group: "Editing", keys: { premiere: "Shift+Q", finalcut: "", resolve: "", capcut: "", kavra: "Shift+Q" } },
  { id: "edit.extendNext", label: "Extend next edit to the playhead", group: "Editing", keys: { premiere: "Shift+W", finalcut: "", resolve: "", capcut: "", kavra: "Shift+W" } },
  { id: "edit.nudgeLeft", label: "Nudge clip left one frame", group: "Editing", keys: { premiere: ["Alt+Left", "Ctrl+Left"], finalcut: ",", resolve: ",", capcut: "", kavra: ["Alt+Left", "Ctrl+Left"] } },
  { id: "edit.nudgeRight", label: "Nudge clip right one frame", group: "Editing", keys: { premiere: ["Alt+Right", "Ctrl+Right"], finalcut: ".", resolve: ".", capcut: "", kavra: ["Alt+Right", "Ctrl+Right"] } },
  { id: "edit.nudgeLeftMany", label: "Nudge clip left several frames", group: "Editing", keys: { premiere: ["Alt+Shift+Left", "Ctrl+Shift+Left"], finalcut: "Shift+,", resolve: "Shift+,", capcut: "", kavra: ["Alt+Shift+Left", "Ctrl+Shift+Left"] } },
  { id: "edit.nudgeRightMany", label: "Nudge clip right several frames", group: "Editing", keys: { premiere: ["Alt+Shift+Right", "Ctrl+Shift+Right"], finalcut: "Shift+.", resolve: "Shift+.", capcut: "", kavra: ["Alt+Shift+Right", "Ctrl+Shift+Right"] } },
  { id: "edit.link", label: "Link or unlink", group: "Editing", keys: { premiere: "Ctrl+L", finalcut: "", resolve: "Ctrl+Alt+L", capcut: "", kavra: "Ctrl+L" } },
  { id: "edit.enable", label: "Enable or disable clip", group: "Editing", keys: { premiere: ["Shift+E", "Ctrl+Shift+E"], finalcut: "V", resolve: "D", capcut: "V", kavra: ["Shift+E", "Ctrl+Shift+E"] } },
  { id: "edit.lift", label: "Lift (remove In to Out, leave a gap)", group: "Editing", keys: { premiere: ";", finalcut: "", resolve: "", capcut: "", kavra: ";" } },
  { id: "edit.extract", label: "Extract (remove In to Out, close the gap)", group: "Editing", keys: { premiere: "'", finalcut: "", resolve: "", capcut: "", kavra: "'" } },
  { id: "edit.matchFrame", label: "Match frame (show the source frame)", group: "Editing", keys: { premiere: "F", finalcut: "Shift+F", resolve: "F", capcut: "", kavra: "" } },
  { id: "edit.deselect", label: "Deselect all", group: "Editing", keys: { premiere: "Ctrl+Shift+A", finalcut: "Ctrl+Shift+A", resolve: "", capcut: "", kavra: "Ctrl+Shift+A" } },
  { id: "edit.nest", label: "Nest (make a compound clip)", group: "Editing", keys: { premiere: "", finalcut: "Alt+G", resolve: "", capcut: "Alt+G", kavra: "" } },
  { id: "edit.copy", label: "Copy clip", group: "Editing", keys: { premiere: "Ctrl+C", finalcut: "Ctrl+C", resolve: "Ctrl+C", capcut: "Ctrl+C", kavra: "Ctrl+C" } },
  { id: "edit.pasteAttributes", label: "Paste attributes (look, motion, sound)", group: "Editing", keys: { premiere: "Ctrl+Alt+V", finalcut: "Ctrl+Shift+V", resolve: "Alt+V", capcut: "Ctrl+Alt+V", kavra: "Ctrl+Alt+V" } },
  { id: "edit.cam1", label: "Multicam: cut to camera 1", group: "Editing", keys: { premiere: "1", finalcut: "1", resolve: "1", capcut: "", kavra: "1" } },
  { id: "edit.cam2", label: "Multicam: cut to camera 2", group: "Editing", keys: { premiere: "2", finalcut: "2", resolve: "2", capcut: "", kavra: "2" } },
  { id: "edit.cam3", label: "Multicam: cut to camera 3", group: "Editing", keys: { premiere: "3", finalcut: "3", resolve: "3", capcut: "", kavra: "3" } },
  { id: "edit.cam4", label: "Multicam: cut to camera 4", group: "Editing", keys: { premiere: "4", finalcut: "4", resolve: "4", capcut: "", kavra: "4" } },
  { id: "edit.undo", label: "Undo", group: "Editing", common: true, keys: { premiere: "Ctrl+Z", finalcut: "", resolve: "", capcut: "", kavra: "" } },
  { id: "edit.redo", label: "Redo", group: "Editing", common: true, keys: { premiere: "Ctrl+Shift+Z", finalcut: "", resolve: "", capcut: "", kavra: "Ctrl+Shift+Z | Ctrl+Y" } },
  { id: "edit.defaultVideoTransition", label: "Apply the default video transition", group: "Editing", keys: { premiere: "Ctrl+D", finalcut: "Ctrl+T", resolve: "Alt+T", capcut: "", kavra: "Ctrl+D" } },
  { id: "edit.defaultAudioTransition", label: "Apply the default audio transition (sound fade)", group: "Editing", keys: { premiere: "Ctrl+Shift+D", finalcut: "", resolve: "Shift+T", capcut: "", kavra: "Ctrl+Shift+D" } },
  { id: "mark.in", label: "Mark In", group: "Marks", keys: { premiere: "I", finalcut: "I", resolve: "I", capcut: "I", kavra: "I" } },
  { id: "mark.out", label: "Mark Out", group: "Marks", keys: { premiere: "O", finalcut: "O", resolve: "O", capcut: "O", kavra: "O" } },
  { id: "mark.clearIn", label: "Clear In", group: "Marks", keys: { premiere: ["Ctrl+Shift+I", "Alt+I"], finalcut: "Alt+I", resolve: "", capcut: "", kavra: ["Ctrl+Shift+I", "Alt+I"] } },
  { id: "mark.clearOut", label: "Clear Out", group: "Marks", keys: { premiere: ["Ctrl+Shift+O", "Alt+O"], finalcut: "Alt+O", resolve: "", capcut: "", kavra: ["Ctrl+Shift+O", "Alt+O"] } },
  { id: "mark.clearBoth", label: "Clear In and Out", group: "Marks", keys: { premiere: ["Ctrl+Shift+X", "Alt+X"], finalcut: "Alt+X", resolve: "Alt+X", capcut: "Alt+X", kavra: ["Ctrl+Shift+X", "Alt+X"] } },
  { id: "mark.goIn", label: "Go to In", group: "Marks", keys: { premiere: "Shift+I", finalcut: "Shift+I", resolve: "Shift+I", capcut: "", kavra: "Shift+I" } },
  { id: "mark.goOut", label: "Go to Out", group: "Marks", keys: { premiere: "Shift+O", finalcut: "Shift+O", resolve: "Shift+O", capcut: "", kavra: "Shift+O" } },
  { id: "marker.add", label: "Add marker", group: "Marks", keys: { premiere: "M", finalcut: "M", resolve: "M", capcut: "", kavra: "M" } },
  { id: "marker.next", label: "Go to the next marker", group: "Marks", keys: { premiere: "Shift+M", finalcut: "Control+'", resolve: "Shift+Down", capcut: "", kavra: "" } },
  { id: "marker.prev", label: "Go to the previous marker", group: "Marks", keys: { premiere: "Ctrl+Shift+M", finalcut: "Control+;", resolve: "Shift+Up", capcut: "", kavra: "Shift+M" } },
  { id: "marker.chapters", label: "Copy markers as YouTube chapters", group: "Marks", keys: { premiere: "", finalcut: "", resolve: "", capcut: "", kavra: "" } },
  { id: "marker.review", label: "Bring in review comments as markers", group: "Marks", keys: { premiere: "", finalcut: "", resolve: "", capcut: "", kavra: "" } },
  { id: "view.zoomIn", label: "Zoom in", group: "Timeline", keys: { premiere: "=", finalcut: "Ctrl+=", resolve: "Ctrl+=", capcut: "Ctrl+=", kavra: "=" } },
  { id: "view.zoomOut", label: "Zoom out", group: "Timeline", keys: { premiere: "-", finalcut: "Ctrl+-", resolve: "Ctrl+-", capcut: "Ctrl+-", kavra: "-" } },
  { id: "view.zoomFit", label: "Zoom to the whole sequence", group: "Timeline", keys: { premiere: "\\", finalcut: "Shift+Z", resolve: "Shift+Z", capcut: "Shift+Z", kavra: "\\" } },
  { id: "view.snap", label: "Snapping on or off", group: "Timeline", keys: { premiere: "S", finalcut: "N", resolve: "N", capcut: "N", kavra: "N" } },
  { id: "view.linked", label: "Linked selection on or off", group: "Timeline", keys: { premiere: "", finalcut: "", resolve: "Ctrl+Shift+L", capcut: "`", kavra: "" } },
  { id: "view.follow", label: "Playhead follow on or off", group: "Timeline", keys: { premiere: "", finalcut: "", resolve: "", capcut: "", kavra: "" } },
  { id: "view.panels", label: "Hide or show side panels", group: "Timeline", common: true, keys: { premiere: "Ctrl+\\", finalcut: "", resolve: "", capcut: "", kavra: "" } },
  { id: "view.find", label: "Find clips on the timeline", group: "Timeline", keys: { premiere: "Ctrl+F", finalcut: "Ctrl+F", resolve: "", capcut: "", kavra: "Ctrl+F" } },
  { id: "app.save", label: "Save", group: "App", common: true, keys: { premiere: "Ctrl+S", finalcut: "", resolve: "", capcut: "", kavra: "" } },
  { id: "app.saveAs", label: "Save as", group: "App", common: true, keys: { premiere: "Ctrl+Shift+S", finalcut: "", resolve: "", capcut: "", kavra: "" } },
  { id: "app.export", label: "Export", group: "App", common: true, keys: { premiere: "Ctrl+M", finalcut: "Ctrl+E", resolve: "", capcut: "", kavra: "Ctrl+E" } },
  { id: "app.shortcuts", label: "Keyboard shortcuts", group: "App", common: true, keys: { premiere: "Ctrl+Alt+K | Shift+/", finalcut: "Ctrl+Alt+K", resolve: "Ctrl+Alt+K", capcut: "", kavra: "Shift+/" } },
  { id: "app.actions", label: "Search actions", group: "App", common: true, keys: { premiere: "Ctrl+Shift+P", finalcut: "Ctrl+K", resolve: "Ctrl+K", capcut: "Ctrl+K", kavra: "Ctrl+K | Ctrl+Shift+P" } },
];
