// The edition this build is: its name, tagline and artwork name every title.

import logo from "./art/logo.svg";
import mark from "./art/mark.svg";
import heroArt from "./art/hero.svg";
import splashArt from "./art/splash.svg";

export interface Edition {
  id: string;
  name: string;
  tagline: string;
  logo: string;
  mark: string;
  markSmall: string;
  heroArt: string;
  splashArt: string;
}

export const EDITION: Edition = {
  id: "rozovav",
  name: "Kavra Rozovav",
  tagline: "Long episodes in. Polished podcasts out.",
  logo,
  mark,
  markSmall: mark,
  heroArt,
  splashArt,
};
