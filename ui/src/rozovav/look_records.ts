// The twelve episode looks as data, with nothing else imported, so the build
// that renders their preview stills reads the very same records.

export type CurveGrade = "clean" | "warm" | "film" | "night";

export interface NamePlacement {
  align: "left" | "center";
  y: number;
}

export interface EpisodeLook {
  id: string;
  name: string;
  blurb: string;
  /** The curve look of every camera; none keeps the picture as shot. */
  grade: CurveGrade | null;
  /** The caption style id. */
  caption: string;
  /** The colour of the show name, the outro line and the name cards. */
  color: string;
  names: NamePlacement;
  picture?: { vignette?: number; letterbox?: string; grain?: number };
}

export const NAMES_LEFT: NamePlacement = { align: "left", y: 0.76 };
export const NAMES_CENTRED: NamePlacement = { align: "center", y: 0.62 };

const look = (
  id: string,
  name: string,
  blurb: string,
  grade: CurveGrade | null,
  caption: string,
  color: string,
  names: NamePlacement,
  picture?: EpisodeLook["picture"],
): EpisodeLook => (picture ? { id, name, blurb, grade, caption, color, names, picture } : { id, name, blurb, grade, caption, color, names });

export const EPISODE_LOOKS: readonly EpisodeLook[] = [
  look("two-person", "Two-person talk", "Clean colour, a name card for each of you.", "clean", "clean", "#F5F4F0", NAMES_LEFT),
  look("solo-host", "Solo host", "Warm and close, with boxed captions.", "warm", "boxed", "#F5F4F0", NAMES_LEFT),
  look("interview", "Interview", "Blue name cards that say who is who.", "clean", "clean", "#8DB4FF", NAMES_LEFT),
  look("panel", "Panel of 3 or 4", "Centred names, so a full table stays tidy.", "clean", "boxed", "#F5F4F0", NAMES_CENTRED),
  look("warm-lounge", "Warm lounge", "Soft, golden and relaxed.", "warm", "clean", "#FFE2B8", NAMES_LEFT, { vignette: 0.2 }),
  look("clean-corporate", "Clean corporate", "Neutral colour and plain, boxed words.", "clean", "boxed", "#F5F4F0", NAMES_LEFT),
  look("minimal", "Minimal", "Your picture as shot, with quiet titles.", null, "clean", "#F5F4F0", NAMES_LEFT),
  look("bold-captions", "Bold captions", "Big words for people watching on mute.", "film", "bold-pop", "#F5F4F0", NAMES_LEFT),
  look("studio-dark", "Studio dark", "Deep shadows and words that light up.", "night", "karaoke", "#8DB4FF", NAMES_LEFT, { vignette: 0.35 }),
  look("news-desk", "News desk", "Crisp colour and sharp blue titles.", "clean", "boxed", "#8DB4FF", NAMES_CENTRED),
  look("cinematic", "Cinematic", "Film colour, wide bars and fine grain.", "film", "clean", "#F5F4F0", NAMES_CENTRED, { letterbox: "2.39", vignette: 0.3, grain: 0.15 }),
  look("late-night", "Late night", "Moody colour with big, bold words.", "night", "bold-pop", "#FFE2B8", NAMES_CENTRED, { vignette: 0.25, grain: 0.1 }),
];

export function episode_look(id: unknown): EpisodeLook | undefined {
  return EPISODE_LOOKS.find((l) => l.id === id);
}
