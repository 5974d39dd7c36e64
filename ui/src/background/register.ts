// Puts the Background card into the inspector for clips with a picture.
import { FEATURE_CARDS } from "../editor/panels/Inspector";
import { BackgroundCard } from "./BackgroundCard";

FEATURE_CARDS.background = BackgroundCard;
