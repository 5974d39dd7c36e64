// The icon set: outline drawings on a 24-unit frame that take the colour of the
// surrounding text. Drawings come from the lucide icon package.

import { memo } from "react";
import type { LucideIcon } from "lucide-react";
import {
  AudioLines, Blend, CaseSensitive, ChevronDown, ChevronLeft, ChevronRight, ChevronsLeftRight, CircleCheck, CircleDot,
  CircleHelp, Copy, Crop, Ellipsis, Eye, EyeOff, FastForward, FileText, Focus, FolderOpen, Funnel,
  GalleryHorizontal, Gauge, Crosshair, MicVocal, GitCompareArrows, Grid3x3, Hand, Headphones, Import, Info, Layers, LayoutTemplate,
  Link, ListOrdered, Lock, LockOpen, Magnet, MapPin, Maximize, Mic, Monitor, MousePointer2, MousePointerClick,
  MoveHorizontal, Music, Pause, Play, Plus, RectangleVertical, Redo2, Repeat, Rewind, RotateCcw, Save,
  ScanFace, Scissors, Search, Settings, Share2, Shrink, SkipBack, SkipForward, SlidersHorizontal, Sparkles,
  Speaker, Split, Star, StepBack, StepForward, Trash2, TriangleAlert, Type, Undo2,
  Upload, User, UserSearch, Video, Volume2, VolumeX, WandSparkles, X, Zap, ZoomIn, ZoomOut, Check,
  ArrowRightLeft, SquareDashed, GanttChart, Columns2,
} from "lucide-react";

export const ICON_SET: Record<string, LucideIcon> = {
  add: Plus,
  adjust: SlidersHorizontal,
  alert: TriangleAlert,
  "auto-cut": Scissors,
  "auto-reel": Sparkles,
  boost: Zap,
  captions: CaseSensitive,
  chapters: ListOrdered,
  "check-circle": CircleCheck,
  check: Check,
  "chevron-down": ChevronDown,
  "chevron-left": ChevronLeft,
  "chevron-right": ChevronRight,
  close: X,
  compare: Columns2,
  copy: Copy,
  crop: Crop,
  cursor: MousePointer2,
  delete: Trash2,
  effects: WandSparkles,
  export: Upload,
  "eye-off": EyeOff,
  eye: Eye,
  filters: Funnel,
  folder: FolderOpen,
  follow: ScanFace,
  fullscreen: Maximize,
  hand: Hand,
  headphones: Headphones,
  help: CircleHelp,
  import: Import,
  info: Info,
  layers: Layers,
  link: Link,
  lock: Lock,
  loop: Repeat,
  magnet: Magnet,
  marker: MapPin,
  mic: Mic,
  "more-horizontal": Ellipsis,
  music: Music,
  "one-click": MousePointerClick,
  pause: Pause,
  play: Play,
  rate: Star,
  record: CircleDot,
  redo: Redo2,
  reframe: Focus,
  reset: RotateCcw,
  ripple: MoveHorizontal,
  roll: GitCompareArrows,
  "safe-zone": SquareDashed,
  save: Save,
  screen: Monitor,
  search: Search,
  settings: Settings,
  share: Share2,
  "skip-end": SkipForward,
  "skip-start": SkipBack,
  slide: GalleryHorizontal,
  slip: ArrowRightLeft,
  speaker: Speaker,
  speed: Gauge,
  split: Split,
  "step-back": StepBack,
  "step-forward": StepForward,
  "subject-track": UserSearch,
  sync: AudioLines,
  target: Crosshair,
  templates: LayoutTemplate,
  text: Type,
  thirds: Grid3x3,
  timeline: GanttChart,
  "track-backward": Rewind,
  "track-forward": FastForward,
  transcript: FileText,
  transitions: Blend,
  trim: ChevronsLeftRight,
  undo: Undo2,
  unlock: LockOpen,
  user: User,
  vertical: RectangleVertical,
  video: Video,
  voiceover: MicVocal,
  "volume-off": VolumeX,
  volume: Volume2,
  "zoom-fit": Shrink,
  "zoom-in": ZoomIn,
  "zoom-out": ZoomOut,
};

export interface IconProps {
  name: string;
  size?: number;
  className?: string;
}

// Its props are plain values, so a redraw of the bar or row around it (every
// edit redraws toolbars and track headers) leaves the drawing alone.
export const Icon = memo(function Icon({ name, size = 20, className }: IconProps) {
  const Drawing = ICON_SET[name];
  const classes = className ? `kav-icon ${className}` : "kav-icon";
  return (
    <span className={classes} aria-hidden="true" style={{ width: size, height: size }}>
      {Drawing ? (
        <Drawing size={size} strokeWidth={1.75} absoluteStrokeWidth={false} strokeLinecap="round" strokeLinejoin="round" />
      ) : null}
    </span>
  );
});
