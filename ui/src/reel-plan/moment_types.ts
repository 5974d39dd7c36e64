// The shapes of the moment finder's answers as the plan keeps them.

export interface MomentSentence {
  text: string;
  start: number;
  end: number;
  words: { text: string; start: number; end: number; speaker?: string }[];
  speaker?: string;
  complete?: boolean;
}

export interface Moment {
  id: string;
  title: string;
  start: number;
  end: number;
  hookScore: number;
  reasons: string[];
  sentences: MomentSentence[];
}

export interface MomentOptions {
  minSec?: number;
  maxSec?: number;
  count?: number;
  targetSec?: number;
  durationSec?: number;
  peaks?: number[];
  shots?: number[];
  faces?: { start: number; end: number; share: number }[];
}
