// The editor's own inspector cards that wait on other parts: the transition
// choice (the transitions catalogue) and the level meter (the sound meters).

import { LevelCard } from "../sound/LevelCard";
import { FEATURE_CARDS } from "./Inspector";
import { TransitionInCard } from "./TransitionInCard";

FEATURE_CARDS.transition = TransitionInCard;
FEATURE_CARDS.level = LevelCard;
